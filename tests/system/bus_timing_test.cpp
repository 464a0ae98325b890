// Time as both twins keep it, read from what they leave behind: the touch bus's clock phases decoded from
// trace.vcd (not the touch model's counters) against the 400 kHz mode's minimums, in the demo on both
// twins and in a drag whose samples fail with the data line held high; and the demo played on the
// native twin and on the image twin (the flashed image on the emulated core) giving the same refresh,
// the same DMA2D time per frame and the same latency per finger event.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "system_files.hpp"
#include "vcd_trace.hpp"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSclLowMinNs = 1300, kSclHighMinNs = 600;
// Clock edges further apart than this belong to different transactions (or samples).
constexpr uint64_t kBurstGapNs = 20'000;

std::string outDir(const std::string& name) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/bus-timing-" + name;
    fs::remove_all(dir);
    fs::create_directories(fs::path(dir).parent_path());
    return dir;
}

void play(const std::string& scenario, const std::string& dir, const std::string& extra = "") {
    const std::string cmd = std::string(TWIN_RUN) + " '" + scenario + "' --out '" + dir + "' " + extra + " > '" + dir +
                            ".log' 2>&1";
    const int s = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(s));
    ASSERT_EQ(WEXITSTATUS(s), 0) << slurp(dir + ".log");
}

// The clock line's phases between `from` and `to` (ns): each low and high phase inside a burst, each
// period from one rising edge to the next, the bursts' lengths and their last edges.
struct Phases {
    std::vector<uint64_t> low, high, period, bursts, burstEnds;
    uint64_t shortestLowAt = 0, shortestHighAt = 0;
};

Phases sclPhases(const std::vector<Change>& trace, uint64_t from = 0, uint64_t to = UINT64_MAX) {
    Phases p;
    std::vector<std::pair<uint64_t, bool>> edges;
    bool level = true;
    for (const Change& c : trace) {
        if (c.signal != 'C' || c.level == level) continue;
        level = c.level;
        if (c.ns >= from && c.ns <= to) edges.push_back({c.ns, c.level});
    }
    uint64_t lowMin = UINT64_MAX, highMin = UINT64_MAX, burstStart = edges.empty() ? 0 : edges.front().first;
    for (size_t i = 1; i < edges.size(); ++i) {
        const uint64_t d = edges[i].first - edges[i - 1].first;
        if (d >= kBurstGapNs) {
            p.bursts.push_back(edges[i - 1].first - burstStart);
            p.burstEnds.push_back(edges[i - 1].first);
            burstStart = edges[i].first;
            continue;
        }
        if (edges[i].second) {
            p.low.push_back(d);
            if (d < lowMin) lowMin = d, p.shortestLowAt = edges[i - 1].first;
            if (i >= 2 && edges[i - 2].second && edges[i].first - edges[i - 2].first < kBurstGapNs)
                p.period.push_back(edges[i].first - edges[i - 2].first);
        } else {
            p.high.push_back(d);
            if (d < highMin) highMin = d, p.shortestHighAt = edges[i - 1].first;
        }
    }
    if (!edges.empty()) {
        p.bursts.push_back(edges.back().first - burstStart);
        p.burstEnds.push_back(edges.back().first);
    }
    return p;
}

uint64_t minOf(const std::vector<uint64_t>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
uint64_t maxOf(const std::vector<uint64_t>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double median(std::vector<uint64_t> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? double(v[v.size() / 2]) : (double(v[v.size() / 2 - 1]) + double(v[v.size() / 2])) / 2;
}

void expectFastModePhases(const Phases& p, const std::string& what) {
    ASSERT_FALSE(p.low.empty()) << what;
    ASSERT_FALSE(p.high.empty()) << what;
    EXPECT_GE(minOf(p.low), kSclLowMinNs) << what << ": SCL low for " << minOf(p.low) << " ns from " << p.shortestLowAt
                                          << " ns";
    EXPECT_GE(minOf(p.high), kSclHighMinNs) << what << ": SCL high for " << minOf(p.high) << " ns from "
                                            << p.shortestHighAt << " ns";
}

// A drag with the data line held high for 200 ms: every acknowledge is missing, the driver gives up on
// each one with a stop and goes on; its clock phases keep the fast-mode minimums all the same, and a
// failed sample is over well within a millisecond. On both twins (the image twin's part skipped without
// a firmware image).
TEST(BusTiming, FailingSamplesKeepTheClockPhases) {
    const std::string scn = outDir("sda-high") + ".scn";
    std::ofstream(scn) << stuckDataLineDrag();
    for (const bool image : {false, true}) {
        if (image && !fs::exists(FIRMWARE_IMAGE)) continue;
        const std::string twin = image ? "image twin" : "native twin";
        const std::string dir = outDir(image ? "sda-high-image" : "sda-high-native");
        play(scn, dir, image ? std::string("--image '") + FIRMWARE_IMAGE + "'" : "");
        const auto trace = readTrace(dir + "/trace.vcd");
        const Phases held = sclPhases(trace, 1'000'000'000, 1'200'000'000);
        ASSERT_GE(held.bursts.size(), 2u) << twin << ": no failed samples while the line was held";
        expectFastModePhases(held, twin + ", SDA held high");
        EXPECT_LT(maxOf(held.bursts), 1'000'000u) << twin << ": a failed sample lasts " << maxOf(held.bursts) << " ns";
        const Phases whole = sclPhases(trace);
        expectFastModePhases(whole, twin + ", the whole drag");
        std::printf("%s, SDA held high: longest failed sample %.1f us; whole drag: shortest low %.2f us, high %.2f us\n",
                    twin.c_str(), maxOf(held.bursts) / 1000.0, minOf(whole.low) / 1000.0, minOf(whole.high) / 1000.0);
        fs::remove_all(dir);
    }
}

std::map<uint64_t, double> busyPerFrame(const nlohmann::json& report) {
    std::map<uint64_t, double> out;
    for (const auto& f : report["frames"]) out[f["refresh"].get<uint64_t>()] = f["dma2d_busy_ms"].get<double>();
    return out;
}

// The demo on both twins: the refresh identical, each frame's DMA2D busy time within 5 %, each finger
// event's latency within 2 ms, the clock line's median period within 5 % and the minimums held in both.
TEST(BusTiming, BothTwinsAgreeOnTheDemo) {
    if (!fs::exists(FIRMWARE_IMAGE)) GTEST_SKIP() << "no firmware image at " << FIRMWARE_IMAGE;
    const std::string scn = std::string(SCENARIO_DIR) + "/demo.scn";
    const std::string native = outDir("native"), image = outDir("image");
    play(scn, native);
    play(scn, image, std::string("--image '") + FIRMWARE_IMAGE + "'");
    const auto a = nlohmann::json::parse(slurp(native + "/report.json"));
    const auto b = nlohmann::json::parse(slurp(image + "/report.json"));

    EXPECT_EQ(a["display"]["refresh_hz"], b["display"]["refresh_hz"]);
    EXPECT_EQ(a["display"]["refresh_hz_measured"], b["display"]["refresh_hz_measured"]);
    EXPECT_EQ(a["display"]["pixel_clock_hz"], b["display"]["pixel_clock_hz"]);

    const auto fa = busyPerFrame(a), fb = busyPerFrame(b);
    EXPECT_EQ(fa.size(), fb.size());
    for (const auto& [refresh, busy] : fa) {
        const auto it = fb.find(refresh);
        if (it == fb.end()) {
            ADD_FAILURE() << "the frame of refresh " << refresh << " is rendered by the native twin only";
            continue;
        }
        EXPECT_LE(std::fabs(it->second - busy), 0.05 * std::max(busy, it->second) + 0.0005)
            << "DMA2D busy in the frame of refresh " << refresh << ": native " << busy << " ms, image " << it->second
            << " ms";
    }

    const Phases pa = sclPhases(readTrace(native + "/trace.vcd"));
    const Phases pb = sclPhases(readTrace(image + "/trace.vcd"));

    // Each finger event's latency within 2 ms, unless the trace shows why not: the processor's time, which
    // the native twin does not know, moves each touch sample by a fraction of a millisecond, and where a
    // report instant falls between the two twins' acknowledges of one sample, the controller's next report
    // comes a tick apart and a move lands in reports a frame apart.
    const auto& ea = a["touch_events"];
    const auto& eb = b["touch_events"];
    ASSERT_EQ(ea.size(), eb.size());
    auto ns = [](const nlohmann::json& ms) { return uint64_t(std::llround(ms.get<double>() * 1e6)); };
    std::vector<uint64_t> reportInstants;
    for (const auto* events : {&ea, &eb})
        for (const auto& e : *events)
            if (e["report_captured_ms"].is_number()) reportInstants.push_back(ns(e["report_captured_ms"]));
    auto lastBurstEndBefore = [](const Phases& p, uint64_t t) {
        uint64_t end = 0;
        for (uint64_t e : p.burstEnds)
            if (e < t) end = e;
        return end;
    };
    double largest = 0;
    int straddling = 0;
    for (size_t i = 0; i < ea.size(); ++i) {
        ASSERT_EQ(ea[i]["latency_ms"].is_null(), eb[i]["latency_ms"].is_null()) << "event " << i;
        if (ea[i]["latency_ms"].is_null()) continue;
        const double d = std::fabs(ea[i]["latency_ms"].get<double>() - eb[i]["latency_ms"].get<double>());
        if (d <= 2.0) {
            largest = std::max(largest, d);
            continue;
        }
        const std::string what = "event " + std::to_string(i) + " (" + ea[i]["kind"].get<std::string>() + " at " +
                                 ea[i]["at_ms"].dump() + " ms): latency " + ea[i]["latency_ms"].dump() + " / " +
                                 eb[i]["latency_ms"].dump() + " ms";
        ASSERT_TRUE(ea[i]["report_captured_ms"].is_number() && eb[i]["report_captured_ms"].is_number()) << what;
        const uint64_t ca = ns(ea[i]["report_captured_ms"]), cb = ns(eb[i]["report_captured_ms"]);
        EXPECT_NE(ca, cb) << what << ", from the same report";
        const uint64_t endA = lastBurstEndBefore(pa, std::min(ca, cb)), endB = lastBurstEndBefore(pb, std::min(ca, cb));
        const uint64_t lo = std::min(endA, endB), hi = std::max(endA, endB);
        const bool straddled = hi - lo < 1'000'000 && std::any_of(reportInstants.begin(), reportInstants.end(),
                                                                  [&](uint64_t r) { return r > lo && r <= hi; });
        EXPECT_TRUE(straddled) << what << ", reports captured at " << ca << " / " << cb
                               << " ns, the samples before them ending at " << endA << " / " << endB << " ns";
        ++straddling;
    }
    std::printf("latency per event: largest difference %.3f ms; %d event(s) in reports a report tick apart\n",
                largest, straddling);

    expectFastModePhases(pa, "native twin");
    expectFastModePhases(pb, "image twin");
    const double ma = median(pa.period), mb = median(pb.period);
    ASSERT_GT(ma, 0);
    EXPECT_LE(std::fabs(ma - mb), 0.05 * std::max(ma, mb))
        << "median SCL period: native " << ma / 1000 << " us, image " << mb / 1000 << " us";
    // The clock's phases end on the driver's grid (one 3 us period after another), not where a wait
    // happened to return: the median period is 3.000 us within 0.5 % on both twins.
    constexpr double kSclPeriodNs = 3000;
    for (const auto& [twin, m] : {std::pair{"native twin", ma}, std::pair{"image twin", mb}})
        EXPECT_NEAR(m, kSclPeriodNs, 0.005 * kSclPeriodNs) << twin << ": median SCL period " << m / 1000 << " us";
    std::printf("SCL median period %.2f / %.2f us, shortest low %.2f / %.2f us, high %.2f / %.2f us (native / image)\n",
                ma / 1000, mb / 1000, minOf(pa.low) / 1000.0, minOf(pb.low) / 1000.0, minOf(pa.high) / 1000.0,
                minOf(pb.high) / 1000.0);
    fs::remove_all(native);
    fs::remove_all(image);
}

} // namespace
