// FMC/SDRAM, USART1 and TIM2 driven through their registers on the operating clock tree.
#include <gtest/gtest.h>

#include <cstring>

#include "bus.hpp"

using namespace twin;
using namespace twintest;

namespace {

// Each test gets its own Board, brought to the operating clock tree and with the peripheral clocks
// it needs switched on, so no register state carries over between tests.
class Peripherals : public ::testing::Test {
protected:
    void SetUp() override {
        programClockTree(b);
        setBits(b, reg::RCC_AHB3ENR, 1u << 12);  // FMC
        setBits(b, reg::RCC_APB2ENR, 1u << 4);   // USART1
        setBits(b, reg::RCC_APB1LENR, 1u << 0);  // TIM2
        setBits(b, reg::RCC_AHB4ENR, 1u << 0);   // GPIOA
    }
    // SDRAM controller: bank 2 geometry and timings, controller on.
    void fmcInit() {
        // SDCLK and RPIPE for both banks come from bank 1's register, so it is written although
        // the memory sits on bank 2. Half of the 200 MHz FMC kernel clock gives 100 MHz.
        wr(b, reg::FMC + 0x140, (2u << 10) | (1u << 13)); // SDCR1: SDCLK /2, RPIPE 1
        wr(b, reg::FMC + 0x144, 0u | (1u << 2) | (1u << 4) | (1u << 6) | (3u << 7)); // 8 col, 12 row, 16 bit, 4 banks, CAS 3
        // Timing fields hold cycles minus one: 5 means 6 cycles. The row cycle and precharge
        // delays are likewise taken from bank 1's register.
        wr(b, reg::FMC + 0x148, (5u << 12) | (1u << 20));
        wr(b, reg::FMC + 0x14C, 1u | (6u << 4) | (3u << 8) | (1u << 16) | (1u << 24));
        setBits(b, reg::FMC + 0x000, 1u << 31);
    }
    // Bit 3 addresses bank 2. The refresh field holds the count minus one, so refreshes must be at
    // least 1: 0 would wrap and set every higher bit. Commands that don't refresh pass 1.
    void sdramCommand(uint32_t mode, uint32_t refreshes, uint32_t mrd) {
        wr(b, reg::FMC + 0x150, mode | (1u << 3) | ((refreshes - 1) << 5) | (mrd << 9));
    }
    void usartInit(uint32_t brr) {
        // The USART is disabled first because the baud rate register ignores writes while it is
        // enabled.
        wr(b, reg::USART1 + 0x00, 0);
        wr(b, reg::USART1 + 0x0C, brr);
        wr(b, reg::USART1 + 0x00, 1u | (1u << 2) | (1u << 3));
    }
    // Waits for room before each byte, then for transmission complete, so the last frame has left
    // on return. A failed ASSERT leaves only this helper; the calling test runs on.
    void send(const char* s) {
        for (; *s; ++s) {
            ASSERT_TRUE(waitFor(b, reg::USART1 + 0x1C, 1u << 7, 1u << 7));
            wr(b, reg::USART1 + 0x28, uint8_t(*s));
        }
        ASSERT_TRUE(waitFor(b, reg::USART1 + 0x1C, 1u << 6, 1u << 6));
    }
    Board b;
};

} // namespace

TEST_F(Peripherals, SdramHoldsAPowerOnPatternNotZeros) {
    const uint8_t* m = Sdram::memory();
    size_t zeros = 0;
    for (size_t i = 0; i < 4096; ++i) zeros += m[i] == 0;
    // Evenly spread random bytes would give about 4096 / 256 = 16 zeros, so 64 leaves ample
    // margin.
    EXPECT_LT(zeros, 64u);
    // Copied before the second Board is built, since memory() is read again afterwards for the
    // comparison.
    std::vector<uint8_t> first(m, m + 4096);
    Board again; // same seed, same pattern
    EXPECT_EQ(std::memcmp(first.data(), Sdram::memory(), first.size()), 0);
    EXPECT_FALSE(again.sdram().ready());
}

TEST_F(Peripherals, SdramInitialisationSequenceMakesItReady) {
    fmcInit();
    EXPECT_DOUBLE_EQ(b.sdram().sdramClockHz(), 100e6);
    sdramCommand(1, 1, 0);
    // Precharge must come at least 100 us after the clock enable; 1 ms clears that.
    b.idleUntil(b.now() + ms(1));
    sdramCommand(2, 1, 0);
    sdramCommand(3, 8, 0);
    // 0x230 sets CAS latency 3, matching the controller's setting, and single-location writes.
    sdramCommand(4, 1, 0x230);
    // The commands alone are not enough: the refresh rate must be written too.
    EXPECT_FALSE(b.sdram().ready());
    wr(b, reg::FMC + 0x154, (rd(b, reg::FMC + 0x154) & ~(0x1FFFu << 1)) | (1539u << 1));
    EXPECT_TRUE(b.sdram().ready());
    EXPECT_EQ(b.sdram().sequenceProblem(), "");
    const std::vector<SdramCommand> want = {
        {SdramCommand::ClockEnable, 0, 0}, {SdramCommand::PrechargeAll, 0, 0}, {SdramCommand::AutoRefresh, 8, 0},
        {SdramCommand::LoadMode, 0x230, 0}, {SdramCommand::RefreshRate, 1539, 0},
    };
    EXPECT_EQ(b.sdram().commands(), want);
    EXPECT_EQ(b.sdram().modeRegister(), 0x230u);
    EXPECT_EQ(b.sdram().refreshCount(), 1539u);
}

TEST_F(Peripherals, SdramSequenceFaultsAreReported) {
    const struct {
        const char* what;
        std::vector<std::array<uint32_t, 3>> commands; // mode, refreshes, mode register
        bool waitAfterClock;
        const char* problem;
    } cases[] = {
        {"no precharge", {{1, 1, 0}, {3, 8, 0}, {4, 1, 0x230}}, true, "auto-refresh before precharge all"},
        {"too soon", {{1, 1, 0}, {2, 1, 0}, {3, 8, 0}, {4, 1, 0x230}}, false, "precharge all less than 100 us after clock enable"},
        {"one refresh", {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0x230}}, true, "load mode register after fewer than two auto-refreshes"},
    };
    for (const auto& c : cases) {
        Board fresh;
        programClockTree(fresh);
        setBits(fresh, reg::RCC_AHB3ENR, 1u << 12);
        wr(fresh, reg::FMC + 0x140, 2u << 10);
        setBits(fresh, reg::FMC, 1u << 31);
        for (size_t i = 0; i < c.commands.size(); ++i) {
            const auto& cmd = c.commands[i];
            // Same encoding as sdramCommand, which writes to the fixture's board and not to this
            // one.
            wr(fresh, reg::FMC + 0x150, cmd[0] | (1u << 3) | ((cmd[1] - 1) << 5) | (cmd[2] << 9));
            if (i == 0 && c.waitAfterClock) fresh.idleUntil(fresh.now() + us(200));
        }
        EXPECT_EQ(fresh.sdram().sequenceProblem(), c.problem) << c.what;
        EXPECT_FALSE(fresh.sdram().ready()) << c.what;
    }
}

TEST_F(Peripherals, ConsoleBytesLeaveAtTheBaudRate) {
    usartInit(868); // 100 MHz / 868
    ASSERT_TRUE(waitFor(b, reg::USART1 + 0x1C, 1u << 21, 1u << 21)); // TEACK
    EXPECT_NEAR(b.usart1().baud(), 115200.0, 115200.0 * 0.001);
    EXPECT_EQ(b.usart1().frameBits(), 10.0);
    // Taken after the enable handshake, so that delay is not counted in the first frame.
    const Time start = b.now();
    send("Hi\r\n");
    EXPECT_EQ(b.console().text(), "Hi\r\n");
    // 100 MHz / 868 is about 115207 baud, so a 10-bit frame lasts about 86.8 us and byte i is
    // stamped at the end of frame i + 1.
    const double frameUs = 10.0 / b.usart1().baud() * 1e6;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(toUs(b.console().timeOf(i) - start), frameUs * double(i + 1), 0.5) << i;
    EXPECT_EQ(b.usart1().bytesSent(), 4u);
}

TEST_F(Peripherals, ConsoleRefusesBytesBeforeItIsEnabled) {
    wr(b, reg::USART1 + 0x28, 'x');
    // More than ten frame times at 115200 baud, so an accepted byte would have shown up.
    b.idleUntil(b.now() + ms(1));
    EXPECT_EQ(b.console().text(), "");
    usartInit(868);
    wr(b, reg::USART1 + 0x0C, 100); // baud rate is frozen while enabled
    EXPECT_EQ(rd(b, reg::USART1 + 0x0C), 868u);
}

TEST_F(Peripherals, BacklightPwmAtOneKilohertzAndHalfDuty) {
    const uintptr_t t = reg::TIM2;
    // PSC and ARR hold one less than their divisors: 100 MHz / 100 = 1 MHz, / 1000 = 1 kHz.
    wr(b, t + 0x28, 99);       // PSC
    wr(b, t + 0x2C, 999);      // ARR
    wr(b, t + 0x00, 1u << 7);  // ARPE
    // Must precede the CCR4 write: an update after it would load 500 at once, and the duty would
    // not start at 0.
    wr(b, t + 0x14, 1);        // UG: load the shadows
    wr(b, t + 0x1C, (6u << 12) | (1u << 11)); // CCMR2: channel 4 PWM 1, preload
    wr(b, t + 0x40, 500);
    wr(b, t + 0x20, 1u << 12); // CC4E
    EXPECT_EQ(b.tim2().frequencyHz(), 0.0); // not counting yet
    setBits(b, t + 0x00, 1);               // CEN
    EXPECT_DOUBLE_EQ(b.tim2().frequencyHz(), 1000.0);
    EXPECT_DOUBLE_EQ(b.tim2().duty(4), 0.0); // CCR4 preloaded: takes effect at the next update
    // Just over one 1 ms period, so one update has passed.
    b.idleUntil(b.now() + us(1001));
    EXPECT_DOUBLE_EQ(b.tim2().duty(4), 0.5);
    // Alternate function 1 on PA3 routes it to the backlight.
    EXPECT_EQ(b.tim2().backlight(), 0.0);
    // The backlight needs both the alternate function number here and alternate function mode in
    // the next write.
    wr(b, reg::GPIO(0) + 0x20, (rd(b, reg::GPIO(0) + 0x20) & ~(0xFu << 12)) | (1u << 12));
    wr(b, reg::GPIO(0) + 0x00, (rd(b, reg::GPIO(0) + 0x00) & ~(3u << 6)) | (2u << 6));
    EXPECT_DOUBLE_EQ(b.tim2().backlight(), 0.5);
    // The counter runs at 1 MHz.
    const uint32_t c1 = rd(b, t + 0x24);
    b.idleUntil(b.now() + us(100));
    // Adding 1000 keeps the unsigned difference right across a rollover: from 950 to 50 gives (50
    // + 1000 - 950) % 1000 = 100.
    EXPECT_NEAR(double((rd(b, t + 0x24) + 1000 - c1) % 1000), 100.0, 1.0);
    const struct {
        uint32_t ccr;
        double duty;
    } levels[] = {{0, 0.0}, {250, 0.25}, {1000, 1.0}, {5000, 1.0}};
    // Duty is CCR / 1000, capped at 1: from 1000 up, the compare value lies above the counter's
    // top of 999.
    for (const auto& l : levels) {
        wr(b, t + 0x40, l.ccr);
        b.idleUntil(b.now() + ms(1));
        EXPECT_DOUBLE_EQ(b.tim2().duty(4), l.duty) << l.ccr;
    }
}

TEST_F(Peripherals, UnmodelledAddressesAndForcedBits) {
    EXPECT_EQ(rd(b, 0x40020000), 0u);
    EXPECT_EQ(b.counters().unmapped, 1u);
    // The USART is not enabled here, so the bit reads 0 unless forced.
    b.forceBits(reg::USART1 + 0x1C, 1u << 22, true);
    EXPECT_TRUE(rd(b, reg::USART1 + 0x1C) & (1u << 22));
    b.clearForcedBits();
    EXPECT_FALSE(rd(b, reg::USART1 + 0x1C) & (1u << 22));
}
