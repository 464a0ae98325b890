// The board's timers (TIM2, SysTick, the cycle counter) at the edges of what their registers and the
// clock tree allow, and a model that keeps the clock from advancing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bus.hpp"

using namespace twin;
using namespace twintest;

namespace {

struct Stopped {
    int code;
    std::string fault;
};

constexpr uintptr_t TIM2_CR1 = reg::TIM2 + 0x00, TIM2_EGR = reg::TIM2 + 0x14, TIM2_CNT = reg::TIM2 + 0x24,
                    TIM2_PSC = reg::TIM2 + 0x28, TIM2_ARR = reg::TIM2 + 0x2C, TIM2_CCR4 = reg::TIM2 + 0x40;
constexpr uintptr_t DEMCR = 0xE000EDFC, DWT_CTRL = 0xE0001000, DWT_CYCCNT = 0xE0001004, DWT_LAR = 0xE0001FB0;

// A clock divider setting of the reset clock tree (HSI 64 MHz): core, AHB and APB1 prescalers and the
// timers' own prescaler mode.
struct Dividers {
    uint32_t d1cpre, hpre, ppre1;
    bool timpre;
};

struct TimerCase {
    const char* name;
    uint32_t psc, arr, cnt;
    bool arpe;
    uint32_t sysTickReload;
    bool sysTickCore; // CLKSOURCE: the core clock (else HCLK / 8)
};

} // namespace

// Every timer register at its extremes under every clock divider at its extremes: the twin's time keeps
// advancing (a deadline past the clock's end is never, not a wrapped one in the past), the registers keep
// the chip's widths (TIM2's prescaler and SysTick's reload 16 and 24 bits) and the counters stay in range.
TEST(Timers, RegistersAtTheirExtremesUnderEveryDividerLetTimeAdvance) {
    std::vector<Dividers> dividers;
    for (uint32_t d1cpre : {0u, 0xFu})      // core /1, /512
        for (uint32_t hpre : {0u, 0xFu})    // AHB /1, /512
            for (uint32_t ppre1 : {0u, 7u}) // APB1 /1, /16
                for (bool timpre : {false, true}) dividers.push_back({d1cpre, hpre, ppre1, timpre});
    const TimerCase cases[] = {
        {"fastest", 0, 0, 0, false, 1, true},
        {"prescaler and auto-reload at their maximum", 0xFFFF, 0xFFFFFFFF, 0, false, 0xFFFFFF, false},
        {"the same, preloaded", 0xFFFF, 0xFFFFFFFF, 0, true, 0xFFFFFF, true},
        {"prescaler written past its 16 bits", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false, 0xFFFFFFFF, false},
        {"counter above a zero auto-reload", 0xFFFF, 0, 0xFFFFFFFF, true, 0, true},
        {"counter at the top of a full range", 0, 0xFFFFFFFF, 0xFFFFFFFF, false, 0, false},
    };
    for (const Dividers& d : dividers)
        for (const TimerCase& c : cases) {
            char what[160];
            std::snprintf(what, sizeof what, "%s, D1CPRE %u HPRE %u PPRE1 %u TIMPRE %d", c.name, d.d1cpre, d.hpre, d.ppre1,
                          int(d.timpre));
            SCOPED_TRACE(what);
            Board b;
            b.setStopHandler([&b](int code) { throw Stopped{code, b.twinFault()}; });
            try {
                wr(b, reg::RCC_D1CFGR, (d.d1cpre << 8) | d.hpre);
                wr(b, reg::RCC_D2CFGR, d.ppre1 << 4);
                wr(b, reg::RCC_CFGR, d.timpre ? 1u << 15 : 0u);
                setBits(b, reg::RCC_APB1LENR, 1u << 0); // TIM2
                wr(b, TIM2_CR1, c.arpe ? 1u << 7 : 0u);
                wr(b, TIM2_PSC, c.psc);
                wr(b, TIM2_ARR, c.arr);
                wr(b, TIM2_EGR, 1);                     // UG: prescaler and auto-reload active
                wr(b, TIM2_CNT, c.cnt);
                wr(b, TIM2_CCR4, c.arr);
                setBits(b, TIM2_CR1, 1);                // CEN
                wr(b, reg::SYST_RVR, c.sysTickReload);
                wr(b, reg::SYST_CVR, 0);
                wr(b, reg::SYST_CSR, 1u | (c.sysTickCore ? 1u << 2 : 0u));
                setBits(b, DEMCR, 1u << 24);            // trace on
                wr(b, DWT_LAR, 0xC5ACCE55);
                wr(b, DWT_CYCCNT, 0xFFFFFFFF);
                wr(b, DWT_CTRL, 1);
                const Time end = b.now() + us(300);
                b.idleUntil(end);
                EXPECT_EQ(b.now(), end);
                EXPECT_EQ(rd(b, TIM2_PSC), c.psc & 0xFFFF);
                EXPECT_LE(rd(b, TIM2_CNT), c.arr);
                EXPECT_EQ(rd(b, reg::SYST_RVR), c.sysTickReload & 0xFFFFFF);
                EXPECT_LE(rd(b, reg::SYST_CVR), c.sysTickReload & 0xFFFFFF);
                // The counters count on: another stretch moves them unless their clock is too slow to tick.
                const uint32_t dwt = rd(b, DWT_CYCCNT);
                b.idleUntil(b.now() + us(300));
                EXPECT_NE(rd(b, DWT_CYCCNT), dwt);
            } catch (const Stopped& s) {
                ADD_FAILURE() << "the run stopped with status " << s.code << ": " << s.fault;
            }
        }
}

namespace {

// A model that answers a write by scheduling itself at the same instant, again and again.
class Runaway final : public Device {
public:
    explicit Runaway(Board& board) : Device("runaway", 0x40007000, 0x400), board_(board) {}
    void write(uint32_t, uint32_t) override { again(); }

private:
    void again() { board_.clock().at(board_.now(), [this] { again(); }, "the runaway model"); }
    Board& board_;
};

} // namespace

// A model whose events keep coming at one instant ends the run as a twin fault that names it, with a
// status of its own, after the stop callbacks (which write the results) have run.
TEST(Timers, AModelThatStallsTimeEndsTheRunNamingIt) {
    Board b;
    b.add(std::make_unique<Runaway>(b));
    bool flushed = false;
    b.onStop([&] { flushed = !b.twinFault().empty(); });
    b.setStopHandler([&b](int code) { throw Stopped{code, b.twinFault()}; });
    try {
        wr(b, 0x40007010, 1); // the write that starts it
        b.idleUntil(b.now() + us(1));
        FAIL() << "no stop";
    } catch (const Stopped& s) {
        EXPECT_EQ(s.code, Board::kTwinFaultStatus);
        EXPECT_NE(s.fault.find("the runaway model: more than 1000000 events at 0.000"), std::string::npos) << s.fault;
        EXPECT_NE(s.fault.find("virtual time cannot advance"), std::string::npos) << s.fault;
    }
    EXPECT_TRUE(flushed);
}
