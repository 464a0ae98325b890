#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "twin/clock.hpp"

using namespace twin;

TEST(Clock, RunsEventsInTimeOrderAndTiesInSchedulingOrder) {
    Clock c;
    std::string log;
    c.at(ns(30), [&] { log += "c"; });
    c.at(ns(10), [&] { log += "a"; });
    c.at(ns(30), [&] { log += "d"; });
    c.at(ns(20), [&] { log += "b"; });
    c.advanceTo(ns(25));
    EXPECT_EQ(log, "ab");
    EXPECT_EQ(c.now(), ns(25));
    c.advanceTo(ns(30));
    EXPECT_EQ(log, "abcd");
    EXPECT_EQ(c.nextEventTime(), kNever);
}

TEST(Clock, EachEventSeesItsOwnTimeAndMayScheduleMore) {
    Clock c;
    std::vector<Time> seen;
    std::function<void()> tick = [&] {
        seen.push_back(c.now());
        if (seen.size() < 4) c.after(ns(7), tick);
    };
    c.at(ns(5), tick);
    c.advanceTo(us(1));
    EXPECT_EQ(seen, (std::vector<Time>{ns(5), ns(12), ns(19), ns(26)}));
    EXPECT_EQ(c.now(), us(1));
}

TEST(Clock, CancelledEventsDoNotRunAndPastTimesRunAtOnce) {
    Clock c;
    int runs = 0;
    c.advanceTo(ns(100));
    const EventId a = c.at(ns(200), [&] { runs += 1; });
    const EventId late = c.at(ns(50), [&] { runs += 10; }); // in the past: due now
    EXPECT_TRUE(c.cancel(a));
    EXPECT_FALSE(c.cancel(a));
    EXPECT_FALSE(c.cancel(kNoEvent));
    EXPECT_EQ(c.nextEventTime(), ns(100));
    c.runDue();
    EXPECT_EQ(runs, 10);
    EXPECT_FALSE(c.pending(late));
    c.advanceTo(ns(300));
    EXPECT_EQ(runs, 10);
    EXPECT_EQ(c.now(), ns(300));
}

TEST(Clock, TimeNeverGoesBackwards) {
    Clock c;
    c.advanceTo(ns(10));
    c.advanceTo(ns(5));
    EXPECT_EQ(c.now(), ns(10));
}

// The conversions round as the library does (nearest, halves up; floor), over a sweep of counts and
// clocks that includes exact halves, values past 2^53 and the first cycle counts of every clock.
TEST(Clock, CycleConversionsRoundAsTheLibraryDoes) {
    uint64_t x = 0x9E3779B97F4A7C15u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    auto any = [&next] { // of any size
        const uint64_t v = next();
        return v >> (next() % 64);
    };
    const double clocks[] = {22e6, 64e6, 400e6, 200e6, 3e6, 1e12, 2e12, 4e12, 8e12, 7.3e6, 123456789.0};
    for (const double hz : clocks) {
        for (uint64_t i = 0; i < 20000; ++i) {
            const uint64_t cycles = i < 1000 ? i : any();
            const double t = double(cycles) * 1e12 / hz;
            if (t < 9.2e18) {
                ASSERT_EQ(cyclesToTime(cycles, hz), Time(std::llround(t))) << cycles << " at " << hz;
            }
            const Time time = i < 1000 ? i : any();
            const double c = (double(time) + 0.5) * hz / 1e12;
            if (c < 1.8e19) {
                ASSERT_EQ(timeToCycles(time, hz), uint64_t(std::floor(c))) << time << " at " << hz;
            }
        }
    }
    // Exact halves of a picosecond: 1 cycle at 2 THz is 0.5 ps, 3 cycles 1.5 ps.
    EXPECT_EQ(cyclesToTime(1, 2e12), Time(1));
    EXPECT_EQ(cyclesToTime(3, 2e12), Time(2));
    EXPECT_EQ(cyclesToTime(UINT64_MAX, 1.0), kNever); // past the range of time
}

TEST(Clock, CycleConversionIsExactOverLongSpans) {
    // A 22 MHz clock: a million cycles must land on the same picosecond however they are counted.
    const double hz = 22e6;
    EXPECT_EQ(cyclesToTime(1'000'000, hz), Time(45'454'545'455));
    EXPECT_EQ(timeToCycles(cyclesToTime(1106, hz), hz), 1106u);
    EXPECT_EQ(cyclesToTime(10, 0.0), kNever);
}

// Deadlines near the clock's end saturate to never instead of wrapping into the past; an event at
// never is kept nowhere and never runs, however far time goes.
TEST(Clock, DeadlinesPastTheClocksEndAreNever) {
    const struct {
        Time t, d, sum;
    } sums[] = {
        {0, 0, 0},
        {ns(5), ns(7), ns(12)},
        {kNever - 1, 0, kNever - 1},
        {kNever - 2, 1, kNever - 1}, // the last time that is not never
        {kNever - 1, 1, kNever},
        {kNever - 1, 2, kNever},     // would wrap to 0
        {ms(1), kNever, kNever},
        {kNever, 0, kNever},
    };
    for (const auto& s : sums) EXPECT_EQ(later(s.t, s.d), s.sum) << s.t << " + " << s.d;
    EXPECT_EQ(toTime(1.5), Time(1));
    EXPECT_EQ(toTime(-1.0), Time(0));
    EXPECT_EQ(toTime(1e30), kNever);

    Clock c;
    int runs = 0;
    c.advanceTo(ms(3));
    const EventId never = c.after(kNever - 1, [&] { ++runs; }); // wraps without saturation
    EXPECT_NE(never, kNoEvent);
    EXPECT_FALSE(c.pending(never));
    EXPECT_EQ(c.nextEventTime(), kNever);
    c.at(kNever, [&] { ++runs; });
    c.advanceTo(kNever);
    EXPECT_EQ(runs, 0);
}

// A model that keeps scheduling itself at the same instant: exactly the bound's events at one instant
// run, the one past it is reported with its owner's name instead of running. Events that move time on
// start the count afresh.
TEST(Clock, EventsThatKeepTimeFromAdvancingAreReportedByTheirOwner) {
    struct Stalled {
        std::string owner;
    };
    for (const uint64_t chain : {Clock::kStallEvents, Clock::kStallEvents + 1}) {
        Clock c;
        c.onStall([](const char* owner) { throw Stalled{owner != nullptr ? owner : "?"}; });
        uint64_t runs = 0;
        std::function<void()> again = [&] {
            if (++runs < chain) c.at(c.now(), again, "TIM2");
        };
        c.at(ns(5), again, "TIM2");
        try {
            c.advanceTo(ns(6));
            EXPECT_EQ(chain, Clock::kStallEvents) << "no stall reported";
            EXPECT_EQ(runs, chain);
            EXPECT_EQ(c.now(), ns(6));
        } catch (const Stalled& s) {
            EXPECT_EQ(chain, Clock::kStallEvents + 1) << "a stall reported within the bound";
            EXPECT_EQ(s.owner, "TIM2");
            EXPECT_EQ(runs, Clock::kStallEvents);
            EXPECT_EQ(c.now(), ns(5));
        }
    }
    // One event more than the bound, each a picosecond after the last: time advances, nothing to report.
    Clock c;
    c.onStall([](const char* owner) { throw Stalled{owner != nullptr ? owner : "?"}; });
    uint64_t runs = 0;
    std::function<void()> step = [&] {
        if (++runs < Clock::kStallEvents + 1) c.after(ps(1), step, "LTDC");
    };
    c.at(0, step, "LTDC");
    EXPECT_NO_THROW(c.advanceTo(ns(3000)));
    EXPECT_EQ(runs, Clock::kStallEvents + 1);
}
