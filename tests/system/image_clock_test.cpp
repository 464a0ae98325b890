// The image twin's clock (the core's cycles per instruction class and memory access):
//  - Skipping waits is only an optimisation: the demo played with and without --no-skip gives the same
//    trace, pictures, console and report, the counters of the waits and the speed aside (the
//    processor's busy, waiting and interrupt time included: a wait's passes count as waiting whether
//    they are skipped or run).
//  - Each frame's period is split without remainder into busy, waiting and interrupt time, and its
//    render time is the processor's share and the DMA2D's.
//  - The touch bus decoded from trace.vcd (not the model's counters) keeps the 400 kHz mode's minimum
//    SCL low and high times on both twins; the median SCL periods are recorded side by side.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_figures.hpp"
#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

int runTwin(const std::string& args, const std::string& out) {
    const std::string cmd = std::string(TWIN_RUN) + " " SCENARIO_DIR "/demo.scn --out '" + out + "' " + args + " > '" +
                            out + ".log' 2>&1";
    const int s = std::system(cmd.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

struct BusTiming {
    double medianPeriodUs = 0, minLowUs = 0, minHighUs = 0;
    size_t periods = 0;
};

// Within a transaction (phases under 20 us): the shortest low and high phase, the median period
// between rising edges.
BusTiming busTiming(const std::string& vcd) {
    const auto levels = vcdLevels(vcd, "PF7");
    constexpr uint64_t kInside = 20'000;
    std::vector<uint64_t> lows, highs, periods;
    uint64_t lastRise = 0;
    for (size_t i = 1; i < levels.size(); ++i) {
        const uint64_t d = levels[i].first - levels[i - 1].first;
        if (d < kInside) (levels[i - 1].second ? highs : lows).push_back(d);
        if (levels[i].second == 1) {
            if (lastRise != 0 && levels[i].first - lastRise < kInside) periods.push_back(levels[i].first - lastRise);
            lastRise = levels[i].first;
        }
    }
    BusTiming b;
    if (lows.empty() || highs.empty() || periods.empty()) return b;
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    b.medianPeriodUs = double(periods[periods.size() / 2]) / 1000.0;
    b.minLowUs = double(*std::min_element(lows.begin(), lows.end())) / 1000.0;
    b.minHighUs = double(*std::min_element(highs.begin(), highs.end())) / 1000.0;
    b.periods = periods.size();
    return b;
}

TEST(ImageClock, DemoTheSameWithoutSkippingFramesSplitAndTheBusInTime) {
    ASSERT_TRUE(fs::exists(FIRMWARE_IMAGE)) << "no firmware image at " FIRMWARE_IMAGE;
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/image-clock-" + std::to_string(::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(runTwin("--image " FIRMWARE_IMAGE, dir + "/skip"), 0) << slurp(dir + "/skip.log");
    ASSERT_EQ(runTwin("--image " FIRMWARE_IMAGE " --no-skip", dir + "/noskip"), 0) << slurp(dir + "/noskip.log");
    ASSERT_EQ(runTwin("", dir + "/native"), 0) << slurp(dir + "/native.log");

    auto a = nlohmann::json::parse(slurp(dir + "/skip/report.json"));
    auto b = nlohmann::json::parse(slurp(dir + "/noskip/report.json"));
    EXPECT_GT(a["image"]["idle_jumps"].get<uint64_t>(), 0u);
    EXPECT_EQ(b["image"]["idle_jumps"].get<uint64_t>(), 0u);
    const nlohmann::json frames = a["frames"];
    dropWaitFigures(a);
    dropWaitFigures(b);
    EXPECT_EQ(a, b) << nlohmann::json::diff(a, b).dump(1);
    const std::string vcd = slurp(dir + "/skip/trace.vcd");
    EXPECT_EQ(vcd, slurp(dir + "/noskip/trace.vcd"));
    EXPECT_EQ(slurp(dir + "/skip/console.txt"), slurp(dir + "/noskip/console.txt"));
    size_t pictures = 0;
    for (const auto& e : fs::directory_iterator(dir + "/skip"))
        if (e.path().extension() == ".png") {
            EXPECT_EQ(slurp(e.path().string()), slurp(dir + "/noskip/" + e.path().filename().string())) << e.path();
            ++pictures;
        }
    EXPECT_EQ(pictures, 6u);

    // Busy, waiting and interrupt time make up the period (each rounded to the microsecond).
    size_t split = 0;
    for (const auto& f : frames) {
        if (f["period_ms"].is_null()) continue;
        const auto& p = f["processor"];
        ASSERT_TRUE(p.is_object()) << f.dump();
        const double busy = p["busy_ms"], waiting = p["waiting_ms"], irq = p["interrupt_ms"];
        EXPECT_GE(busy, 0.0);
        EXPECT_GT(irq, 0.0) << "every frame takes the display's interrupts";
        EXPECT_NEAR(busy + waiting + irq, f["period_ms"].get<double>(), 0.003) << f.dump();
        EXPECT_NEAR(f["render_ms"].get<double>(), busy + irq + f["dma2d_busy_ms"].get<double>(), 0.003) << f.dump();
        EXPECT_EQ(f["waiting_ms"], p["waiting_ms"]);
        ++split;
    }
    EXPECT_GT(split, 40u);

    // The bus in the 400 kHz mode on both twins, decoded from the trace.
    const BusTiming image = busTiming(vcd), native = busTiming(slurp(dir + "/native/trace.vcd"));
    for (const auto& [name, t] : {std::pair{"image", image}, std::pair{"native", native}}) {
        EXPECT_GT(t.periods, 1000u) << name;
        EXPECT_GE(t.minLowUs, 1.3) << name;
        EXPECT_GE(t.minHighUs, 0.6) << name;
        ::testing::Test::RecordProperty(std::string(name) + "_scl_median_period_ns", int(t.medianPeriodUs * 1000 + 0.5));
    }
    std::printf("SCL median period: native %.3f us, image %.3f us (%+.1f %%); shortest low %.3f / %.3f us, high %.3f / "
                "%.3f us\n",
                native.medianPeriodUs, image.medianPeriodUs, 100.0 * (image.medianPeriodUs / native.medianPeriodUs - 1),
                native.minLowUs, image.minLowUs, native.minHighUs, image.minHighUs);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

} // namespace
