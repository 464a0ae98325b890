// The runner's expectations judged from what the models recorded: console text against its time limit,
// latency against its limit, the slider's knob read from a panel picture.
#include <gtest/gtest.h>

#include "expectations.hpp"
#include "ScreenLayout.hpp"

using namespace twin;
using namespace twin::runner;

namespace {

// A console holding `text`, its bytes arriving one microsecond apart from `start`.
Console consoleOf(const std::string& text, Time start) {
    Console c;
    for (size_t i = 0; i < text.size(); ++i) c.put(text[i], start + us(i));
    return c;
}

Expectation consoleExpectation(const std::string& text, Time at, Time until) {
    Expectation e;
    e.kind = Expectation::Console;
    e.text = text;
    e.at = at;
    e.until = until;
    return e;
}

} // namespace

// A console text counts when its last byte arrives by the limit and its first at or after the cursor.
TEST(ExpectationsModel, ConsoleTextWithinItsSpan) {
    // "boot\r\nready\r\n" from 10 ms: "ready" is bytes 6..10, its last byte at 10 ms + 10 us.
    const Console c = consoleOf("boot\r\nready\r\n", ms(10));
    const Time lastByte = ms(10) + us(10);
    struct Case {
        const char* text;
        Time at, until;
        bool met;
    } cases[] = {
        {"ready", 0, lastByte, true},                    // exactly at the limit
        {"ready", 0, lastByte - 1, false},               // a picosecond short
        {"ready", ms(10) + us(6), lastByte, true},       // its first byte exactly at the cursor
        {"ready", ms(10) + us(6) + 1, kNever, false},    // began before the cursor
        {"boot", ms(11), kNever, false},                 // wholly before the cursor
        {"ready", ms(5), kNever, true},                  // without `within`: by the run's end
        {"steady", 0, kNever, false},                    // never sent
        {"ready\r\nX", 0, kNever, false},                // longer than what came
    };
    for (const Case& k : cases) {
        const std::string why = consoleVerdict(c, consoleExpectation(k.text, k.at, k.until), ms(20));
        EXPECT_EQ(why.empty(), k.met) << k.text << " from " << k.at << ": " << why;
    }
    // A text that came late says when.
    EXPECT_NE(consoleVerdict(c, consoleExpectation("ready", 0, ms(10)), ms(20)).find("came at 10.010 ms"), std::string::npos);
    EXPECT_NE(consoleVerdict(Console{}, consoleExpectation("ready", 0, kNever), ms(20)).find("not on the console"),
              std::string::npos);
}

// A latency exactly at its limit is met, a picosecond over is not; limits print exactly.
TEST(ExpectationsModel, LatencyLimitAndExactTimes) {
    EXPECT_TRUE(latencyMet(ms(80), ms(80)));
    EXPECT_FALSE(latencyMet(ms(80) + 1, ms(80)));
    EXPECT_FALSE(latencyMet(ms(80) + us(1), ms(80)));
    EXPECT_EQ(exactMs(ms(66) + 812'345'678), "66.812345678 ms");
    EXPECT_EQ(exactMs(ms(66) + us(100)), "66.1 ms");
    EXPECT_EQ(exactMs(ms(66) + us(1)), "66.001 ms");
    EXPECT_EQ(exactMs(ms(7)), "7 ms");
    EXPECT_EQ(exactMs(1), "0.000000001 ms");
    Time t = 0;
    ASSERT_TRUE(parseTime("66.812345678ms", t));
    EXPECT_EQ(t, ms(66) + 812'345'678); // what the message says is a limit the scenario can write
}

// The knob's value from its left edge on the panel, at both ends, between and past them; no knob, or
// a row in pieces, is no value.
TEST(ExpectationsModel, KnobReadFromThePanel) {
    using namespace layout;
    const int row = kSlider.y + kKnobRow;
    auto panelWithRuns = [&](std::initializer_list<std::pair<int, int>> runs) {
        std::vector<uint32_t> px(size_t(kBackground.width) * kBackground.height, 0x6141CF);
        for (const auto& [x, w] : runs)
            for (int i = 0; i < w; ++i) px[size_t(row) * kBackground.width + x + i] = 0xFFFFFF;
        return px;
    };
    const int left = kSlider.x + kKnobFirstColumn;
    struct Case {
        int position, value;
    } cases[] = {{kKnobMinX, kSliderMin}, {kKnobMaxX, kSliderMax}, {1, 0}, {3, 0}, {4, 1}, {kKnobMaxX - 1, kSliderMax},
                 {310, 50}, {311, 50}, {318, 51}};
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(knobValue(panelWithRuns({{left + c.position, 44}}), kBackground.width, kBackground.height, why), c.value) << c.position;
        EXPECT_EQ(knobValueAt(c.position), c.value) << c.position;
    }
    std::string why;
    EXPECT_EQ(knobValue(panelWithRuns({}), kBackground.width, kBackground.height, why), -1);
    EXPECT_NE(why.find("no knob"), std::string::npos);
    EXPECT_EQ(knobValue(panelWithRuns({{left, 10}, {left + 100, 10}}), kBackground.width, kBackground.height, why), -1);
    EXPECT_NE(why.find("2 pieces"), std::string::npos);
    EXPECT_EQ(knobValue(std::vector<uint32_t>(10, 0), 10, 1, why), -1);
}
