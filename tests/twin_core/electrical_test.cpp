// The chip's electrical rules in the twin: each rule of the table broken on purpose, from the board's
// operating clock tree, and the PLL ranges that decide whether a PLL locks.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bus.hpp"

using namespace twin;
using namespace twintest;

namespace {

// Every rule's count, only the non-zero ones.
std::map<std::string, uint64_t> fired(Board& b) {
    std::map<std::string, uint64_t> m;
    for (const ElectricalRule& r : electricalRules())
        if (b.electrical().count(r.key) != 0) m[r.key] = b.electrical().count(r.key);
    return m;
}

std::string logText(Board& b) {
    std::string s;
    for (const RuleViolation& v : b.electrical().log()) s += v.text + "\n";
    return s;
}

// PLL3 stopped, programmed (input range `rge`, VCO range `vcosel`, outputs `outs` of PLLCFGR) and
// started; true when it locked within 5 ms.
bool startPll3(Board& b, uint32_t m, uint32_t n, uint32_t r, uint32_t rge, uint32_t vcosel, uint32_t outs = 1u << 24) {
    using namespace reg;
    clearBits(b, RCC_CR, 1u << 28);
    waitFor(b, RCC_CR, 1u << 29, 0);
    wr(b, RCC_PLLCKSELR, (rd(b, RCC_PLLCKSELR) & ~(0x3Fu << 20)) | (m << 20));
    wr(b, RCC_PLL3DIVR, (n - 1) | (1u << 9) | (1u << 16) | ((r - 1) << 24));
    wr(b, RCC_PLLCFGR, (rd(b, RCC_PLLCFGR) & ~(0xFu << 8) & ~(7u << 22)) | (vcosel << 9) | (rge << 10) | outs);
    setBits(b, RCC_CR, 1u << 28);
    b.clock().at(b.now() + ms(10), [] {}); // something for time to run to while nothing locks
    return waitFor(b, RCC_CR, 1u << 29, 1u << 29, ms(5));
}

// HCLK at 400 MHz with everything else it feeds kept in range: APBs divided down, FMC from the
// internal oscillator, flash at 7 wait states.
void fullSpeedAhb(Board& b) {
    using namespace reg;
    wr(b, FLASH, 7);
    wr(b, RCC_D1CCIPR, 3);                     // FMC from per_ck (HSI, 64 MHz)
    wr(b, RCC_D2CFGR, (6u << 4) | (5u << 8));  // APB1 /8, APB2 /4
    wr(b, RCC_D3CFGR, 5u << 4);                // APB4 /4
    wr(b, RCC_D1CFGR, 5u << 4);                // D1CPRE /1, HPRE /1, APB3 /4
}

} // namespace

TEST(ElectricalRules, TheBoardsClockTreeKeepsEveryRule) {
    Board b;
    programClockTree(b);
    EXPECT_EQ(b.electrical().total(), 0u) << logText(b);
    EXPECT_DOUBLE_EQ(b.rcc().hz(ClockId::LtdcPixel), 22e6);
    // Every rule names where it comes from.
    for (const ElectricalRule& r : electricalRules()) EXPECT_GT(std::string(r.source).size(), 20u) << r.key;
}

TEST(ElectricalRules, EachRuleFires) {
    using namespace reg;
    struct Case {
        const char* name;
        std::function<void(Board&)> breakIt;
        std::map<std::string, uint64_t> want;
        bool pll3Locks = true;
    };
    const Case cases[] = {
        // PLL3: 8 MHz crystal / M into the range RGE selects, x N into the range VCOSEL selects.
        {"input 4 MHz in the 1-2 MHz range", [](Board& b) { startPll3(b, 2, 66, 12, 0, 0); }, {{"pll_input_1_2", 1}}, false},
        {"input 8 MHz in the 2-4 MHz range", [](Board& b) { startPll3(b, 1, 33, 12, 1, 0); }, {{"pll_input_2_4", 1}}, false},
        {"input 2 MHz in the 4-8 MHz range", [](Board& b) { startPll3(b, 4, 132, 12, 2, 0); }, {{"pll_input_4_8", 1}}, false},
        {"input 2 MHz in the 8-16 MHz range", [](Board& b) { startPll3(b, 4, 132, 12, 3, 0); }, {{"pll_input_8_16", 1}}, false},
        {"VCO 88 MHz in the wide range", [](Board& b) { startPll3(b, 4, 44, 4, 1, 0); }, {{"pll_vco_wide", 1}}, false},
        {"VCO 500 MHz in the medium range", [](Board& b) { startPll3(b, 4, 250, 12, 1, 1); }, {{"pll_vco_medium", 1}}, false},
        // Domain clocks against the voltage scale.
        {"CPU 400 MHz at scale 2",
         [](Board& b) {
             wr(b, RCC_D1CFGR, 9u | (4u << 4));        // HCLK 100, APB3 50
             wr(b, RCC_D2CFGR, (4u << 4) | (4u << 8)); // APB1, APB2 50
             clearBits(b, SYSCFG + 0x2C, 1);           // scale 1 ...
             wr(b, PWR + 0x18, 2u << 14);              // ... then 2
         },
         {{"cpu_clock", 1}}},
        {"AXI/AHB 400 MHz", fullSpeedAhb, {{"axi_ahb_clock", 1}}},
        {"APB1 200 MHz", [](Board& b) { wr(b, RCC_D2CFGR, 4u << 8); }, {{"apb1_clock", 1}}},
        {"APB2 200 MHz",
         [](Board& b) {
             wr(b, RCC_D2CCIP2R, 3u << 3); // USART1 from HSI, so only the bus is over
             wr(b, RCC_D2CFGR, 5u << 4);
         },
         {{"apb2_clock", 1}}},
        {"APB3 200 MHz", [](Board& b) { wr(b, RCC_D1CFGR, 8u); }, {{"apb3_clock", 1}}},
        {"APB4 200 MHz", [](Board& b) { wr(b, RCC_D3CFGR, 0); }, {{"apb4_clock", 1}}},
        // Flash wait states against the AXI clock.
        {"AXI 200 MHz with 0 wait states", [](Board& b) { wr(b, FLASH, 0); }, {{"flash_0ws", 1}}},
        {"AXI 200 MHz with 1 wait state", [](Board& b) { wr(b, FLASH, 1); }, {{"flash_1ws", 1}}},
        {"AXI 400 MHz with 2 wait states", [](Board& b) { fullSpeedAhb(b); wr(b, FLASH, 2); },
         {{"axi_ahb_clock", 1}, {"flash_2ws", 1}}},
        {"AXI 400 MHz with 3 wait states", [](Board& b) { fullSpeedAhb(b); wr(b, FLASH, 3); },
         {{"axi_ahb_clock", 1}, {"flash_3ws", 1}}},
        {"AXI 400 MHz with 4 wait states", [](Board& b) { fullSpeedAhb(b); wr(b, FLASH, 4); },
         {{"axi_ahb_clock", 1}, {"flash_4ws", 1}}},
        // Kernel clocks.
        {"pixel clock 264 MHz", [](Board& b) { startPll3(b, 4, 132, 1, 1, 0); }, {{"ltdc_pixel_clock", 1}}},
        {"USART1 kernel 132 MHz from PLL3 Q",
         [](Board& b) {
             startPll3(b, 4, 132, 12, 1, 0, (1u << 23) | (1u << 24));
             wr(b, RCC_D2CCIP2R, 2u << 3);
         },
         {{"usart16_kernel_clock", 1}}},
        {"FMC kernel 400 MHz from PLL1 Q", [](Board& b) { wr(b, RCC_D1CCIPR, 1); }, {{"fmc_kernel_clock", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        programClockTree(b);
        c.breakIt(b);
        EXPECT_EQ(fired(b), c.want) << logText(b);
        EXPECT_EQ(b.rcc().hz(ClockId::Pll3R) != 0.0, c.pll3Locks); // zero while PLL3 is not ready
    }
    // Every rule of the table has a case above.
    std::map<std::string, bool> covered;
    for (const Case& c : cases)
        for (const auto& [key, n] : c.want) covered[key] = true;
    for (const ElectricalRule& r : electricalRules()) EXPECT_TRUE(covered[r.key]) << r.key;
}

TEST(ElectricalRules, PllRangeBoundsAreInclusive) {
    struct Case {
        uint32_t m, n, r, rge, vcosel;
        bool locks;
        double pixelHz;
    } cases[] = {
        {4, 132, 12, 1, 0, true, 22e6},  // the board's factors: 264 MHz, wide
        {4, 88, 8, 1, 1, true, 22e6},    // 176 MHz, medium: the other way to 22 MHz
        {4, 96, 8, 1, 0, true, 24e6},    // 192 MHz: the wide range's floor
        {4, 95, 8, 1, 0, false, 0},      // 190 MHz: under it
        {4, 418, 38, 1, 0, true, 22e6},  // 836 MHz: its ceiling
        {4, 75, 8, 1, 1, true, 18.75e6}, // 150 MHz: the medium range's floor
        {4, 210, 20, 1, 1, true, 21e6},  // 420 MHz: its ceiling
        {4, 211, 20, 1, 1, false, 0},    // 422 MHz: over it
        {8, 200, 20, 0, 1, true, 10e6},  // 1 MHz input in the 1-2 MHz range
        {2, 50, 10, 2, 1, true, 20e6},   // 4 MHz input in the 4-8 MHz range
        {1, 25, 10, 3, 0, true, 20e6},   // 8 MHz input in the 8-16 MHz range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "M " << c.m << " N " << c.n << " range " << c.rge << " VCO " << c.vcosel);
        Board b;
        programClockTree(b);
        EXPECT_EQ(startPll3(b, c.m, c.n, c.r, c.rge, c.vcosel), c.locks) << logText(b);
        EXPECT_DOUBLE_EQ(b.rcc().hz(ClockId::LtdcPixel), c.pixelHz);
        EXPECT_EQ(b.electrical().total(), c.locks ? 0u : 1u) << logText(b);
    }
}

TEST(ElectricalRules, ARuleBrokenAgainCountsAgain) {
    Board b;
    programClockTree(b);
    wr(b, reg::FLASH, 0);
    wr(b, reg::FLASH, 0x22); // back to 2 wait states: kept
    wr(b, reg::FLASH, 0);
    EXPECT_EQ(b.electrical().count("flash_0ws"), 2u);
    wr(b, reg::FLASH, 0); // still broken: no new count
    EXPECT_EQ(b.electrical().count("flash_0ws"), 2u);
    ASSERT_EQ(b.electrical().log().size(), 2u);
    EXPECT_EQ(b.electrical().log()[0].text, "AXI clock with 0 flash wait states 200 MHz above 70 MHz at voltage scale 0");
}

TEST(ElectricalRules, TheOldPixelClockFactorsNeverLock) {
    // 2 MHz x 44 = 88 MHz, below the wide range: the ready flag never comes, however long one waits.
    Board b;
    programClockTree(b);
    EXPECT_FALSE(startPll3(b, 4, 44, 4, 1, 0));
    b.idleUntil(b.now() + ms(5));
    EXPECT_EQ(b.rcc().hz(ClockId::LtdcPixel), 0.0); // zero while PLL3 is not ready
    ASSERT_EQ(b.electrical().log().size(), 1u);
    EXPECT_EQ(b.electrical().log()[0].text,
              "PLL3 VCO 88 MHz outside the PLL VCO (wide range 192-836 MHz): it does not lock");
}

// Limits are inclusive: with overdrive off (voltage scale 1) the board's own tree runs its CPU, AXI/AHB,
// APB2, APB3 and FMC kernel clocks exactly on the scale's limits (400, 200, 100, 200 MHz) and keeps every
// rule; scale 2 puts those its limits lower past them.
TEST(ElectricalRules, ClocksExactlyOnTheirLimitsKeepTheRules) {
    Board b;
    programClockTree(b);
    clearBits(b, reg::SYSCFG + 0x2C, 1); // overdrive off: scale 1
    EXPECT_EQ(b.electrical().total(), 0u) << logText(b);
    const struct {
        ClockId clock;
        double hz;
    } onLimit[] = {{ClockId::Cpu, 400e6}, {ClockId::Hclk, 200e6}, {ClockId::Apb2, 100e6}, {ClockId::Apb3, 100e6},
                   {ClockId::FmcKernel, 200e6}};
    for (const auto& c : onLimit) EXPECT_DOUBLE_EQ(b.rcc().hz(c.clock), c.hz);
    wr(b, reg::PWR + 0x18, 2u << 14); // scale 2
    const std::map<std::string, uint64_t> want = {
        {"cpu_clock", 1}, {"axi_ahb_clock", 1}, {"flash_2ws", 1}, {"fmc_kernel_clock", 1}};
    EXPECT_EQ(fired(b), want) << logText(b);
}
