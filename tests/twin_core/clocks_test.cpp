// The clock tree computed from the registers, ready flags, and what the RCC refuses.
#include <gtest/gtest.h>

#include "bus.hpp"

using namespace twin;
using namespace twintest;

TEST(Clocks, ResetStateRunsFromTheInternalOscillator) {
    Board b;
    EXPECT_EQ(b.rcc().hz(ClockId::Sysclk), 64e6);
    EXPECT_EQ(b.rcc().hz(ClockId::Hclk), 64e6);
    EXPECT_EQ(b.rcc().hz(ClockId::Hse), 0.0);
    EXPECT_EQ(b.rcc().hz(ClockId::LtdcPixel), 0.0);
    // The three PLL input dividers reset to 32, one byte apart: 32 << 4, 32 << 12 and 32 << 20 add
    // up to 0x02020200.
    EXPECT_EQ(rd(b, reg::RCC_PLLCKSELR), 0x02020200u);
    // Factor fields hold the factor minus one, so 0x01010280 reads as N 129 (0x80) with P, Q and R
    // all 2.
    EXPECT_EQ(rd(b, reg::RCC_PLL1DIVR), 0x01010280u);
    EXPECT_FALSE(b.rcc().enabled(PeriphClock::GpioA));
}

// Expected values follow the dividers: HSE 8 / 4 x 400 = 800 MHz VCO, / 2 = 400 MHz core, / 2 =
// 200 MHz HCLK, / 4 = 50 MHz APB1, whose timers run at twice that. PLL3 gives 264 / 2 = 132 MHz on
// P and Q, and 264 / 12 = 22 MHz on R.
TEST(Clocks, OperatingTreeGivesTheBoardsFrequencies) {
    Board b;
    programClockTree(b);
    const struct {
        ClockId id;
        double mhz;
    } cases[] = {
        {ClockId::Hse, 8},        {ClockId::Pll1P, 400},   {ClockId::Pll1Q, 400},  {ClockId::Sysclk, 400},
        {ClockId::Cpu, 400},      {ClockId::Hclk, 200},    {ClockId::Apb3, 100},   {ClockId::Apb1, 50},
        {ClockId::Apb2, 100},     {ClockId::Apb4, 100},    {ClockId::TimApb1, 100}, {ClockId::Pll3P, 132},
        {ClockId::Pll3Q, 132},     {ClockId::Pll3R, 22},    {ClockId::LtdcPixel, 22}, {ClockId::FmcKernel, 200},
        {ClockId::Usart16Kernel, 100},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(b.rcc().hz(c.id), c.mhz * 1e6) << int(c.id);
    // Bits 2:0 are the requested source and bits 5:3 the one in use; both must read 3 (PLL1).
    EXPECT_EQ(rd(b, reg::RCC_CFGR) & 0x3F, 3u | (3u << 3));
}

// The derived clocks are kept between queries: each change of a register, whether written or made
// by the RCC's own events, shows at the next query.
TEST(Clocks, FrequenciesFollowEveryChangeAfterAQuery) {
    // Each case changes one register of the operating tree and checks one clock below it. AHB /4
    // gives 400 / 4 = 100 MHz and APB3 halves it to 50; back on the 64 MHz HSI, the AHB divider of
    // 2 still applies, hence 32.
    const struct {
        const char* what;
        uintptr_t address;
        uint32_t value;
        bool waitsForSwitch;
        ClockId id;
        double mhz;
    } cases[] = {
        {"AHB /4", reg::RCC_D1CFGR, 0x9u | (4u << 4), false, ClockId::Apb3, 50},
        {"core /2", reg::RCC_D1CFGR, (8u << 8) | 0x8u | (4u << 4), false, ClockId::Cpu, 200},
        {"APB1 /2", reg::RCC_D2CFGR, (4u << 4) | (4u << 8), false, ClockId::Apb1, 100},
        {"FMC from PLL1 Q", reg::RCC_D1CCIPR, 1, false, ClockId::FmcKernel, 400},
        {"system clock back to HSI", reg::RCC_CFGR, 0, true, ClockId::Hclk, 32},
    };
    for (const auto& c : cases) {
        Board b;
        programClockTree(b);
        // Querying every clock first fills the kept values; without this a value left stale by the
        // write below would go unnoticed.
        for (int id = 0; id <= int(ClockId::Usart16Kernel); ++id) (void)b.rcc().hz(ClockId(id));
        wr(b, c.address, c.value);
        // A source switch completes some time after the write, so the status field has to read 0
        // (HSI) before the frequency is checked.
        if (c.waitsForSwitch) {
            ASSERT_TRUE(waitFor(b, reg::RCC_CFGR, 7u << 3, 0)) << c.what;
        }
        EXPECT_DOUBLE_EQ(b.rcc().hz(c.id), c.mhz * 1e6) << c.what;
    }
}

TEST(Clocks, ReadyFlagsComeAfterStartUpTime) {
    Board b;
    setBits(b, reg::RCC_CR, 1u << 16);
    EXPECT_FALSE(rd(b, reg::RCC_CR) & (1u << 17));
    const Time t0 = b.now();
    ASSERT_TRUE(waitFor(b, reg::RCC_CR, 1u << 17, 1u << 17));
    // Both bounds matter: the flag must neither come too early nor take longer than 2 ms, far
    // inside the 200 ms that waitFor allows by default.
    EXPECT_GE(b.now() - t0, us(400));
    EXPECT_LE(b.now() - t0, ms(2));
}

TEST(Clocks, SwitchToAnUnreadySourceDoesNotHappen) {
    Board b;
    wr(b, reg::RCC_CFGR, 3); // PLL1 is off
    // Time has to pass here, or a switch that was merely delayed would look like a refused one.
    b.idleUntil(b.now() + ms(1));
    EXPECT_EQ((rd(b, reg::RCC_CFGR) >> 3) & 7, 0u);
    EXPECT_EQ(b.rcc().hz(ClockId::Sysclk), 64e6);
}

TEST(Clocks, PllFactorsAreLockedWhileThePllRuns) {
    Board b;
    programClockTree(b);
    // If this write took effect, the pixel clock would become 264 / 2 = 132 MHz; it must stay at
    // 22 MHz and leave a diagnostic.
    wr(b, reg::RCC_PLL3DIVR, 131u | (1u << 9) | (1u << 16) | (1u << 24)); // R = 2 while running
    EXPECT_DOUBLE_EQ(b.rcc().hz(ClockId::LtdcPixel), 22e6);
    EXPECT_FALSE(b.diagnostics().empty());
}

TEST(Clocks, FractionalPllAndWrongFactorsShowInTheOutput) {
    Board b;
    programClockTree(b);
    // PLL3 has to be stopped, and its ready flag seen low, before new factors are accepted.
    clearBits(b, reg::RCC_CR, 1u << 28);
    ASSERT_TRUE(waitFor(b, reg::RCC_CR, 1u << 29, 0));
    EXPECT_EQ(b.rcc().hz(ClockId::LtdcPixel), 0.0);
    wr(b, reg::RCC_PLL3DIVR, 130u | (1u << 9) | (1u << 16) | (11u << 24)); // N 131 instead of 132
    // The fraction counts in 1/8192 steps from bit 3 up, so 4096 adds 0.5: 2 MHz x 131.5 = 263
    // MHz, / 12 = about 21.92 MHz.
    wr(b, reg::RCC_PLL3FRACR, 4096u << 3);                            // + 0.5
    setBits(b, reg::RCC_PLLCFGR, 1u << 8);                             // fractional on
    setBits(b, reg::RCC_CR, 1u << 28);
    ASSERT_TRUE(waitFor(b, reg::RCC_CR, 1u << 29, 1u << 29));
    EXPECT_DOUBLE_EQ(b.rcc().hz(ClockId::LtdcPixel), 2e6 * 131.5 / 12);
}

TEST(Clocks, HseThatNeverStartsKeepsThePllUnlocked) {
    Board b;
    // Holds the HSE ready flag at zero, so the poll below can end only by running out of time.
    b.forceBits(reg::RCC_CR, 1u << 17, false);
    b.clock().at(ms(1000), [] {}); // something for time to run to (the firmware always has its tick)
    setBits(b, reg::RCC_CR, 1u << 16);
    EXPECT_FALSE(waitFor(b, reg::RCC_CR, 1u << 17, 1u << 17, ms(150)));
}

TEST(Clocks, PeripheralEnableBitsGateTheirModels) {
    Board b;
    wr(b, reg::GPIO(3) + 0x00, 0); // GPIOD clock off: dropped
    EXPECT_EQ(b.counters().unclocked, 1u);
    setBits(b, reg::RCC_AHB4ENR, 1u << 3);
    EXPECT_TRUE(b.rcc().enabled(PeriphClock::GpioD));
    wr(b, reg::GPIO(3) + 0x00, 0);
    EXPECT_EQ(rd(b, reg::GPIO(3) + 0x00), 0u);
    // Still 1: the write and read made with the clock on add nothing to the count of dropped
    // accesses.
    EXPECT_EQ(b.counters().unclocked, 1u);
    // The core-1 alias of the enable registers reads the same bits.
    EXPECT_EQ(rd(b, reg::RCC + 0x140), 1u << 3);
}

TEST(Clocks, VoltageScalingReportsReadyAfterSettling) {
    Board b;
    // The overdrive bit written further down lives in SYSCFG, which needs its own clock enabled
    // first.
    setBits(b, reg::RCC_APB4ENR, 1u << 1);
    wr(b, reg::PWR + 0x18, 3u << 14);
    EXPECT_FALSE(rd(b, reg::PWR + 0x18) & (1u << 13));
    EXPECT_TRUE(waitFor(b, reg::PWR + 0x18, 1u << 13, 1u << 13, us(100)));
    // Overdrive starts a second settling period: the ready flag drops again and must be waited for
    // again, even though the scale change had already finished.
    setBits(b, reg::SYSCFG + 0x2C, 1);
    EXPECT_FALSE(rd(b, reg::PWR + 0x18) & (1u << 13));
    EXPECT_TRUE(waitFor(b, reg::PWR + 0x18, 1u << 13, 1u << 13, us(100)));
}
