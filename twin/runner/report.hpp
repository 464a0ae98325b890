#pragma once
// The run's machine-readable report (JSON) and its short human summary.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks.hpp"
#include "observer.hpp"
#include "scenario.hpp"

namespace twin::runner {

// report.json's layout: raised when a field changes meaning or goes away (new fields keep it).
constexpr int kReportFormatVersion = 3; // 3: frame period and processor time per frame, the image's cycles
// The native twin runs the firmware on the host: where report.json's processor figures are null.
inline constexpr const char* kNoProcessorTime =
    "the native twin does not model processor time (busy, waiting, interrupts; render time): run with --image";

struct PictureTaken {
    std::string name, file;
    Time at = 0;
    uint64_t refresh = 0; // last refresh scanned out when taken
    double backlight = 1.0;
    // Against an expected picture (reference empty: none asked for).
    std::string reference;
    std::string verdict;        // "match", "differ", "missing" (no reference file) or "updated"
    uint64_t differing = 0;     // pixels that differ (all of them when the sizes differ)
    Area box;                   // their bounding box
    std::string diffFile;       // NAME.diff.png when they differ in place
    std::string mismatch;       // the line printed when it differs or the reference is missing
    std::string update;         // --update-expected: "new", "changed" (differing counts) or "equal" (left as it was)
};

// The image twin's account (--image): instructions, stack and heap of the real image, faults.
struct ImageFacts {
    bool present = false;
    std::string elf;
    uint64_t instructions = 0, cycles = 0, idleJumps = 0, exceptions = 0;
    uint32_t stackTop = 0, stackReserved = 0, stackHighWater = 0, lowestSp = 0;
    uint32_t heapUsed = 0, heapAvailable = 0;
    std::vector<std::string> faults; // one line each
};

// Where a frame's processor time went (--profile): the image's cycles from its refresh signal to the
// next, and the functions that spent most of them (exclusive cycles, most first).
struct FrameCpu {
    uint64_t cycles = 0;
    std::vector<std::pair<std::string, uint64_t>> top;
};

// The image's processor at a frame's refresh signal (--image): the time it had spent so far in
// interrupt handlers and in recognised waits. Consecutive marks split each frame's period.
struct ProcessorMark {
    Time at = 0, interrupt = 0, waiting = 0;
};

// An expectation of the scenario (besides pictures) and how the run met it.
struct ExpectationResult {
    std::string where;   // "file:line"
    std::string what;    // as the scenario says it, e.g. "console \"ready\" within 2000 ms"
    std::string failure; // empty: met
};

struct RunFacts {
    std::string scenarioPath;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0; // the process's processor time: independent of other load on the machine
    std::vector<PictureTaken> pictures;
    std::vector<std::string> picturesNotTaken; // the image faulted before their time
    std::string tracePath; // empty: none
    CheckSummary checks;   // twin-run --check
    std::vector<ExpectationResult> expectations; // in the scenario's order
    ImageFacts image;
    std::map<uint64_t, FrameCpu> frameCpu; // by refresh; empty without --profile
    std::map<uint64_t, ProcessorMark> processorMarks; // by refresh; empty for the native twin
    ProcessorMark processorEnd;                        // at the run's end
    uint64_t profileCycles = 0;            // the profile's program total (--profile)
    std::string profilePath, coveragePath; // as written (empty: not asked for)
};

// ---- touch-to-panel latency (see Observer::touchLatencies) ----
// Each finger event's latency, looked up when asked (fastest in the scenario's order): nothing is held
// per finger event.
class EventLatencies {
public:
    EventLatencies(const Scenario& scenario, const Observer& observer);
    TouchLatency of(size_t event);

private:
    const std::vector<TouchStep>& touches_;
    TouchLatencyIndex index_;
    size_t next_ = 0, last_ = 0; // the first press or lift after event last_
};

struct LatencyStats {
    size_t events = 0, withChange = 0;
    double minMs = 0, p50Ms = 0, p95Ms = 0, maxMs = 0, meanMs = 0;
    size_t worst = 0;      // the event of maxMs (the first of equals)
    size_t firstDown = 0;  // the first finger down: the touch driver drops its first reports after power-up
    bool anyDown = false;
};
LatencyStats latencyStats(const Scenario& scenario, const Observer& observer);

// report.json's text is handed to a ReportOut a piece at a time (top-level keys one per line, one record
// per line): the report is never whole in memory. The piece is only valid during the call; false stops
// the writing.
using ReportOut = std::function<bool(std::string_view)>;
// False when `out` refused a piece.
bool writeReportJson(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts,
                     const ReportOut& out);
// One frame's record as report.json writes it.
std::string frameRecordText(const FrameRecord& frame, const Observer& observer, const RunFacts& facts);
std::string summaryText(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts);

} // namespace twin::runner
