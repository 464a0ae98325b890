// The whole system through the runner: the firmware booted in the twin, fingers from scenarios, and
// the pictures and report it leaves. Pixels are compared between pictures of the same run (an
// independent path from the GUI's own idea of what it drew).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out, err;
};

RunResult runTwin(const std::string& scenario, const std::string& outDir) {
    const std::string base = std::string(SYSTEM_OUT_DIR) + "/" + fs::path(outDir).filename().string();
    fs::create_directories(SYSTEM_OUT_DIR);
    const std::string cmd = std::string(TWIN_RUN) + " '" + scenario + "' --out '" + outDir + "' > '" + base +
                            ".stdout' 2> '" + base + ".stderr'";
    RunResult r;
    const int s = std::system(cmd.c_str());
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.out = slurp(base + ".stdout");
    r.err = slurp(base + ".stderr");
    return r;
}

// Centre of the non-background run of pixels on row `y` between x0 and x1 (inclusive); -1 if none.
double knobCentre(const Picture& p, int y, int x0, int x1) {
    const uint32_t bg = p.at(5, y);
    int first = -1, last = -1;
    for (int x = x0; x <= x1; ++x)
        if (p.at(x, y) != bg) {
            if (first < 0) first = x;
            last = x;
        }
    return first < 0 ? -1.0 : (first + last) / 2.0;
}

// Pixels that differ between two pictures, inside and outside a rectangle.
struct DiffCount {
    size_t inside = 0, outside = 0;
};
DiffCount diff(const Picture& a, const Picture& b, int rx, int ry, int rw, int rh) {
    DiffCount d;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (a.at(int(x), int(y)) != b.at(int(x), int(y))) {
                const bool in = int(x) >= rx && int(x) < rx + rw && int(y) >= ry && int(y) < ry + rh;
                ++(in ? d.inside : d.outside);
            }
    return d;
}

double jsonNumber(const std::string& json, const std::string& path) {
    // "key": {"sub": value ...} or "key": value; enough for the report's flat objects.
    size_t from = 0;
    std::string key = path;
    if (const auto dot = path.find('.'); dot != std::string::npos) {
        from = json.find("\"" + path.substr(0, dot) + "\": {");
        if (from == std::string::npos) return -1e9;
        key = path.substr(dot + 1);
    }
    const auto at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) return -1e9;
    return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// One run of the touch scenario for all the checks on it (a boot costs seconds).
class TouchScenario : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Per process: ctest runs each case in its own process, possibly side by side.
        dir_ = std::string(SYSTEM_OUT_DIR) + "/touch-" + std::to_string(::getpid());
        result_ = new RunResult(runTwin(std::string(SCENARIO_DIR) + "/system_touch.scn", dir_));
    }
    static void TearDownTestSuite() {
        if (::testing::UnitTest::GetInstance()->Passed()) {
            std::error_code ec;
            fs::remove_all(dir_, ec); // kept when something failed, to look at
        }
        delete result_;
        result_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(result_->status, 0) << result_->err; }
    static Picture pic(const std::string& name) {
        Picture p;
        EXPECT_TRUE(readPng(dir_ + "/" + name + ".png", p)) << name;
        EXPECT_EQ(p.width, 1024u);
        EXPECT_EQ(p.height, 600u);
        return p;
    }
    static std::string dir_;
    static RunResult* result_;
};
std::string TouchScenario::dir_;
RunResult* TouchScenario::result_ = nullptr;

constexpr int kSliderX = 213, kSliderW = 679, kKnobTopRow = 82 + 10; // a row crossed only by the knob
constexpr int kButtonX = 332, kButtonY = 418, kButtonW = 360, kButtonH = 60;

TEST_F(TouchScenario, PressOnTheBackgroundChangesNothing) {
    const Picture idle = pic("idle"), after = pic("background-tapped");
    const DiffCount d = diff(idle, after, 0, 0, 0, 0);
    EXPECT_EQ(d.outside, 0u);
}

TEST_F(TouchScenario, ButtonShowsPressedOnlyWhileTouched) {
    const Picture idle = pic("idle"), pressed = pic("button-pressed"), released = pic("button-released");
    const DiffCount d = diff(idle, pressed, kButtonX, kButtonY, kButtonW, kButtonH);
    EXPECT_GT(d.inside, 1000u); // the pressed image, not a stray pixel
    EXPECT_EQ(d.outside, 0u);
    EXPECT_EQ(diff(idle, released, 0, 0, 0, 0).outside, 0u);
}

TEST_F(TouchScenario, KnobFollowsTheFingerAndClampsAtBothEnds) {
    struct Case {
        const char* picture;
        double centre; // knob centre on the display: slider x + knob x + 29
    } cases[] = {
        {"idle", kSliderX + 0 + 29},          // value 0
        {"slider-50", kSliderX + 311 + 29},   // finger at slider x 340: value 50, knob x 311
        {"slider-right", kSliderX + 621 + 29}, // past the right end: value 100
        {"slider-left", kSliderX + 0 + 29},   // past the left end: value 0
    };
    for (const auto& c : cases) {
        const Picture p = pic(c.picture);
        EXPECT_NEAR(knobCentre(p, kKnobTopRow, kSliderX, kSliderX + kSliderW - 1), c.centre, 1.0) << c.picture;
    }
}

TEST_F(TouchScenario, ReportCarriesTheTwinsObservations) {
    const std::string json = slurp(dir_ + "/report.json");
    ASSERT_FALSE(json.empty());
    EXPECT_NEAR(jsonNumber(json, "display.refresh_hz"), 30.4, 0.2);
    EXPECT_NEAR(jsonNumber(json, "display.refresh_hz_measured"), jsonNumber(json, "display.refresh_hz"), 0.01);
    EXPECT_EQ(jsonNumber(json, "display.torn_refreshes"), 0);
    EXPECT_GT(jsonNumber(json, "frames_rendered"), 5);
    // Presses on the button and drags on the slider show on the panel within a few refreshes; the
    // background tap (two events) shows nothing of its own.
    size_t tapNulls = 0;
    for (size_t at = 0; (at = json.find("\"scenario_line\": 8, \"latency_ms\": null", at)) != std::string::npos; ++at)
        ++tapNulls;
    EXPECT_EQ(tapNulls, 2u); // the tap on the background (line 8): down and up
    const double shown = jsonNumber(json, "touch_latency_ms.shown");
    EXPECT_GT(shown, 5);
    EXPECT_GT(jsonNumber(json, "touch_latency_ms.min"), 0);
    EXPECT_LT(jsonNumber(json, "touch_latency_ms.max"), 200);
    EXPECT_NE(result_->out.find("touch-to-panel latency"), std::string::npos) << result_->out;
    EXPECT_NE(result_->out.find("tears: 0 torn refreshes"), std::string::npos) << result_->out;
    // Electrically clean: clocks within the chip's rules, no fight on the touch bus, its timing kept.
    EXPECT_EQ(jsonNumber(json, "electrical_rules.violations"), 0);
    EXPECT_EQ(jsonNumber(json, "bus.touch_sda_contentions"), 0);
    EXPECT_EQ(jsonNumber(json, "bus.touch_timing_violations"), 0);
    EXPECT_DOUBLE_EQ(jsonNumber(json, "display.pixel_clock_hz"), 22e6);
    EXPECT_NE(result_->out.find("touch bus: 0 SDA contentions, 0 timing violations"), std::string::npos) << result_->out;
    EXPECT_NE(result_->out.find("electrical rules: 0 violations"), std::string::npos) << result_->out;
    // The console has the banner.
    EXPECT_NE(slurp(dir_ + "/console.txt").find("******** LTDC Example ********"), std::string::npos);
}

// The demo the run command plays: every picture, the pin trace and the report, and pictures that show
// the drag and the pressed button.
TEST(DemoScenario, LeavesEverythingItPromises) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/demo-" + std::to_string(::getpid());
    const RunResult r = runTwin(std::string(SCENARIO_DIR) + "/demo.scn", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Picture start, right, left, middle, pressed, end;
    ASSERT_TRUE(readPng(dir + "/1-start.png", start));
    ASSERT_TRUE(readPng(dir + "/2-slider-right.png", right));
    ASSERT_TRUE(readPng(dir + "/3-slider-left.png", left));
    ASSERT_TRUE(readPng(dir + "/4-slider-middle.png", middle));
    ASSERT_TRUE(readPng(dir + "/5-button-pressed.png", pressed));
    ASSERT_TRUE(readPng(dir + "/6-end.png", end));
    const int row = 82 + 10;
    EXPECT_NEAR(knobCentre(right, row, 213, 891), 213 + 621 + 29, 1.0);
    EXPECT_NEAR(knobCentre(left, row, 213, 891), 213 + 29, 1.0);
    EXPECT_NEAR(knobCentre(middle, row, 213, 891), 213 + 311 + 29, 1.0);
    EXPECT_GT(diff(middle, pressed, 332, 418, 360, 60).inside, 1000u);
    EXPECT_EQ(diff(middle, pressed, 332, 418, 360, 60).outside, 0u);
    EXPECT_EQ(diff(middle, end, 0, 0, 0, 0).outside, 0u); // released: as before the tap
    // Lit pictures: the backlight at half duty halves the panel's brightness.
    const uint32_t blue = start.at(5, 5) & 0xFF; // the background's blue is about 205 at full light
    EXPECT_GT(blue, 90u);
    EXPECT_LT(blue, 115u);

    const std::string vcd = slurp(dir + "/trace.vcd");
    for (const char* pin : {" PF7 ", " PF8 ", " PD7 ", " PA3 "}) EXPECT_NE(vcd.find(pin), std::string::npos) << pin;
    EXPECT_NE(slurp(dir + "/report.json").find("\"pictures\""), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/report.json.part"));
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// Same scenario, same results bit for bit: pictures, console and every figure the twin observed (only
// the wall-clock figures may differ).
TEST(RunnerDeterminism, TwoRunsAgree) {
    const std::string base = std::string(SYSTEM_OUT_DIR) + "/again-" + std::to_string(::getpid());
    fs::create_directories(base);
    const std::string scn = base + "/drag.scn";
    std::ofstream(scn) << "at 700ms\ndown 500 110\nmove 700 110 over 100ms\npicture p\nup\npress\nrun 100ms\n";
    const std::string dirs[2] = {base + "/a", base + "/b"};
    std::string reports[2];
    for (int i = 0; i < 2; ++i) {
        const RunResult r = runTwin(scn, dirs[i]);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream in(slurp(dirs[i] + "/report.json"));
        for (std::string line; std::getline(in, line);)
            if (line.find("wall_second") == std::string::npos && line.find("cpu_second") == std::string::npos &&
                line.find("\"scenario\"") == std::string::npos && line.find("\"date\"") == std::string::npos)
                reports[i] += line + "\n";
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(slurp(dirs[0] + "/p.png"), slurp(dirs[1] + "/p.png"));
    EXPECT_EQ(slurp(dirs[0] + "/console.txt"), slurp(dirs[1] + "/console.txt"));
    if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

// Bad input: one line naming the problem and its place, a non-zero exit, nothing left as if complete.
TEST(RunnerErrors, BadScenarioAndUnwritableOutput) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/errors";
    fs::create_directories(dir);
    const std::string bad = dir + "/bad.scn";
    std::ofstream(bad) << "at 400ms\ntap 100 1e2\n";
    struct Case {
        std::string scenario, out;
        int status;
        std::string message;
    } cases[] = {
        {bad, dir + "/bad-out", 65, bad + ":2: malformed y '1e2'"},
        {dir + "/missing.scn", dir + "/missing-out", 65, dir + "/missing.scn: cannot read the scenario"},
        // Control bytes in what the line quotes are shown escaped: nothing reaches the terminal raw.
        {dir + "/\x1b[2J\x07missing.scn", dir + "/escaped-out", 65,
         dir + "/\\x1B[2J\\x07missing.scn: cannot read the scenario"},
        {std::string(SCENARIO_DIR) + "/system_touch.scn", "/proc/twin-run-out", 73, "cannot create the output folder"},
    };
    for (const auto& c : cases) {
        const RunResult r = runTwin(c.scenario, c.out);
        EXPECT_EQ(r.status, c.status) << c.scenario;
        EXPECT_EQ(r.err.rfind("twin-run: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(c.out + "/report.json"));
    }
}

} // namespace
