// Fault injection through the scenario language: each fault played on the whole system through
// twin-run, while a finger drags the slider. Afterwards the frame loop is alive (frames rendered after
// the fault), the slider's knob was on its track in every picture, and touch works again (a drag to the
// right end after the fault puts the knob there). Pictures are read back and measured here; the report
// is read through a JSON library.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

// The slider: 679 x 58 at (213, 82); the knob (58 wide) spans x 0..621 of it. Row 92 crosses only the
// knob, so the knob's centre is the middle of the non-background run there.
constexpr int kSliderX = 213, kSliderW = 679, kKnobRow = 92;
constexpr double kKnobLeft = kSliderX + 29, kKnobRight = kSliderX + 621 + 29, kKnobMiddle = kSliderX + 311 + 29;

double knobCentre(const Picture& p) {
    const uint32_t bg = p.at(5, kKnobRow);
    int first = -1, last = -1;
    for (int x = kSliderX; x < kSliderX + kSliderW; ++x)
        if (p.at(x, kKnobRow) != bg) {
            if (first < 0) first = x;
            last = x;
        }
    return first < 0 ? -1.0 : (first + last) / 2.0;
}

struct FaultCase {
    const char* name;
    // Played at 1.6 s, with the knob at the middle (value 50) and the finger down on it at 553; the
    // finger moves on (or stays) for 300 ms during the fault; `after` (or `fault`) lifts it.
    const char* fault;
    const char* after;
    int faultEndMs;         // when the fault is over at the latest
    bool knobStaysAtMiddle; // the fault must not move the knob (the finger does not move either)
    // The fault happened: this counter of the touch controller's report line is at least `atLeast`.
    const char* counter = nullptr;
    uint64_t atLeast = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// A point off the panel comes as the finger lifts, so the GUI's last drag position is that point: read
// as a signed 16-bit value, x 40000 would leave the knob at the left end.
const FaultCase kCases[] = {
    {"unplug_replug", "touch unplug\nmove 800 110 over 300ms\n", "touch replug\nup\n", 1900, false, "unpluggings", 1},
    {"unplug_replug_still", "touch unplug\nwait 300ms\n", "touch replug\nup\n", 1900, true, "unpluggings", 1},
    {"garbage_once", "touch report garbage\nmove 800 110 over 300ms\n", "up\n", 1900, false, "garbage reports", 1},
    {"garbage_for", "touch report garbage for 300ms\nmove 800 110 over 300ms\n", "up\n", 1900, false, "garbage reports", 30},
    {"int_storm_4us", "touch int storm 4us for 300ms\nmove 800 110 over 300ms\n", "up\n", 1900, false, "INT pulses", 75000},
    {"int_storm_still", "touch int storm 20us for 300ms\nwait 300ms\n", "up\n", 1900, true, "INT pulses", 15000},
    {"point_40000", "touch point 40000 110\nup\nwait 300ms\n", "", 1900, true},
    {"point_65535", "touch point 65535 65535\nup\nwait 300ms\n", "", 1900, true},
    {"point_x_1024", "touch point 1024 110\nup\nwait 300ms\n", "", 1900, true},
    {"point_y_600", "touch point 553 600\nup\nwait 300ms\n", "", 1900, true},
    {"point_y_60000", "touch point 100 60000\nup\nwait 300ms\n", "", 1900, true},
    {"sda_stuck_low", "pin PF8 stuck low for 300ms\nmove 800 110 over 300ms\n", "up\n", 1900, false},
    {"sda_stuck_high", "pin PF8 stuck high for 300ms\nmove 800 110 over 300ms\n", "up\n", 1900, false},
    {"scl_stuck_low", "pin PF7 stuck low for 300ms\nmove 800 110 over 300ms\n", "up\n", 1900, false},
    {"int_stuck_low", "pin PD7 stuck low for 300ms\nmove 800 110 over 300ms\n", "up\n", 1900, false},
};

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, FrameLoopAliveSliderInRangeTouchBack) {
    const FaultCase& c = GetParam();
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/fault-" + c.name + "-" + std::to_string(::getpid());
    fs::create_directories(dir);
    const std::string scn = dir + "/fault.scn";
    // The driver drops the first five reports after power-up: a tap on the background takes them.
    std::ofstream(scn) << "at 900ms\n"
                          "tap 100 100 hold 300ms\n"
                          "at 1300ms\n"
                          "down 500 110\n"
                          "move 553 110 over 100ms\n"
                          "wait 100ms\n"
                          "picture before\n"
                          "at 1600ms\n"
                       << c.fault << "picture during\n"
                       << c.after
                       << "at 2100ms\n"
                          "picture after-fault\n"
                          "down 300 110\n"
                          "move 1000 110 over 300ms\n"
                          "up\n"
                          "wait 200ms\n"
                          "picture after-drag\n"
                          "run 100ms\n";
    const std::string cmd = std::string(TWIN_RUN) + " '" + scn + "' --out '" + dir + "/out' > '" + dir +
                            "/stdout' 2> '" + dir + "/stderr'";
    const int s = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(s));
    ASSERT_EQ(WEXITSTATUS(s), 0) << slurp(dir + "/stderr");

    // The slider's knob on its track in every picture.
    Picture before, during, afterFault, afterDrag;
    ASSERT_TRUE(readPng(dir + "/out/before.png", before));
    ASSERT_TRUE(readPng(dir + "/out/during.png", during));
    ASSERT_TRUE(readPng(dir + "/out/after-fault.png", afterFault));
    ASSERT_TRUE(readPng(dir + "/out/after-drag.png", afterDrag));
    for (const Picture* p : {&before, &during, &afterFault, &afterDrag}) {
        const double k = knobCentre(*p);
        EXPECT_GE(k, kKnobLeft - 1);
        EXPECT_LE(k, kKnobRight + 1);
    }
    EXPECT_NEAR(knobCentre(before), kKnobMiddle, 1.0);
    if (c.knobStaysAtMiddle) {
        EXPECT_NEAR(knobCentre(during), kKnobMiddle, 1.0);
        EXPECT_NEAR(knobCentre(afterFault), kKnobMiddle, 1.0);
    }
    // Touch works again: the drag after the fault takes the knob to the right end.
    EXPECT_NEAR(knobCentre(afterDrag), kKnobRight, 1.0);

    // The frame loop is alive: frames rendered after the fault, and the display kept refreshing.
    const auto report = nlohmann::json::parse(slurp(dir + "/out/report.json"));
    size_t framesAfter = 0;
    for (const auto& f : report["frames"])
        if (f["start_ms"].get<double>() > c.faultEndMs + 200) ++framesAfter;
    EXPECT_GT(framesAfter, 5u);
    if (c.counter != nullptr) {
        // "..., 75086 INT pulses, ...": the number before the counter's name.
        const std::string line = report["bus"]["touch_controller"].get<std::string>();
        const size_t at = line.find(std::string(" ") + c.counter);
        ASSERT_NE(at, std::string::npos) << line;
        const size_t from = line.rfind(' ', at - 1) + 1;
        EXPECT_GE(std::stoull(line.substr(from, at - from)), c.atLeast) << line;
    }
    const double simulatedMs = report["simulated_ms"].get<double>();
    EXPECT_GE(simulatedMs, 2700.0);
    // Refreshes at 30.4 Hz from about 0.6 s on: the display never stopped.
    EXPECT_GT(report["display"]["refreshes"].get<double>(), (simulatedMs - 700.0) * 30.4 / 1000.0);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

} // namespace
