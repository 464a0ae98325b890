// Exception entry: enable bits, PRIMASK, priorities with grouping, nesting, level lines, SysTick.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bus.hpp"

using namespace twin;
using namespace twintest;

namespace {

std::vector<std::string> g_log;
std::array<std::function<void()>, 166> g_inside;

template <int N>
void handler() {
    g_log.push_back("+" + std::to_string(N));
    if (g_inside[N]) g_inside[N]();
    g_log.push_back("-" + std::to_string(N));
}

template <size_t... I>
constexpr std::array<Handler, sizeof...(I)> makeTable(std::index_sequence<I...>) {
    return {&handler<int(I)>...};
}
const auto kTable = makeTable(std::make_index_sequence<166>());

constexpr int kExc(int irqn) { return 16 + irqn; }

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        for (auto& f : g_inside) f = nullptr;
        board.core().setVectorTable(kTable.data(), kTable.size());
        wr(board, reg::SCB_AIRCR, 0x05FA0000u | (3u << 8)); // 4 bits of pre-emption priority
    }
    void priority(int irqn, uint32_t p) {
        const uintptr_t a = reg::NVIC_IPR + uintptr_t(irqn / 4) * 4;
        const uint32_t shift = uint32_t(irqn % 4) * 8;
        wr(board, a, (rd(board, a) & ~(0xFFu << shift)) | ((p << 4) << shift));
    }
    void enable(int irqn) { wr(board, reg::NVIC_ISER + uintptr_t(irqn / 32) * 4, 1u << (irqn % 32)); }
    void disable(int irqn) { wr(board, reg::NVIC_ICER + uintptr_t(irqn / 32) * 4, 1u << (irqn % 32)); }

    Board board;
};

} // namespace

TEST_F(CoreTest, PendingInterruptIsTakenOnlyWhenEnabled) {
    board.nvic().pulse(irq::kDma2d);
    board.waitHint();
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(board.nvic().pending(irq::kDma2d));
    enable(irq::kDma2d); // taken right after the enabling write
    EXPECT_EQ(g_log, (std::vector<std::string>{"+106", "-106"}));
    EXPECT_FALSE(board.nvic().pending(irq::kDma2d));
    EXPECT_EQ(board.nvic().entries(irq::kDma2d), 1u);
    disable(irq::kDma2d);
    board.nvic().pulse(irq::kDma2d);
    board.waitHint();
    EXPECT_EQ(g_log.size(), 2u);
}

TEST_F(CoreTest, PrimaskHoldsInterruptsUntilCleared) {
    enable(irq::kLtdc);
    board.core().setPrimask(1);
    board.nvic().pulse(irq::kLtdc);
    for (int i = 0; i < 10; ++i) board.waitHint();
    rd(board, reg::RCC_CR);
    EXPECT_TRUE(g_log.empty());
    board.core().setPrimask(0); // taken at once, as after CPSIE
    EXPECT_EQ(g_log, (std::vector<std::string>{"+104", "-104"}));
}

TEST_F(CoreTest, MoreUrgentInterruptPreemptsAndEqualOrLowerWaits) {
    priority(irq::kLtdc, 9);
    priority(irq::kDma2d, 9);
    priority(irq::kExti9_5, 6);
    priority(irq::kFmc, 12);
    for (int n : {irq::kLtdc, irq::kDma2d, irq::kExti9_5, irq::kFmc}) enable(n);
    g_inside[kExc(irq::kLtdc)] = [&] {
        board.nvic().pulse(irq::kDma2d);   // same priority: waits
        board.nvic().pulse(irq::kFmc);     // lower: waits
        board.waitHint();
        board.nvic().pulse(irq::kExti9_5); // higher: pre-empts at the next access
        rd(board, reg::RCC_CR);
        EXPECT_EQ(board.core().nesting(), 1);
    };
    board.nvic().pulse(irq::kLtdc);
    board.waitHint();
    EXPECT_EQ(g_log, (std::vector<std::string>{"+104", "+39", "-39", "-104", "+106", "-106", "+64", "-64"}));
    EXPECT_EQ(board.core().nesting(), 0);
}

TEST_F(CoreTest, SimultaneousRequestsGoByPriorityThenByNumber) {
    priority(irq::kDma2d, 2);
    priority(irq::kLtdc, 2);
    priority(irq::kFmc, 5);
    priority(irq::kExti0, 1);
    board.core().setPrimask(1);
    for (int n : {irq::kFmc, irq::kDma2d, irq::kLtdc, irq::kExti0}) {
        enable(n);
        board.nvic().pulse(n);
    }
    board.core().setPrimask(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"+22", "-22", "+104", "-104", "+106", "-106", "+64", "-64"}));
}

TEST_F(CoreTest, SubPriorityOrdersButDoesNotPreempt) {
    // PRIGROUP 5: priority bits [7:6] are the group, [5:4] the sub-priority.
    wr(board, reg::SCB_AIRCR, 0x05FA0000u | (5u << 8));
    priority(irq::kLtdc, 0b0110);  // group 1, sub 2
    priority(irq::kDma2d, 0b0101); // group 1, sub 1
    enable(irq::kLtdc);
    enable(irq::kDma2d);
    g_inside[kExc(irq::kLtdc)] = [&] {
        board.nvic().pulse(irq::kDma2d);
        rd(board, reg::RCC_CR);
    };
    board.nvic().pulse(irq::kLtdc);
    board.waitHint();
    EXPECT_EQ(g_log, (std::vector<std::string>{"+104", "-104", "+106", "-106"}));
}

TEST_F(CoreTest, AssertedLevelLinePendsAgainAfterItsHandler) {
    enable(irq::kDma2d);
    int calls = 0;
    g_inside[kExc(irq::kDma2d)] = [&] {
        if (++calls == 3) board.nvic().setLine(irq::kDma2d, false); // the handler clears the source
    };
    board.nvic().setLine(irq::kDma2d, true);
    board.waitHint();
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(board.nvic().pending(irq::kDma2d));
}

TEST_F(CoreTest, NvicRegistersReadBackWhatTheCoreHolds) {
    priority(irq::kLtdc, 9);
    enable(irq::kLtdc);
    board.core().setPrimask(1);
    wr(board, reg::NVIC_ISPR + 8, 1u << (irq::kLtdc - 64));
    EXPECT_EQ(rd(board, reg::NVIC_ISER + 8), 1u << (irq::kLtdc - 64));
    EXPECT_EQ(rd(board, reg::NVIC_ISPR + 8), 1u << (irq::kLtdc - 64));
    EXPECT_EQ(rd(board, reg::NVIC_IPR + 88), 0x90u); // 4 implemented bits, low bits read zero
    EXPECT_EQ(board.nvic().priority(irq::kLtdc), 0x90);
    EXPECT_EQ((rd(board, reg::SCB_ICSR) >> 12) & 0x1FF, uint32_t(kExc(irq::kLtdc))); // VECTPENDING
    wr(board, reg::SCB_AIRCR, 0x00000700); // no key: ignored
    EXPECT_EQ((rd(board, reg::SCB_AIRCR) >> 8) & 7, 3u);
}

// The fault status registers hold what the processor recorded (an address only with its valid bit) and
// lose only the bits written as ones; DHCSR follows the debugger's state, not software's writes.
TEST_F(CoreTest, FaultAndDebugRegistersHoldWhatTheProcessorRecorded) {
    constexpr uintptr_t CFSR = 0xE000ED28, HFSR = 0xE000ED2C, DFSR = 0xE000ED30, MMFAR = 0xE000ED34,
                        BFAR = 0xE000ED38, AFSR = 0xE000ED3C, DHCSR = 0xE000EDF0;
    board.core().recordFault(0x00008200, 1u << 30, 0x60000000); // PRECISERR, BFARVALID
    board.core().recordFault(0x01000000, 1u << 30, 0x1234);     // UNALIGNED: no address register
    EXPECT_EQ(rd(board, CFSR), 0x01008200u);
    EXPECT_EQ(rd(board, HFSR), 0x40000000u);
    EXPECT_EQ(rd(board, BFAR), 0x60000000u);
    EXPECT_EQ(rd(board, MMFAR), 0u);
    EXPECT_EQ(rd(board, AFSR), 0u);
    wr(board, CFSR, 0x00000200);
    EXPECT_EQ(rd(board, CFSR), 0x01008000u);
    wr(board, HFSR, 0);
    EXPECT_EQ(rd(board, HFSR), 0x40000000u);
    wr(board, HFSR, 0x40000000);
    EXPECT_EQ(rd(board, HFSR), 0u);
    board.core().recordDebugEvent(0x2); // BKPT
    EXPECT_EQ(rd(board, DFSR), 0x2u);
    wr(board, DFSR, 0x2);
    EXPECT_EQ(rd(board, DFSR), 0u);
    EXPECT_EQ(rd(board, DHCSR), 0x00010000u); // S_REGRDY alone: no debugger
    board.core().setDebugState(true, true);
    EXPECT_EQ(rd(board, DHCSR), 0x00030003u); // C_DEBUGEN, C_HALT, S_REGRDY, S_HALT
    board.core().setDebugState(true, false);
    wr(board, DHCSR, 0xA05F0003);
    EXPECT_EQ(rd(board, DHCSR), 0x00010001u);
}

TEST_F(CoreTest, PriorityBytesWrittenDirectlyInMemoryCount) {
    // Byte-wise priority stores (the core's registers are byte-accessible) land in the same place.
    auto* ipr = reinterpret_cast<volatile uint8_t*>(reg::NVIC_IPR);
    ipr[irq::kDma2d] = 0x3F;
    EXPECT_EQ(board.nvic().priority(irq::kDma2d), 0x30);
}

TEST_F(CoreTest, SysTickInterruptsAtItsReloadRateAndCountsDown) {
    // Reset clock: HSI 64 MHz. 64000 cycles of the processor clock = 1 ms.
    wr(board, reg::SCB_SHPR3, 0u << 24);
    wr(board, reg::SYST_RVR, 63999);
    wr(board, reg::SYST_CVR, 0);
    wr(board, reg::SYST_CSR, 7);
    const Time start = board.now();
    board.idleUntil(start + us(10'500));
    EXPECT_EQ(board.core().exceptionEntries(kSysTick), 10u);
    const uint32_t v1 = rd(board, reg::SYST_CVR);
    board.idleUntil(board.now() + us(100));
    const uint32_t v2 = rd(board, reg::SYST_CVR);
    EXPECT_NEAR(double(v1) - double(v2), 6400.0, 5.0);
    EXPECT_TRUE(rd(board, reg::SYST_CSR) & (1u << 16));  // COUNTFLAG, cleared by the read
    EXPECT_FALSE(rd(board, reg::SYST_CSR) & (1u << 16));
    wr(board, reg::SYST_CSR, 0);
    board.idleUntil(board.now() + ms(5));
    EXPECT_EQ(board.core().exceptionEntries(kSysTick), 10u);
}

TEST_F(CoreTest, SysTickFollowsACoreClockChange) {
    wr(board, reg::SYST_RVR, 63999);
    wr(board, reg::SYST_CVR, 0);
    wr(board, reg::SYST_CSR, 7);
    programClockTree(board); // 64 MHz -> 400 MHz: the same reload now lasts 160 us
    const uint64_t before = board.core().exceptionEntries(kSysTick);
    board.idleUntil(board.now() + us(1600));
    EXPECT_NEAR(double(board.core().exceptionEntries(kSysTick) - before), 10.0, 1.0);
}

TEST_F(CoreTest, SpinningWaitJumpsToTheNextEvent) {
    bool fired = false;
    const Time due = board.now() + ms(3);
    board.clock().at(due, [&] { fired = true; });
    uint64_t hints = 0;
    while (!fired) {
        board.waitHint();
        ++hints;
    }
    EXPECT_EQ(board.now(), due);
    EXPECT_LE(hints, 2u * board.config().spinHints);
    EXPECT_GE(board.counters().jumps, 1u);
}

TEST_F(CoreTest, CountedWaitShorterThanTheSpinLimitTakesItsTrueTime) {
    board.clock().after(ms(1), [] {});
    const Time start = board.now();
    for (int i = 0; i < 1000; ++i) board.waitHint(); // 5 us of busy loop
    EXPECT_EQ(board.now() - start, 1000 * board.config().waitHintCost);
}

// Once recognised, a wait costs one hint per event it sleeps through, not another spin limit each.
TEST_F(CoreTest, RecognisedWaitJumpsAtEveryHintUntilARegisterAccess) {
    std::vector<Time> due;
    for (int i = 1; i <= 20; ++i) due.push_back(board.now() + us(100) * Time(i));
    int fired = 0;
    for (Time t : due) board.clock().at(t, [&] { ++fired; });
    uint64_t hints = 0;
    while (fired < 20) {
        board.waitHint();
        ++hints;
    }
    EXPECT_EQ(board.now(), due.back());
    EXPECT_EQ(hints, board.config().spinHints + 19u);
    // A register access ends the wait: the next hints cost their own time again.
    board.clock().after(ms(1), [] {});
    rd(board, reg::RCC_CFGR);
    const Time start = board.now();
    board.waitHint();
    EXPECT_EQ(board.now() - start, board.config().waitHintCost);
}

// A counted loop takes its stated time in one step; events on the way run at their own time and an
// interrupt taken meanwhile adds its handler's time, as the loop stands still while it runs.
TEST_F(CoreTest, CountedLoopTakesItsTimeAndLetsInterruptsIn) {
    priority(irq::kLtdc, 5);
    enable(irq::kLtdc);
    Time ranAt = 0;
    const Time start = board.now();
    board.clock().at(start + us(3), [&] {
        ranAt = board.now();
        board.nvic().pulse(irq::kLtdc);
    });
    g_inside[kExc(irq::kLtdc)] = [&] {
        for (int i = 0; i < 10; ++i) rd(board, reg::RCC_CFGR); // 100 ns in the handler
    };
    const uint64_t hints = board.counters().waitHints;
    board.waitFor(us(10));
    EXPECT_EQ(ranAt, start + us(3));
    EXPECT_EQ(g_log, (std::vector<std::string>{"+" + std::to_string(kExc(irq::kLtdc)), "-" + std::to_string(kExc(irq::kLtdc))}));
    EXPECT_EQ(board.now() - start, us(10) + 10 * board.config().accessCost);
    EXPECT_EQ(board.counters().waitHints, hints);
    EXPECT_EQ(board.counters().timedWaits, 1u);
}

// Polls as the firmware writes them, run on a board that skips and on one that does not: the skip is
// only an optimisation, so the loop ends at the same time (a skipped pass is one the loop does not see
// run: a wait marked by hints must not count its passes, which is what a counted loop without hints is for).
struct PollCase {
    const char* what;
    uintptr_t address;
    bool hint;      // a wait hint each pass (the firmware's mark of a wait)
    uint32_t limit; // passes after which the loop gives up (0: none)
    bool skipped;   // whether the board may skip passes
};

struct PollEnd {
    Time at;
    uint64_t passes;
    uint64_t reads;
};

PollEnd runPoll(Board& b, const PollCase& c, Time due) {
    bool fired = false;
    b.clock().at(due, [&] { fired = true; });
    // Events past the end keep the board from stopping when nothing else is scheduled.
    b.clock().at(due + ms(50), [] {});
    const uint64_t reads = b.counters().reads;
    uint64_t passes = 0;
    const uint32_t first = rd(b, c.address);
    while (!fired && rd(b, c.address) == first) {
        ++passes;
        if (c.limit != 0 && passes >= c.limit) break;
        if (c.hint) b.waitHint();
    }
    return {b.now(), passes, b.counters().reads - reads};
}

TEST_F(CoreTest, PollsAreSkippedOnlyWhereSkippingIsExact) {
    const PollCase cases[] = {
        {"a register that changes on events, polled with a hint", reg::RCC_CFGR, true, 0, true},
        {"the same read counted 251 times, no hint", reg::RCC_CFGR, false, 251, false},
        {"a register that changes with time alone (FMC busy flag)", 0x52004158, true, 0, false},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.what);
        BoardConfig slowConfig;
        slowConfig.skipWaits = false;
        Board slow(slowConfig);
        const PollEnd s = runPoll(slow, c, slow.now() + ms(2));
        Board fast; // the most recent board: the firmware's hooks talk to it
        const PollEnd f = runPoll(fast, c, fast.now() + ms(2));
        EXPECT_EQ(f.at, s.at);
        EXPECT_EQ(s.reads, s.passes + 1);
        EXPECT_EQ(slow.counters().jumps, 0u);
        if (c.skipped) {
            EXPECT_LT(f.reads, 1000u);
            EXPECT_GE(fast.counters().jumps, 1u);
        } else {
            EXPECT_EQ(f.passes, s.passes);
            EXPECT_EQ(f.reads, s.reads);
            EXPECT_EQ(fast.counters().jumps, 0u);
        }
    }
}

// The cycle counter counts only after every step of its start: trace enabled in the debug unit, the
// unit's software lock opened, the counter enabled. A missed step leaves it standing, as on the chip.
TEST_F(CoreTest, CycleCounterCountsOnlyOnceEveryStepIsDone) {
    constexpr uintptr_t kDemcr = 0xE000EDFC, kLar = 0xE0001FB0, kLsr = 0xE0001FB4, kCtrl = 0xE0001000,
                        kCyccnt = 0xE0001004;
    struct Steps {
        bool trace, unlock, enable;
    };
    for (const Steps st : {Steps{true, true, true}, Steps{false, true, true}, Steps{true, false, true},
                           Steps{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << st.trace << st.unlock << st.enable);
        Board b;
        if (st.trace) wr(b, kDemcr, 1u << 24);
        if (st.unlock) wr(b, kLar, 0xC5ACCE55u);
        EXPECT_EQ(rd(b, kLsr), st.unlock ? 1u : 3u);
        if (st.enable) wr(b, kCtrl, 1);
        const uint32_t before = rd(b, kCyccnt);
        b.idleUntil(b.now() + us(10));
        const uint32_t after = rd(b, kCyccnt);
        // The core runs at 64 MHz from reset: 10 us and one access are 640.64 cycles.
        if (st.trace && st.unlock && st.enable) EXPECT_NEAR(double(after - before), 640.64, 0.64);
        else EXPECT_EQ(after, before);
    }
}

// The cycle-counter delay ends on the same read with and without skipping, also when an interrupt
// comes during it.
TEST_F(CoreTest, CycleWaitEndsOnTheSameReadWithAndWithoutSkipping) {
    Time end[2];
    uint64_t entries[2];
    for (const bool skip : {false, true}) {
        BoardConfig config;
        config.skipWaits = skip;
        Board b(config);
        b.core().setVectorTable(kTable.data(), kTable.size());
        wr(b, 0xE000EDFC, 1u << 24);
        wr(b, 0xE0001FB0, 0xC5ACCE55u);
        wr(b, 0xE0001000, 1);
        wr(b, reg::NVIC_ISER + uintptr_t(irq::kLtdc / 32) * 4, 1u << (irq::kLtdc % 32));
        b.clock().at(b.now() + us(3) + ns(3), [&b] { b.nvic().pulse(irq::kLtdc); });
        b.clock().at(b.now() + ms(1), [] {});
        const uint32_t start = rd(b, 0xE0001004);
        b.waitCycles(start, 64 * 7); // 7 us at 64 MHz
        end[skip] = b.now();
        entries[skip] = b.core().exceptionEntries(kExc(irq::kLtdc));
        EXPECT_GE(rd(b, 0xE0001004) - start, 64u * 7);
    }
    EXPECT_EQ(end[0], end[1]);
    EXPECT_EQ(entries[0], 1u);
    EXPECT_EQ(entries[1], 1u);
}

// The skip places the wait's end from the counter's rate: the same read ends it as without skipping,
// for counters of other rates than the core's (the pass then covers a fraction of cycles), across the
// counter's wrap, for the shortest waits and one just past an event's time.
TEST_F(CoreTest, CycleWaitEndsOnTheSameReadAtAnyRateAndAcrossTheWrap) {
    struct Case {
        double scale;
        uint32_t counterAt, cycles;
        Time event; // a later event that bounds the skip (0: none before the wait's end)
    };
    const Case cases[] = {
        {1.0, 0, 1, 0},          {1.0, 0, 2, 0},           {1.0, 0, 64 * 100, 0},
        {1.0, 0xFFFFFF00u, 640, 0}, {0.37, 0, 6400, 0},    {1.7, 0xFFFFFFF0u, 64 * 300, 0},
        {3.0, 0, 64 * 1000 + 3, us(500) + ns(7)}, {1.0, 0, 64 * 1000, us(1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.counterAt << " " << c.cycles);
        Time end[2];
        uint32_t read[2];
        for (const bool skip : {false, true}) {
            BoardConfig config;
            config.skipWaits = skip;
            config.cycleCounterScale = c.scale;
            Board b(config);
            wr(b, 0xE000EDFC, 1u << 24);
            wr(b, 0xE0001FB0, 0xC5ACCE55u);
            wr(b, 0xE0001000, 1);
            wr(b, 0xE0001004, c.counterAt);
            if (c.event != 0) b.clock().at(b.now() + c.event, [] {});
            b.clock().at(b.now() + ms(100), [] {});
            const uint32_t start = rd(b, 0xE0001004);
            b.waitCycles(start, c.cycles);
            end[skip] = b.now();
            read[skip] = rd(b, 0xE0001004) - start;
        }
        EXPECT_EQ(end[0], end[1]);
        EXPECT_EQ(read[0], read[1]);
        EXPECT_GE(read[1], c.cycles);
    }
}

// A spin with no register access meets the event after the same hint with and without skipping.
TEST_F(CoreTest, SkippedSpinEndsOnTheSameHint) {
    for (const Time due : {us(3) + ns(1), us(3) + ns(5), ms(1) + ns(7)}) {
        SCOPED_TRACE(due);
        Time end[2];
        for (const bool skip : {false, true}) {
            BoardConfig config;
            config.skipWaits = skip;
            Board b(config);
            bool fired = false;
            b.clock().at(b.now() + due, [&] { fired = true; });
            while (!fired) b.waitHint();
            end[skip] = b.now();
        }
        EXPECT_EQ(end[0], end[1]);
    }
}

TEST_F(CoreTest, StopRunsCallbacksAndLeavesThroughTheHandler) {
    struct Stopped {
        int code;
    };
    std::vector<std::string> order;
    board.onStop([&] { order.push_back("flush"); });
    board.setStopHandler([&](int code) {
        order.push_back("exit " + std::to_string(code));
        throw Stopped{code};
    });
    board.stopAt(ms(7), 9);
    try {
        for (;;) board.waitHint();
    } catch (const Stopped& s) {
        EXPECT_EQ(s.code, 9);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"flush", "exit 9"}));
    EXPECT_EQ(board.now(), ms(7));
}

TEST_F(CoreTest, MissingHandlerStopsTheRun) {
    struct Stopped {
        int code;
    };
    board.core().setVectorTable(kTable.data(), 16); // no IRQ entries
    board.setStopHandler([](int code) { throw Stopped{code}; });
    enable(irq::kLtdc);
    board.nvic().pulse(irq::kLtdc);
    try {
        board.waitHint();
        FAIL() << "no stop";
    } catch (const Stopped& s) {
        EXPECT_EQ(s.code, 5);
    }
}
