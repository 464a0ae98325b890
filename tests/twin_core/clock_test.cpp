#include <gtest/gtest.h>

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

TEST(Clock, CycleConversionIsExactOverLongSpans) {
    // A 22 MHz clock: a million cycles must land on the same picosecond however they are counted.
    const double hz = 22e6;
    EXPECT_EQ(cyclesToTime(1'000'000, hz), Time(45'454'545'455));
    EXPECT_EQ(timeToCycles(cyclesToTime(1106, hz), hz), 1106u);
    EXPECT_EQ(cyclesToTime(10, 0.0), kNever);
}
