// The soak, in a bounded part: two simulated minutes of generated random touch, played twice by the
// runner with its checks at every refresh. No anomaly; the reports equal apart from the speed figures;
// the check's figures against a reconstruction from the report's frame list; the generator reproducible
// from its seed; and the check seen to fail on a stretch with no frame.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a command line with stdout and stderr into files beside `base`.
Result run(const std::string& cmd, const std::string& base) {
    const std::string full = cmd + " > '" + base + ".stdout' 2> '" + base + ".stderr'";
    Result r;
    const int s = std::system(full.c_str());
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.out = slurp(base + ".stdout");
    r.err = slurp(base + ".stderr");
    return r;
}

const std::string kOut = std::string(SYSTEM_OUT_DIR) + "/soak";

std::string generate(const std::string& file, int minutes, int seed) {
    const Result r = run(std::string(TWIN_SOAK) + " '" + file + "' --minutes " + std::to_string(minutes) + " --seed " +
                             std::to_string(seed),
                         file);
    EXPECT_EQ(r.status, 0) << r.err;
    return slurp(file);
}

json withoutSpeed(json j) {
    for (const char* k : {"date", "wall_seconds", "simulated_seconds_per_wall_second", "cpu_seconds",
                          "simulated_seconds_per_cpu_second"}) {
        EXPECT_TRUE(j.contains(k)) << k;
        j.erase(k);
    }
    return j;
}

// Two minutes of soak played twice (ctest runs each test in a process of its own, so this is one test).
TEST(Soak, TwoMinutesOfRandomTouchTwiceWithoutAnomalyAndWithTheSameReport) {
    const std::string dir = kOut + "/runs";
    fs::remove_all(dir);
    fs::create_directories(dir);
    generate(dir + "/soak.scn", 2, 7);
    Result runs[2];
    json reports[2];
    for (int i = 0; i < 2; ++i) {
        const std::string out = dir + "/run" + std::to_string(i + 1);
        runs[i] = run(std::string(TWIN_RUN) + " '" + dir + "/soak.scn' --out '" + out + "' --check --max-quiet 120", out);
        ASSERT_EQ(runs[i].status, 0) << runs[i].err;
        reports[i] = json::parse(slurp(out + "/report.json"), nullptr, false);
        ASSERT_FALSE(reports[i].is_discarded());
    }

    for (int i = 0; i < 2; ++i) {
        const json& c = reports[i]["checks"];
        EXPECT_EQ(c["anomalies"], 0) << c["first_anomalies"].dump();
        EXPECT_EQ(reports[i]["display"]["torn_refreshes"], 0);
        EXPECT_NE(runs[i].out.find("checks: "), std::string::npos) << runs[i].out;
        // Every refresh from the first picture on (by 1 s after power-on) is checked, the run lasting
        // nearly the two minutes.
        const double hz = reports[i]["display"]["refresh_hz_measured"];
        const double seconds = double(reports[i]["simulated_ms"]) / 1000.0;
        EXPECT_GT(seconds, 115.0);
        EXPECT_LE(seconds, 120.0);
        EXPECT_GE(double(c["refreshes_checked"]), (seconds - 1.0) * hz);
        EXPECT_LE(c["refreshes_checked"], reports[i]["display"]["refreshes"]);
    }
    // Busy enough to mean something: about a hundred gestures, hundreds of frames.
    EXPECT_GT(reports[0]["touch_events"].size(), 1000u);
    EXPECT_GT(reports[0]["frames_rendered"], 500);

    EXPECT_TRUE(withoutSpeed(reports[0]) == withoutSpeed(reports[1])) << "the two runs' reports differ";

    // The longest stretch without a rendered frame, from the frame list: between two rendered frames'
    // refreshes a and b lie b - a - 1 refreshes without one. The check starts with the first picture and
    // ends with the run, so the stretches before the first frame and after the last one are bounded by
    // what it saw.
    const json& r = reports[0];
    const json& frames = r["frames"];
    ASSERT_GT(frames.size(), 1u);
    uint64_t longest = 0, torn = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const uint64_t a = frames[i - 1]["refresh"], b = frames[i]["refresh"];
        ASSERT_GT(b, a);
        longest = std::max<uint64_t>(longest, b - a - 1);
        torn += frames[i]["torn"].get<bool>();
    }
    const uint64_t tail = uint64_t(r["display"]["refreshes"]) - uint64_t(frames.back()["refresh"]);
    const uint64_t reported = r["checks"]["longest_quiet_refreshes"];
    EXPECT_GE(reported, longest);
    EXPECT_LE(reported, std::max(longest, tail));
    EXPECT_LE(reported, 120u);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(r["display"]["torn_frames"], 0);
}

TEST(Soak, GeneratorIsReproducibleFromItsSeed) {
    const std::string dir = kOut + "/generator";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string scenario = generate(dir + "/a.scn", 2, 7);
    EXPECT_EQ(generate(dir + "/again.scn", 2, 7), scenario);
    EXPECT_NE(generate(dir + "/other.scn", 2, 8), scenario);
    // Each kind of gesture is there: taps, long presses, moves past both ends of the slider (its box is
    // x 213 .. 891).
    EXPECT_NE(scenario.find("\ntap "), std::string::npos);
    EXPECT_NE(scenario.find(" over "), std::string::npos);
    bool pastLeft = false, pastRight = false;
    std::istringstream lines(scenario);
    for (std::string l; std::getline(lines, l);) {
        int x = 0, y = 0;
        if (std::sscanf(l.c_str(), "move %d %d", &x, &y) == 2) {
            pastLeft |= x < 213;
            pastRight |= x > 891;
        }
    }
    EXPECT_TRUE(pastLeft && pastRight);
    const Result bad = run(std::string(TWIN_SOAK) + " '" + dir + "/bad.scn' --minutes 0", dir + "/bad");
    EXPECT_EQ(bad.status, 64);
    EXPECT_FALSE(fs::exists(dir + "/bad.scn"));
}

TEST(SoakCheck, AStretchWithoutFramesIsAnAnomaly) {
    // The screen stays still for two seconds between two presses: with at most 20 quiet refreshes allowed
    // (the stretch from the first picture to the first press is shorter) the check fails once, names the
    // refresh, and the run still writes its results.
    const std::string dir = kOut + "/quiet";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream s(dir + "/quiet.scn");
        s << "at 900ms\npress\nwait 2s\npress\nrun 100ms\n";
    }
    const Result r = run(std::string(TWIN_RUN) + " '" + dir + "/quiet.scn' --out '" + dir + "/out' --check --max-quiet 20",
                         dir + "/run");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("twin-run: check: refresh "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no frame rendered for 21 refreshes"), std::string::npos) << r.err;
    const json report = json::parse(slurp(dir + "/out/report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["checks"]["anomalies"], 1);
    EXPECT_GT(report["checks"]["longest_quiet_refreshes"], 50);
}

} // namespace
