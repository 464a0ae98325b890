// Touch-to-panel latency as the runner reports it, against a reconstruction that does not use the
// runner's touch bookkeeping: the bus is decoded from the pin trace (SCL PF7, SDA PF8, INT PD7), the
// reports' capture times come from the INT pulses and the driver's acknowledges, and a change scanned
// in refresh R is taken as drawn by the frame of refresh R - 1 (the frame buffer is handed over at the
// next refresh signal). Frame boundaries and panel changes come from the display model's records in
// the report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "system_files.hpp"
#include "vcd_trace.hpp"

namespace {

namespace fs = std::filesystem;

int runTwin(const std::string& scenario, const std::string& outDir, const std::string& args = "") {
    const std::string cmd = std::string(TWIN_RUN) + " '" + scenario + "' --out '" + outDir + "' " + args + " > '" +
                            outDir + ".stdout' 2>&1";
    const int s = std::system(cmd.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

// ---- the report: the objects of one array, and numbers by key (NaN for null) ----
std::vector<std::string> objectsOf(const std::string& json, const std::string& array) {
    std::vector<std::string> out;
    size_t at = json.find("\"" + array + "\":");
    if (at == std::string::npos) return out;
    at = json.find('[', at);
    int depth = 0;
    size_t begin = 0;
    for (size_t i = at + 1; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' && depth++ == 0) begin = i;
        if (c == '}' && --depth == 0) out.push_back(json.substr(begin, i - begin + 1));
        if (c == ']' && depth == 0) break;
    }
    return out;
}

double number(const std::string& obj, const std::string& key) {
    const size_t at = obj.find("\"" + key + "\":");
    if (at == std::string::npos) return NAN;
    size_t v = at + key.size() + 3;
    while (v < obj.size() && obj[v] == ' ') ++v;
    if (obj.compare(v, 4, "null") == 0) return NAN;
    return std::strtod(obj.c_str() + v, nullptr);
}

struct Transfer {
    uint64_t startNs = 0, endNs = 0;
    std::vector<uint8_t> bytes;    // address byte first
    std::vector<uint64_t> takenNs; // per byte: the falling clock edge after its eighth bit, when the
                                   // device takes it (a register write happens there, not at the stop)
};

// Start and stop conditions and the bits on the rising clock, from the levels alone.
std::vector<Transfer> decodeBus(const std::vector<Change>& trace, std::vector<uint64_t>& intFalls) {
    std::vector<Transfer> out;
    bool scl = false, sda = false, intLine = false, open = false;
    int bit = 0;
    uint8_t byte = 0;
    Transfer cur;
    for (const Change& c : trace) {
        if (c.signal == 'I') {
            if (intLine && !c.level) intFalls.push_back(c.ns);
            intLine = c.level;
        } else if (c.signal == 'D') {
            if (scl && sda && !c.level) { // start (or repeated start)
                if (open) out.push_back(cur);
                cur = Transfer{c.ns, c.ns, {}, {}};
                open = true;
                bit = 0;
                byte = 0;
            } else if (scl && !sda && c.level && open) { // stop
                cur.endNs = c.ns;
                out.push_back(cur);
                open = false;
            }
            sda = c.level;
        } else {
            if (scl && !c.level && open && bit == 8) cur.takenNs.push_back(c.ns);
            if (!scl && c.level && open) {
                if (bit < 8) byte = uint8_t(byte << 1 | (sda ? 1 : 0));
                if (++bit == 9) {
                    cur.bytes.push_back(byte);
                    bit = 0;
                    byte = 0;
                }
            }
            scl = c.level;
        }
    }
    return out;
}

struct Reconstructed {
    bool shown = false;
    double latencyMs = 0;
    uint64_t refresh = 0;
};

// The whole check for one finished run in `dir`.
void checkLatencies(const std::string& dir) {
    const std::string json = slurp(dir + "/report.json");
    ASSERT_FALSE(json.empty()) << dir;
    const auto events = objectsOf(json, "touch_events");
    const auto frames = objectsOf(json, "frames");
    const auto changes = objectsOf(json, "panel_changes");
    ASSERT_FALSE(events.empty());
    ASSERT_FALSE(frames.empty());
    const double hz = number(json, "refresh_hz");
    ASSERT_GT(hz, 0);
    const double periodMs = 1000.0 / hz;

    // The refresh whose frame a time falls in: the nearest frame record before it, then whole periods.
    auto frameAt = [&](double ms) -> long {
        double start = NAN, refresh = 0;
        for (const auto& f : frames) {
            if (number(f, "start_ms") > ms) break;
            start = number(f, "start_ms");
            refresh = number(f, "refresh");
        }
        if (std::isnan(start)) return -1;
        return long(refresh) + long(std::floor((ms - start) / periodMs));
    };

    std::vector<uint64_t> intFalls;
    const auto bus = decodeBus(readTrace(dir + "/trace.vcd"), intFalls);
    const double firstEventMs = number(events.front(), "at_ms");

    // Reports: written at an INT pulse when the previous one was acknowledged (0 written to 0x814E).
    struct Timed {
        uint64_t ns;
        int kind; // 0 INT pulse, 1 acknowledge
    };
    std::vector<Timed> timeline;
    for (uint64_t f : intFalls)
        if (double(f) / 1e6 >= firstEventMs) timeline.push_back({f, 0});
    uint16_t pointer = 0;
    struct Read {
        double atMs, capturedMs;
    };
    std::vector<Read> reads; // reads that carried a report to the GUI: points, or a report of no fingers
    for (const Transfer& t : bus) {
        if (t.bytes.empty()) continue;
        if (t.bytes[0] == 0xBA && t.bytes.size() >= 3) {
            pointer = uint16_t(t.bytes[1] << 8 | t.bytes[2]);
            if (pointer == 0x814E && t.bytes.size() == 4 && t.bytes[3] == 0 && t.takenNs.size() >= 4)
                timeline.push_back({t.takenNs[3], 1});
        }
    }
    std::stable_sort(timeline.begin(), timeline.end(), [](const Timed& a, const Timed& b) { return a.ns < b.ns; });
    std::vector<double> captures;
    bool pending = false;
    for (const Timed& x : timeline) {
        if (x.kind == 1) pending = false;
        else if (!pending) {
            captures.push_back(double(x.ns) / 1e6);
            pending = true;
        }
    }
    pointer = 0;
    for (const Transfer& t : bus) {
        if (t.bytes.empty()) continue;
        if (t.bytes[0] == 0xBA && t.bytes.size() >= 3) pointer = uint16_t(t.bytes[1] << 8 | t.bytes[2]);
        if (t.bytes[0] != 0xBB || t.bytes.size() < 2) continue;
        const double at = double(t.startNs) / 1e6;
        const bool carries = pointer == 0x814F || (pointer == 0x814E && t.bytes[1] == 0x80);
        if (!carries) continue;
        double captured = NAN;
        for (double c : captures)
            if (c <= at) captured = c;
        if (!std::isnan(captured)) reads.push_back({at, captured});
    }
    ASSERT_FALSE(reads.empty());

    // Each event's effect must come before the next press or lift has been read.
    std::vector<double> until(events.size(), INFINITY);
    double next = INFINITY;
    for (size_t i = events.size(); i-- > 0;) {
        until[i] = next;
        if (events[i].find("\"move\"") == std::string::npos) next = number(events[i], "at_ms");
    }
    auto latestRead = [&](long frame) {
        double latest = 0;
        for (const Read& rd : reads)
            if (frameAt(rd.atMs) <= frame) latest = std::max(latest, rd.capturedMs);
        return latest;
    };

    size_t compared = 0, shown = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const std::string& e = events[i];
        const double at = number(e, "at_ms");
        Reconstructed r;
        long frame = -1;
        for (const Read& rd : reads)
            if (rd.capturedMs >= at - 1e-6) {
                frame = frameAt(rd.atMs);
                EXPECT_NEAR(number(e, "report_captured_ms"), rd.capturedMs, 0.001) << e;
                EXPECT_NEAR(number(e, "report_read_ms"), rd.atMs, 0.001) << e;
                EXPECT_EQ(number(e, "read_by_frame"), double(frame)) << e;
                break;
            }
        if (frame >= 0)
            for (const auto& c : changes) {
                const long drawnBy = long(number(c, "refresh")) - 1;
                if (drawnBy < frame || number(c, "scanned_ms") <= at) continue;
                if (drawnBy - frame <= 4 && latestRead(drawnBy) < until[i] - 1e-6) {
                    r.shown = true;
                    r.latencyMs = number(c, "scanned_ms") - at;
                    r.refresh = uint64_t(number(c, "refresh"));
                }
                break;
            }
        const double reported = number(e, "latency_ms");
        EXPECT_EQ(!std::isnan(reported), r.shown) << e;
        if (r.shown && !std::isnan(reported)) {
            EXPECT_NEAR(reported, r.latencyMs, 1.0) << e;
            // Never a change that an older report caused: the frame that drew it read this event's report.
            EXPECT_GE(number(e, "shown_in_refresh") - 1, number(e, "read_by_frame")) << e;
            EXPECT_EQ(number(e, "shown_in_refresh"), double(r.refresh)) << e;
            ++shown;
        }
        ++compared;
    }
    EXPECT_EQ(compared, events.size());
    EXPECT_GT(shown, events.size() / 2);
}

class Latency : public ::testing::TestWithParam<const char*> {};

TEST_P(Latency, AgreesWithTheBusTrace) {
    const std::string base = std::string(SYSTEM_OUT_DIR) + "/latency-" + GetParam() + "-" + std::to_string(::getpid());
    fs::create_directories(base);
    std::string scenario = std::string(SCENARIO_DIR) + "/demo.scn";
    if (std::string(GetParam()) == "long-drag") {
        scenario = base + "/drag.scn";
        std::ofstream s(scenario);
        s << "trace PF7 PF8 PD7\nat 900ms\ndown 242 111\nwait 100ms\n";
        for (int i = 0; i < 4; ++i) s << "move 863 111 over 1300ms\nmove 242 111 over 1100ms\n";
        s << "up\nrun 300ms\n";
    }
    std::string args;
    if (std::string(GetParam()) == "image-demo") {
#if defined(FIRMWARE_IMAGE)
        if (!fs::exists(FIRMWARE_IMAGE)) GTEST_SKIP() << "no firmware image at " FIRMWARE_IMAGE;
        args = "--image " FIRMWARE_IMAGE;
#else
        GTEST_SKIP() << "built without the image twin";
#endif
    }
    ASSERT_EQ(runTwin(scenario, base + "/out", args), 0) << slurp(base + "/out.stdout");
    checkLatencies(base + "/out");
    if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

// The demo on the image twin too: the latency with the processor's own time.
INSTANTIATE_TEST_SUITE_P(Runs, Latency, ::testing::Values("demo", "long-drag", "image-demo"), [](const auto& info) {
    const std::string p = info.param;
    return p == "demo" ? "Demo" : p == "long-drag" ? "LongDrag" : "ImageDemo";
});

} // namespace
