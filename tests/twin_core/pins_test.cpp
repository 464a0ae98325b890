// Pins: modes, pulls and latches from the port registers, line resolution with external agents, and
// EXTI edges reaching the interrupt controller.
#include <gtest/gtest.h>

#include <vector>

#include "bus.hpp"

using namespace twin;
using namespace twintest;

namespace {

// The index serves twice: as the bit of the port's clock enable in RCC_AHB4ENR and as the argument
// of reg::GPIO that picks the port's register block.
constexpr int kPortD = 3, kPortF = 5;

class Pins : public ::testing::Test {
protected:
    void SetUp() override { setBits(b, reg::RCC_AHB4ENR, (1u << kPortD) | (1u << kPortF)); }
    // Mode and pull of one pin, read-modify-write as a pin set-up does.
    void configure(int port, int pin, uint32_t mode, uint32_t pull, bool openDrain = false) {
        // Pull and output type go in before the mode, so a pin that turns into an output already
        // has its final electrical set-up. Pull and mode take two bits a pin, the type one: for
        // pin 6 the mask is 3 << 12, and mode 1 writes 0x1000.
        const uintptr_t base = reg::GPIO(port);
        wr(b, base + 0x0C, (rd(b, base + 0x0C) & ~(3u << (2 * pin))) | (pull << (2 * pin)));
        wr(b, base + 0x04, (rd(b, base + 0x04) & ~(1u << pin)) | (uint32_t(openDrain) << pin));
        wr(b, base + 0x00, (rd(b, base + 0x00) & ~(3u << (2 * pin))) | (mode << (2 * pin)));
    }
    bool idr(int port, int pin) { return rd(b, reg::GPIO(port) + 0x10) >> pin & 1; }
    Board b;
};

} // namespace

// The low half of BSRR sets latches and the high half resets them, so pin 6 is set by bit 6 and
// reset by bit 22. The latch is stored while the pin is still analog and drives nothing; switching
// to output puts it on the line with no further BSRR write.
TEST_F(Pins, LatchSetBeforeTheModeAppearsWhenThePinBecomesAnOutput) {
    Pin& p = b.gpio().pin(Port::F, 6);
    wr(b, reg::GPIO(kPortF) + 0x18, 1u << 6); // BSRR set
    EXPECT_TRUE(p.latch());
    EXPECT_EQ(p.mode(), PinMode::Analog);
    EXPECT_FALSE(p.mcuDrives());
    configure(kPortF, 6, 1, 0);
    EXPECT_TRUE(p.level());
    wr(b, reg::GPIO(kPortF) + 0x18, (1u << 22) | (1u << 6)); // set and reset together: set wins
    EXPECT_TRUE(p.level());
    wr(b, reg::GPIO(kPortF) + 0x18, 1u << 22);
    EXPECT_FALSE(p.level());
    EXPECT_FALSE(idr(kPortF, 6));
    EXPECT_EQ(rd(b, reg::GPIO(kPortF) + 0x18), 0u); // BSRR reads zero
}

TEST_F(Pins, LineResolution) {
    struct Case {
        const char* what;
        uint32_t mode; // 0 input, 1 output
        bool openDrain, latch;
        uint32_t pull;  // 0 none, 1 up, 2 down
        Drive agent;
        bool level, contended;
    };
    // A pull is weak: against a strong driver it loses without counting as contention, as in
    // push-pull low with an agent's pull-up. Push-pull high against an agent's low is a
    // contention, and the line reads low. An open-drain output with its latch at 1 lets go of the
    // line, so the pull or the agent decides.
    const Case cases[] = {
        {"input, pull-up, released", 0, false, false, 1, Drive::Released, true, false},
        {"input, pull-down, released", 0, false, false, 2, Drive::Released, false, false},
        {"input, pull-up, agent low", 0, false, false, 1, Drive::Low, false, false},
        {"input, no pull, external pull-up", 0, false, false, 0, Drive::PullUp, true, false},
        {"push-pull high against agent low", 1, false, true, 1, Drive::Low, false, true},
        {"push-pull low, agent pull-up", 1, false, false, 1, Drive::PullUp, false, false},
        {"open drain released, pull-up", 1, true, true, 1, Drive::Released, true, false},
        {"open drain released, agent low", 1, true, true, 1, Drive::Low, false, false},
        {"open drain low", 1, true, false, 1, Drive::Released, false, false},
        {"input, no pull, agent high", 0, false, false, 0, Drive::High, true, false},
    };
    for (const Case& c : cases) {
        // A new board for each case, since an undriven line keeps its last level and a latch its
        // last value.
        Board fresh;
        setBits(fresh, reg::RCC_AHB4ENR, 1u << kPortF);
        Pin& p = fresh.gpio().pin(Port::F, 8);
        const int agent = p.attach("device");
        wr(fresh, reg::GPIO(kPortF) + 0x18, c.latch ? 1u << 8 : 1u << 24);
        const uintptr_t base = reg::GPIO(kPortF);
        // Pin 8's two-bit pull and mode fields start at bit 16. These are plain writes of the
        // whole register, so the fields of the port's other pins become zero.
        wr(fresh, base + 0x0C, c.pull << 16);
        wr(fresh, base + 0x04, uint32_t(c.openDrain) << 8);
        wr(fresh, base + 0x00, c.mode << 16);
        p.drive(agent, c.agent);
        EXPECT_EQ(p.level(), c.level) << c.what;
        EXPECT_EQ(p.contended(), c.contended) << c.what;
        EXPECT_EQ(bool(rd(fresh, base + 0x10) >> 8 & 1), c.level) << c.what;
    }
}

// A stuck line (fault injection) reads its stuck level whatever drives it; a strong driver against it
// is a contention; unstuck, the drivers decide again. Every change reaches the listeners and IDR.
TEST_F(Pins, StuckLineWinsOverEveryDriver) {
    struct Case {
        const char* what;
        uint32_t mode; // 0 input, 1 output
        bool latch;
        Drive agent;
        bool stuckHigh;
        bool contended;  // while stuck
        bool levelAfter; // once unstuck
    };
    // An input with its pull-up stuck low is no contention, since the pull is weak; nor is an
    // output that drives the same level the line is stuck at.
    const Case cases[] = {
        {"push-pull high, stuck low", 1, true, Drive::Released, false, true, true},
        {"push-pull low, stuck high", 1, false, Drive::Released, true, true, false},
        {"input pull-up, stuck low", 0, false, Drive::Released, false, false, true},
        {"agent low, stuck high", 0, false, Drive::Low, true, true, false},
        {"push-pull low, stuck low", 1, false, Drive::Released, false, false, false},
    };
    for (const Case& c : cases) {
        Board fresh;
        setBits(fresh, reg::RCC_AHB4ENR, 1u << kPortF);
        Pin& p = fresh.gpio().pin(Port::F, 8);
        std::vector<bool> heard;
        p.listen([&](bool level, Time) { heard.push_back(level); });
        const int agent = p.attach("device");
        const uintptr_t base = reg::GPIO(kPortF);
        wr(fresh, base + 0x18, c.latch ? 1u << 8 : 1u << 24);
        wr(fresh, base + 0x0C, 1u << 16); // pull-up
        wr(fresh, base + 0x00, c.mode << 16);
        p.drive(agent, c.agent);
        const bool before = p.level();
        const uint64_t contentions = p.contentions();
        // Drops the level changes caused by the set-up above, leaving those of stick and unstick
        // to be heard.
        heard.clear();
        p.stick(c.stuckHigh);
        EXPECT_TRUE(p.stuck()) << c.what;
        EXPECT_EQ(p.level(), c.stuckHigh) << c.what;
        EXPECT_EQ(bool(rd(fresh, base + 0x10) >> 8 & 1), c.stuckHigh) << c.what;
        EXPECT_EQ(p.contended(), c.contended) << c.what;
        EXPECT_EQ(p.contentions() - contentions, c.contended ? 1u : 0u) << c.what;
        p.unstick();
        EXPECT_FALSE(p.stuck()) << c.what;
        EXPECT_EQ(p.level(), c.levelAfter) << c.what;
        EXPECT_FALSE(p.contended()) << c.what;
        // Listeners heard the stuck level and the return, each once, only where the level changed.
        std::vector<bool> expected;
        // For push-pull high stuck low the line goes high, low, high, so {false, true} is
        // expected; for push-pull low stuck low it never moves and the list stays empty.
        if (c.stuckHigh != before) expected.push_back(c.stuckHigh);
        if (c.levelAfter != c.stuckHigh) expected.push_back(c.levelAfter);
        EXPECT_EQ(heard, expected) << c.what;
    }
}

TEST_F(Pins, UndrivenLineKeepsItsLastLevel) {
    Pin& p = b.gpio().pin(Port::F, 7);
    const int agent = p.attach("probe");
    configure(kPortF, 7, 0, 0);
    // Tried from both levels, so a fixed default for a floating line could not pass.
    p.drive(agent, Drive::High);
    p.drive(agent, Drive::Released);
    EXPECT_TRUE(p.level());
    p.drive(agent, Drive::Low);
    p.drive(agent, Drive::Released);
    EXPECT_FALSE(p.level());
}

TEST_F(Pins, ListenersSeeEveryChangeOnceInOrder) {
    Pin& scl = b.gpio().pin(Port::F, 7);
    configure(kPortF, 7, 1, 1); // output low (latch 0)
    std::vector<std::pair<bool, Time>> seen;
    scl.listen([&](bool level, Time t) { seen.emplace_back(level, t); });
    const Time t1 = b.now();
    wr(b, reg::GPIO(kPortF) + 0x18, 1u << 7);
    wr(b, reg::GPIO(kPortF) + 0x18, 1u << 7); // no change
    wr(b, reg::GPIO(kPortF) + 0x18, 1u << 23);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].first);
    // The 1 ns of slack lets the first edge carry the same time as t1; the second must be strictly
    // later, so time has to move on between the bus writes.
    EXPECT_GT(seen[0].second, t1 - ns(1));
    EXPECT_FALSE(seen[1].first);
    EXPECT_GT(seen[1].second, seen[0].second);
}

TEST_F(Pins, AgentAnsweringFromAListenerIsResolvedAgain) {
    // A device that pulls the data line low whenever the clock rises (an acknowledge).
    Pin& scl = b.gpio().pin(Port::F, 7);
    Pin& sda = b.gpio().pin(Port::F, 8);
    const int dev = sda.attach("device");
    // Driving sda from inside scl's listener changes one line while another's change is still
    // being reported. The new level must be settled when the bus write returns, because IDR is
    // read right after it.
    scl.listen([&](bool level, Time) { sda.drive(dev, level ? Drive::Low : Drive::Released); });
    configure(kPortF, 8, 0, 1);
    configure(kPortF, 7, 1, 1);
    std::vector<bool> sdaSeen;
    sda.listen([&](bool level, Time) { sdaSeen.push_back(level); });
    wr(b, reg::GPIO(kPortF) + 0x18, 1u << 7);
    EXPECT_FALSE(idr(kPortF, 8));
    wr(b, reg::GPIO(kPortF) + 0x18, 1u << 23);
    EXPECT_TRUE(idr(kPortF, 8));
    EXPECT_EQ(sdaSeen, (std::vector<bool>{false, true}));
}

TEST_F(Pins, FallingEdgeOnPD7RaisesTheExtiInterrupt) {
    setBits(b, reg::RCC_APB4ENR, 1u << 1);
    configure(kPortD, 7, 0, 1);
    wr(b, reg::SYSCFG + 0x0C, 3u << 12);      // EXTICR2: line 7 from port D
    setBits(b, reg::EXTI + 0x04, 1u << 7);    // falling edge
    Pin& intPin = b.gpio().pin(Port::D, 7);
    const int dev = intPin.attach("touch");

    intPin.drive(dev, Drive::Low); // masked: nothing latched
    EXPECT_EQ(rd(b, reg::EXTI + 0x88), 0u);
    // Back to high through the pull-up, so that the next Low is a new falling edge.
    intPin.drive(dev, Drive::Released);

    setBits(b, reg::EXTI + 0x80, 1u << 7);    // unmask
    intPin.drive(dev, Drive::Low);
    EXPECT_EQ(rd(b, reg::EXTI + 0x88), 1u << 7);
    EXPECT_TRUE(b.nvic().line(irq::kExti9_5));
    EXPECT_TRUE(b.nvic().pending(irq::kExti9_5));
    intPin.drive(dev, Drive::Released); // rising edge: not selected
    wr(b, reg::EXTI + 0x88, 1u << 7);   // clear
    // The request to the controller follows the EXTI pending bit: writing 1 to the bit clears it,
    // and the request drops with it.
    EXPECT_FALSE(b.nvic().line(irq::kExti9_5));

    // Another port's pin 7 does not reach line 7.
    Pin& other = b.gpio().pin(Port::F, 7);
    configure(kPortF, 7, 0, 1);
    other.drive(other.attach("x"), Drive::Low);
    EXPECT_EQ(rd(b, reg::EXTI + 0x88), 0u);
}
