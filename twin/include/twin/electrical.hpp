#pragma once
// The chip's electrical rules as the twin enforces them: PLL input and VCO ranges, the highest clock
// of each domain for the voltage scale, flash wait states against the AXI clock and peripheral kernel
// clocks. One table entry per rule (electrical.cpp), each naming its published source.
//
// What a board does is followed where it is defined: a PLL whose input or VCO is out of range does not
// lock (its ready flag never comes, so the firmware's ready timeout and error path run). Everything
// else a board would do out of range is undefined (it may run, misread flash or glitch), so the twin
// goes on and records the violation: counted per rule and listed with its time, from the moment the
// rule starts being broken (a rule broken again after being kept counts again).
#include <cstdint>
#include <string>
#include <vector>

#include "twin/time.hpp"

namespace twin {

class Board;

enum class RuleKind : uint8_t {
    PllInput,        // select: PLLxRGE value; minHz..maxHz the reference clock after DIVM
    PllVco,          // select: PLLxVCOSEL value; minHz..maxHz the VCO
    DomainClock,     // select: ClockId; maxHz by voltage scale
    FlashWaitStates, // select: wait states; maxHz by voltage scale = highest AXI clock they allow
    KernelClock,     // select: ClockId; maxHz by voltage scale
};

struct ElectricalRule {
    const char* key;   // short name for reports
    RuleKind kind;
    int select;
    double minHz;      // PLL ranges only
    double maxHz[4];   // by voltage scale 0 .. 3
    const char* what;  // what is limited, for messages
    const char* source;
};

const std::vector<ElectricalRule>& electricalRules();

struct RuleViolation {
    Time at = 0;
    const ElectricalRule* rule = nullptr;
    std::string text;
};

class ElectricalRules {
public:
    explicit ElectricalRules(Board& board) : board_(board) {}

    // PLL `pll` (1..3) reaching lock: false (and one violation per rule broken) when its reference
    // or VCO is out of the range selected by `rge` / `vcosel`.
    bool pllMayLock(int pll, double inputHz, double vcoHz, uint32_t rge, uint32_t vcosel);
    // Re-evaluates the clock, flash and kernel clock rules after a change of RCC, PWR or FLASH.
    void check();

    uint64_t total() const { return total_; }
    uint64_t count(const std::string& key) const;
    const std::vector<RuleViolation>& log() const { return log_; } // first 200
    // Counts of the rules broken at least once, "key N, key N"; empty when none.
    std::string countsText() const;

private:
    void record(const ElectricalRule& rule, std::string text);
    Board& board_;
    std::vector<uint64_t> counts_ = std::vector<uint64_t>(electricalRules().size(), 0);
    std::vector<bool> broken_ = std::vector<bool>(electricalRules().size(), false);
    std::vector<RuleViolation> log_;
    uint64_t total_ = 0;
    bool checking_ = false;
};

} // namespace twin
