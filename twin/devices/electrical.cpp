// The chip's electrical rules: the table and its checks (see twin/electrical.hpp). Limits are in MHz,
// bounds inclusive; "by scale" columns are voltage scales 0 (scale 1 with the overdrive), 1, 2, 3.
#include "twin/electrical.hpp"

#include <cstdio>

#include "flash.hpp"
#include "pwr.hpp"

namespace twin {
namespace {

// Turns the table's MHz figures into hertz, the unit the checks compare in; mhz() divides by it
// again for messages.
constexpr double M = 1e6;
// Names the source of a rule's limits, as the last column of its entry. The checks below do not
// read it.
constexpr const char* kPllCharacteristics =
    "the MCU's datasheet, PLL characteristics table; the reference manual, reset and clock control "
    "chapter, PLL configuration register (PLLxRGE, PLLxVCOSEL)";
constexpr const char* kOperatingConditions =
    "the MCU's datasheet, general operating conditions table (maximum CPU, AXI/AHB and APB clocks per "
    "voltage scale)";
constexpr const char* kFlashWaitStates =
    "the reference manual, embedded flash memory chapter, table of recommended wait states and "
    "programming delay";
constexpr const char* kKernelClocks =
    "the reference manual, reset and clock control chapter, kernel clock distribution table (maximum "
    "kernel clock per peripheral)";
constexpr const char* kLtdcCharacteristics = "the MCU's datasheet, LCD-TFT controller characteristics table";

// One rule per entry.
const std::vector<ElectricalRule>& table() {
    // Built on the first call and never changed afterwards, so entry addresses stay valid for the
    // log. The position of an entry is also its index in counts_ and broken_, which must have room
    // for every rule. The third column is what selects the rule: a PLL range, a ClockId or a
    // number of wait states. Only the PLL rules have their lower bound checked.
    static const std::vector<ElectricalRule> rules = {
        // PLL reference clock (after DIVM) within the range PLLxRGE selects.
        {"pll_input_1_2", RuleKind::PllInput, 0, 1 * M, {2 * M, 2 * M, 2 * M, 2 * M}, "PLL input (range 1-2 MHz)", kPllCharacteristics},
        {"pll_input_2_4", RuleKind::PllInput, 1, 2 * M, {4 * M, 4 * M, 4 * M, 4 * M}, "PLL input (range 2-4 MHz)", kPllCharacteristics},
        {"pll_input_4_8", RuleKind::PllInput, 2, 4 * M, {8 * M, 8 * M, 8 * M, 8 * M}, "PLL input (range 4-8 MHz)", kPllCharacteristics},
        {"pll_input_8_16", RuleKind::PllInput, 3, 8 * M, {16 * M, 16 * M, 16 * M, 16 * M}, "PLL input (range 8-16 MHz)", kPllCharacteristics},
        // VCO within the range PLLxVCOSEL selects.
        {"pll_vco_wide", RuleKind::PllVco, 0, 192 * M, {836 * M, 836 * M, 836 * M, 836 * M}, "PLL VCO (wide range 192-836 MHz)", kPllCharacteristics},
        {"pll_vco_medium", RuleKind::PllVco, 1, 150 * M, {420 * M, 420 * M, 420 * M, 420 * M}, "PLL VCO (medium range 150-420 MHz)", kPllCharacteristics},
        // Highest clock of each domain by voltage scale. At scales 2 and 3 the APB clocks are held to the
        // AXI/AHB limit only: the chip leaves reset at scale 3 with every bus at 64 MHz.
        {"cpu_clock", RuleKind::DomainClock, int(ClockId::Cpu), 0, {480 * M, 400 * M, 300 * M, 200 * M}, "CPU clock", kOperatingConditions},
        {"axi_ahb_clock", RuleKind::DomainClock, int(ClockId::Hclk), 0, {240 * M, 200 * M, 150 * M, 100 * M}, "AXI/AHB clock", kOperatingConditions},
        {"apb1_clock", RuleKind::DomainClock, int(ClockId::Apb1), 0, {120 * M, 100 * M, 150 * M, 100 * M}, "APB1 clock", kOperatingConditions},
        {"apb2_clock", RuleKind::DomainClock, int(ClockId::Apb2), 0, {120 * M, 100 * M, 150 * M, 100 * M}, "APB2 clock", kOperatingConditions},
        {"apb3_clock", RuleKind::DomainClock, int(ClockId::Apb3), 0, {120 * M, 100 * M, 150 * M, 100 * M}, "APB3 clock", kOperatingConditions},
        {"apb4_clock", RuleKind::DomainClock, int(ClockId::Apb4), 0, {120 * M, 100 * M, 150 * M, 100 * M}, "APB4 clock", kOperatingConditions},
        // Highest AXI clock the flash latency allows, by voltage scale (5 and more wait states: any).
        {"flash_0ws", RuleKind::FlashWaitStates, 0, 0, {70 * M, 70 * M, 55 * M, 45 * M}, "AXI clock with 0 flash wait states", kFlashWaitStates},
        {"flash_1ws", RuleKind::FlashWaitStates, 1, 0, {140 * M, 140 * M, 110 * M, 90 * M}, "AXI clock with 1 flash wait state", kFlashWaitStates},
        {"flash_2ws", RuleKind::FlashWaitStates, 2, 0, {210 * M, 210 * M, 165 * M, 135 * M}, "AXI clock with 2 flash wait states", kFlashWaitStates},
        {"flash_3ws", RuleKind::FlashWaitStates, 3, 0, {225 * M, 225 * M, 225 * M, 180 * M}, "AXI clock with 3 flash wait states", kFlashWaitStates},
        {"flash_4ws", RuleKind::FlashWaitStates, 4, 0, {240 * M, 225 * M, 225 * M, 225 * M}, "AXI clock with 4 flash wait states", kFlashWaitStates},
        // Peripheral kernel clocks the board uses (USART1/6 as its APB2 bus, for the same reason).
        {"ltdc_pixel_clock", RuleKind::KernelClock, int(ClockId::LtdcPixel), 0, {150 * M, 150 * M, 150 * M, 150 * M}, "LTDC pixel clock", kLtdcCharacteristics},
        {"usart16_kernel_clock", RuleKind::KernelClock, int(ClockId::Usart16Kernel), 0, {120 * M, 100 * M, 150 * M, 100 * M}, "USART1/6 kernel clock", kKernelClocks},
        {"fmc_kernel_clock", RuleKind::KernelClock, int(ClockId::FmcKernel), 0, {240 * M, 200 * M, 150 * M, 100 * M}, "FMC kernel clock", kKernelClocks},
    };
    return rules;
}

// Prints up to six significant digits without trailing zeros, so 200,000,100 Hz reads "200 MHz". A
// message can therefore show a clock equal to the limit it has just passed.
std::string mhz(double hz) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g MHz", hz / M);
    return buf;
}

} // namespace

const std::vector<ElectricalRule>& electricalRules() { return table(); }

// `rule` must be a reference into table() itself, not a copy, because its index is worked out from
// its address.
void ElectricalRules::record(const ElectricalRule& rule, std::string text) {
    const std::vector<ElectricalRule>& kRules = table();
    ++counts_[size_t(&rule - kRules.data())];
    ++total_;
    // The log keeps the first 200 entries, while the counts and the total go on rising.
    if (log_.size() < 200) log_.push_back({board_.now(), &rule, std::move(text)});
}

// Picks the input rule matching `rge` and the VCO rule matching `vcosel`, and tests both even if
// the first fails, so one call can record two violations. With rge 2, vcosel 0, a 5 MHz input and
// a 960 MHz VCO, the input fits 4-8 MHz but the VCO exceeds 836 MHz, and the result is false. Each
// failing call is recorded anew, unlike in check().
bool ElectricalRules::pllMayLock(int pll, double inputHz, double vcoHz, uint32_t rge, uint32_t vcosel) {
    const std::vector<ElectricalRule>& kRules = table();
    bool ok = true;
    for (const ElectricalRule& r : kRules) {
        const bool input = r.kind == RuleKind::PllInput && uint32_t(r.select) == rge;
        const bool vco = r.kind == RuleKind::PllVco && uint32_t(r.select) == vcosel;
        if (!input && !vco) continue;
        const double f = input ? inputHz : vcoHz;
        // The first column serves for every voltage scale, as the PLL rules hold the same limit in
        // all four.
        if (f >= r.minHz && f <= r.maxHz[0]) continue;
        ok = false;
        record(r, "PLL" + std::to_string(pll) + (input ? " input " : " VCO ") + mhz(f) + " outside the " + r.what +
                      ": it does not lock");
    }
    return ok;
}

// Compares the present clocks with the limits for the present voltage scale and flash latency. A
// rule is recorded when it goes from kept to broken, so repeated calls in the same state add
// nothing.
void ElectricalRules::check() {
    const std::vector<ElectricalRule>& kRules = table();
    // A call made while a check is already running returns at once, so the scan cannot nest and
    // record a violation twice.
    if (checking_) return;
    checking_ = true;
    auto* pwr = board_.find<PwrModel>();
    auto* flash = board_.find<FlashModel>();
    // Without a power model the limits of scale 1 apply. The value indexes maxHz, so it must stay
    // within 0 to 3.
    const int scale = pwr ? pwr->voltageScale() : 1;
    Rcc& rcc = board_.rcc();
    for (size_t i = 0; i < kRules.size(); ++i) {
        const ElectricalRule& r = kRules[i];
        double f = 0;
        bool applies = true;
        switch (r.kind) {
        case RuleKind::PllInput:
        case RuleKind::PllVco: continue; // checked when a PLL would lock
        case RuleKind::DomainClock:
        case RuleKind::KernelClock: f = rcc.hz(ClockId(r.select)); break;
        case RuleKind::FlashWaitStates:
            // Only the rule for the current latency applies; at 5 or more wait states none
            // matches. At scale 1 with HCLK at 200 MHz, 2 wait states pass (limit 210), but 1
            // breaks flash_1ws (limit 140).
            applies = flash != nullptr && int(flash->latency()) == r.select;
            f = rcc.hz(ClockId::Hclk);
            break;
        }
        const double limit = r.maxHz[scale];
        const bool broken = applies && f > limit;
        if (broken && !broken_[i]) {
            record(r, std::string(r.what) + " " + mhz(f) + " above " + mhz(limit) + " at voltage scale " +
                          std::to_string(scale));
        }
        // Stored whether broken or not: a rule that is kept again, or no longer applies, is armed
        // for its next violation.
        broken_[i] = broken;
    }
    // Must be reached on every path, or later checks would do nothing; the loop above therefore
    // uses continue and never returns.
    checking_ = false;
}

// An unknown key gives 0, the same as a rule that was never broken, so a misspelt key goes
// unnoticed.
uint64_t ElectricalRules::count(const std::string& key) const {
    const std::vector<ElectricalRule>& kRules = table();
    for (size_t i = 0; i < kRules.size(); ++i)
        if (key == kRules[i].key) return counts_[i];
    return 0;
}

// Lists the broken rules in table order, for example "cpu_clock 2, flash_1ws 1"; the text is empty
// when nothing was recorded.
std::string ElectricalRules::countsText() const {
    const std::vector<ElectricalRule>& kRules = table();
    std::string s;
    for (size_t i = 0; i < kRules.size(); ++i) {
        if (counts_[i] == 0) continue;
        if (!s.empty()) s += ", ";
        s += std::string(kRules[i].key) + " " + std::to_string(counts_[i]);
    }
    return s;
}

} // namespace twin
