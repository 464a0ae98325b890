// The runner's tools around a run: expected pictures (match, difference, missing reference, rewritten
// references), report.json as a library reads it, and report.html rendered by a real browser. Figures
// are checked against reconstructions of their own: pixels compared here, statistics recomputed from the
// report's per-event lists, the page's rendered numbers against report.json.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct RunResult {
    int status = -1;
    std::string out, err;
};

RunResult run(const std::string& args, const std::string& logBase) {
    const std::string cmd = std::string(TWIN_RUN) + " " + args + " > '" + logBase + ".stdout' 2> '" + logBase + ".stderr'";
    const int s = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.out = slurp(logBase + ".stdout");
    r.err = slurp(logBase + ".stderr");
    return r;
}

// For each `attr="NAME">TEXT<` in a page: NAME and TEXT.
std::vector<std::pair<std::string, std::string>> cells(const std::string& page, const std::string& attr) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string open = attr + "=\"";
    for (size_t at = 0; (at = page.find(open, at)) != std::string::npos;) {
        at += open.size();
        const size_t q = page.find("\">", at), lt = page.find('<', at);
        if (q == std::string::npos || lt == std::string::npos || lt < q) continue;
        out.emplace_back(page.substr(at, q - at), page.substr(q + 2, lt - q - 2));
    }
    return out;
}

// The value of the first `attr="VALUE"` after `from` in a page ("" if none).
std::string attribute(const std::string& page, const std::string& attr, size_t from = 0) {
    const std::string open = attr + "=\"";
    const size_t at = page.find(open, from);
    if (at == std::string::npos) return "";
    const size_t end = page.find('"', at + open.size());
    return page.substr(at + open.size(), end - at - open.size());
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A drag of the slider's knob, then a press of the button, with two pictures; `to` is where the drag ends.
std::string dragScenario(int to, const std::string& expectA = "", const std::string& expectB = "") {
    return "at 800ms\npicture a lit" + (expectA.empty() ? "" : " expect " + expectA) +
           "\ndown 242 111\nmove " + std::to_string(to) + " 111 over 200ms\nwait 100ms\npicture b lit" +
           (expectB.empty() ? "" : " expect " + expectB) + "\nup\npress\nrun 100ms\n";
}

class ExpectedPictures : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = std::string(SYSTEM_OUT_DIR) + "/expect-" + std::to_string(::getpid());
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(base_);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string p = base_ + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
    std::string base_;
};

TEST_F(ExpectedPictures, UpdateMatchDifferAndMissing) {
    const std::string ref = base_ + "/ref";
    // Rewriting the references: the run's pictures become them, byte for byte.
    const std::string same = write("same.scn", dragScenario(700));
    RunResult r = run("'" + same + "' --out '" + base_ + "/update' --expect '" + ref + "' --update-expected", base_ + "/update");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("expected pictures: 2 written (2 new, 0 changed), 0 already equal\n"), std::string::npos) << r.out;
    for (const char* n : {"a", "b"})
        EXPECT_EQ(slurp(ref + "/" + n + ".png"), slurp(base_ + "/update/" + n + ".png")) << n;

    // The scenario's own references, relative to its folder: both match.
    const std::string own = write("own.scn", dragScenario(700, "ref/a.png", "ref/b.png"));
    r = run("'" + own + "' --out '" + base_ + "/match'", base_ + "/match");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("expected pictures: 2 match, 0 differ, 0 missing"), std::string::npos) << r.out;
    const json matched = json::parse(slurp(base_ + "/match/report.json"));
    for (const auto& p : matched["pictures"]) EXPECT_EQ(p["expected"]["verdict"], "match") << p.dump();

    // The knob left elsewhere: picture b differs, a still matches.
    const std::string other = write("other.scn", dragScenario(600));
    const std::string out = base_ + "/differ";
    r = run("'" + other + "' --out '" + out + "' --expect '" + ref + "' --check --junit '" + out + "/junit.xml'", out);
    EXPECT_EQ(r.status, 2) << r.err;
    const auto errLines = lines(r.err);
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    const std::string& line = errLines[0];
    unsigned long long count = 0;
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "twin-run: picture 'b' differs from %*s %llu pixels in x %d..%d, y %d..%d", &count,
                          &x0, &x1, &y0, &y1),
              5)
        << line;
    EXPECT_NE(line.find(ref + "/b.png: "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(", see " + out + "/b.diff.png")) << line;
    // The same figures from the two files compared here.
    Picture actual, expected, diff;
    ASSERT_TRUE(readPng(out + "/b.png", actual));
    ASSERT_TRUE(readPng(ref + "/b.png", expected));
    ASSERT_TRUE(readPng(out + "/b.diff.png", diff));
    ASSERT_EQ(actual.px.size(), expected.px.size());
    // The diff picture: expected, actual and the differences side by side below a band of labels.
    ASSERT_GT(diff.width, 3 * actual.width);
    ASSERT_GT(diff.height, actual.height);
    const uint32_t gap = (diff.width - 3 * actual.width) / 2, band = diff.height - actual.height;
    ASSERT_EQ(diff.width, 3 * actual.width + 2 * gap);
    EXPECT_GE(band, 14u); // room for a label
    auto panel = [&](uint32_t index, uint32_t x, uint32_t y) {
        return diff.px[size_t(y + band) * diff.width + index * (actual.width + gap) + x];
    };
    uint64_t differing = 0, red = 0, redOutside = 0, notExpected = 0, notActual = 0;
    int bx0 = 1 << 30, bx1 = -1, by0 = 1 << 30, by1 = -1;
    for (uint32_t y = 0; y < actual.height; ++y)
        for (uint32_t x = 0; x < actual.width; ++x) {
            const size_t i = size_t(y) * actual.width + x;
            if (actual.px[i] != expected.px[i]) {
                ++differing;
                bx0 = std::min(bx0, int(x));
                bx1 = std::max(bx1, int(x));
                by0 = std::min(by0, int(y));
                by1 = std::max(by1, int(y));
            }
            notExpected += panel(0, x, y) != expected.px[i];
            notActual += panel(1, x, y) != actual.px[i];
            if (panel(2, x, y) == 0xFF0000) {
                ++red;
                redOutside += actual.px[i] == expected.px[i];
            }
        }
    EXPECT_GT(differing, 1000u); // the knob moved, not a stray pixel
    EXPECT_EQ(count, differing);
    EXPECT_EQ(red, differing);
    EXPECT_EQ(redOutside, 0u);
    EXPECT_EQ(notExpected, 0u);
    EXPECT_EQ(notActual, 0u);
    // Labels: light pixels in the band above each panel.
    for (uint32_t index = 0; index < 3; ++index) {
        size_t light = 0;
        for (uint32_t y = 0; y < band; ++y)
            for (uint32_t x = 0; x < actual.width; ++x)
                light += diff.px[size_t(y) * diff.width + index * (actual.width + gap) + x] == 0xFFFFFF;
        EXPECT_GT(light, 20u) << "no label above panel " << index;
    }
    EXPECT_EQ(x0, bx0);
    EXPECT_EQ(x1, bx1);
    EXPECT_EQ(y0, by0);
    EXPECT_EQ(y1, by1);
    // The knob's row is where they differ.
    EXPECT_LE(y0, 111);
    EXPECT_GE(y1, 111);
    EXPECT_FALSE(fs::exists(out + "/a.diff.png"));
    // JUnit: a case per picture verdict and per check; b's failure carries the scenario line and the
    // line printed (its picture command is on line 6 of the scenario).
    const std::string junit = slurp(out + "/junit.xml");
    EXPECT_NE(junit.find("tests=\"5\" failures=\"1\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("name=\"picture a equals " + ref + "/a.png\"/>"), std::string::npos) << junit;
    EXPECT_NE(junit.find("name=\"picture b equals " + ref + "/b.png\">\n    <failure message=\"" + other + ":6: " +
                         line.substr(std::string("twin-run: ").size())),
              std::string::npos)
        << junit;
    for (const char* check : {"frames keep coming", "no torn refresh or frame", "slider knob whole and in its track"})
        EXPECT_NE(junit.find(std::string("name=\"check: ") + check + "\"/>"), std::string::npos) << check;
    const json report = json::parse(slurp(out + "/report.json"));
    EXPECT_EQ(report["pictures"][0]["expected"]["verdict"], "match");
    EXPECT_EQ(report["pictures"][1]["expected"]["verdict"], "differ");
    EXPECT_EQ(report["pictures"][1]["expected"]["differing_pixels"], differing);
    EXPECT_EQ(report["pictures"][1]["expected"]["box"], json({bx0, by0, bx1 - bx0 + 1, by1 - by0 + 1}));

    // Rewriting the references from the differing run: b changes, a was already equal and is left alone.
    const auto aBefore = fs::last_write_time(ref + "/a.png");
    r = run("'" + other + "' --out '" + base_ + "/reupdate' --expect '" + ref + "' --update-expected", base_ + "/reupdate");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("expected pictures: 1 written (0 new, 1 changed), 1 already equal\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    " + ref + "/b.png: changed (" + std::to_string(differing) + " pixels differed)\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    " + ref + "/a.png: already equal"), std::string::npos) << r.out;
    EXPECT_EQ(fs::last_write_time(ref + "/a.png"), aBefore);
    EXPECT_EQ(slurp(ref + "/b.png"), slurp(base_ + "/reupdate/b.png"));
    const json updated = json::parse(slurp(base_ + "/reupdate/report.json"));
    EXPECT_EQ(updated["pictures"][0]["expected"]["update"], "equal");
    EXPECT_EQ(updated["pictures"][1]["expected"]["update"], "changed");

    // No reference: one line per picture, non-zero.
    r = run("'" + same + "' --out '" + base_ + "/missing' --expect '" + base_ + "/nowhere'", base_ + "/missing");
    EXPECT_EQ(r.status, 2);
    const auto missing = lines(r.err);
    ASSERT_EQ(missing.size(), 2u) << r.err;
    for (const auto& l : missing) EXPECT_NE(l.find("no expected picture"), std::string::npos) << l;
    EXPECT_FALSE(fs::exists(base_ + "/nowhere"));
}

RunResult runTool(const std::string& tool, const std::string& args, const std::string& logBase) {
    const std::string cmd = tool + " " + args + " > '" + logBase + ".stdout' 2> '" + logBase + ".stderr'";
    const int s = std::system(cmd.c_str());
    return RunResult{WIFEXITED(s) ? WEXITSTATUS(s) : -1, slurp(logBase + ".stdout"), slurp(logBase + ".stderr")};
}

// Every number, string and flag of a report by its dotted path, lists of records left out.
void flatten(const json& j, const std::string& path, std::map<std::string, json>& out) {
    if (j.is_object()) {
        for (const auto& [k, v] : j.items()) flatten(v, path.empty() ? k : path + "." + k, out);
    } else if (!j.is_array() || j.empty() || !j.front().is_object()) {
        out[path] = j;
    }
}

// Two runs compared: a run with itself agrees; runs whose drags end apart differ in exactly the figures
// that differ between their reports, and in picture b (a side-by-side difference written).
TEST_F(ExpectedPictures, CompareRuns) {
    const std::string a = base_ + "/a", b = base_ + "/b";
    ASSERT_EQ(run("'" + write("a.scn", dragScenario(700)) + "' --out '" + a + "'", a).status, 0);
    ASSERT_EQ(run("'" + write("b.scn", dragScenario(600)) + "' --out '" + b + "'", b).status, 0);

    RunResult r = runTool(TWIN_COMPARE, "'" + a + "' '" + a + "' --out '" + base_ + "/same'", base_ + "/same");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out).size(), 1u) << r.out;
    EXPECT_NE(r.out.find("the runs agree"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(base_ + "/same/compare.html"));

    r = runTool(TWIN_COMPARE, "'" + a + "' '" + b + "' --out '" + base_ + "/cmp'", base_ + "/cmp");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::map<std::string, json> fa, fb;
    flatten(json::parse(slurp(a + "/report.json")), "", fa);
    flatten(json::parse(slurp(b + "/report.json")), "", fb);
    size_t differing = 0;
    for (const auto& [k, v] : fa) {
        const bool info = k == "date" || k == "firmware_commit" || k == "scenario" || k.find("seconds") != std::string::npos;
        const bool named = r.out.find("twin-compare: " + k + ": ") != std::string::npos;
        if (info || v == fb[k]) {
            EXPECT_FALSE(named) << k;
            continue;
        }
        EXPECT_TRUE(named) << k << ": " << v << " vs " << fb[k] << "\n" << r.out;
        ++differing;
    }
    EXPECT_GT(differing, 0u);
    EXPECT_NE(r.out.find("twin-compare: picture 'b' differs from " + a + "/b.png"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("picture 'a'"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(base_ + "/cmp/b.diff.png"));
    EXPECT_FALSE(fs::exists(base_ + "/cmp/a.diff.png"));
    EXPECT_NE(slurp(base_ + "/cmp/compare.html").find("The runs differ."), std::string::npos);

    // A folder without a report: one line, status 66.
    r = runTool(TWIN_COMPARE, "'" + a + "' '" + base_ + "/nowhere'", base_ + "/none");
    EXPECT_EQ(r.status, 66);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}

// Misspelt commands and options get a suggestion; --max-quiet makes sense only with --check.
TEST_F(ExpectedPictures, MisspeltWordsGetASuggestion) {
    struct Case {
        std::string scenario, args, message;
        int status;
    } cases[] = {
        {"presss\n", "", "unknown command 'presss' (did you mean 'press'?)", 65},
        {"at 900ms\ntpa 10 10\n", "", ":2: unknown command 'tpa' (did you mean 'tap'?)", 65},
        {"xyzzy\n", "", "unknown command 'xyzzy'\n", 65},
        {"run 10ms\n", "--chek", "--chek (did you mean --check?)", 64},
        {"run 10ms\n", "--update-expect", "(did you mean --update-expected?)", 64},
        {"run 10ms\n", "--max-quiet 5", "--max-quiet: only with --check", 64},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string base = base_ + "/word" + std::to_string(i++);
        const RunResult r = run("'" + write("w" + std::to_string(i) + ".scn", c.scenario) + "' " + c.args, base);
        EXPECT_EQ(r.status, c.status) << c.scenario << c.args;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// One run for the report's checks (a boot costs seconds).
class RunReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::string(SYSTEM_OUT_DIR) + "/report-" + std::to_string(::getpid());
        fs::create_directories(dir_);
        std::ofstream(dir_ + ".scn") << dragScenario(863);
        result_ = new RunResult(run("'" + dir_ + ".scn' --out '" + dir_ + "'", dir_));
    }
    static void TearDownTestSuite() {
        if (::testing::UnitTest::GetInstance()->Passed()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
            fs::remove(dir_ + ".scn", ec);
        }
        delete result_;
        result_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(result_->status, 0) << result_->err;
        report_ = json::parse(slurp(dir_ + "/report.json")); // throws (fails the test) on nan, inf or bad escapes
    }
    static std::string dir_;
    static RunResult* result_;
    json report_;
};
std::string RunReport::dir_;
RunResult* RunReport::result_ = nullptr;

// The summary statistics against the per-frame and per-event lists they summarise.
TEST_F(RunReport, SummariesAgreeWithTheirLists) {
    const json& frames = report_["frames"];
    EXPECT_EQ(report_["frames_rendered"], frames.size());
    double dMin = 1e9, dMax = 0, dSum = 0;
    size_t timed = 0, torn = 0, consecutive = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const json& f = frames[i];
        torn += f["torn"].get<bool>();
        // The native twin leaves the processor out and says so: no processor split, no render time.
        EXPECT_TRUE(f["processor"].is_null());
        EXPECT_TRUE(f["render_ms"].is_null());
        if (f["period_ms"].is_null()) continue;
        const double d = f["period_ms"];
        // A frame's period ends at the next refresh signal: the next frame's start when it rendered too.
        if (i + 1 < frames.size() && frames[i + 1]["refresh"] == f["refresh"].get<uint64_t>() + 1) {
            EXPECT_NEAR(d, frames[i + 1]["start_ms"].get<double>() - f["start_ms"].get<double>(), 0.002);
            ++consecutive;
        }
        dMin = std::min(dMin, d);
        dMax = std::max(dMax, d);
        dSum += d;
        ++timed;
    }
    ASSERT_GT(timed, 0u);
    EXPECT_GT(consecutive, 0u);
    EXPECT_EQ(report_["frame_period_ms"]["count"], timed);
    EXPECT_NEAR(report_["frame_period_ms"]["min"].get<double>(), dMin, 1e-9);
    EXPECT_NEAR(report_["frame_period_ms"]["max"].get<double>(), dMax, 1e-9);
    EXPECT_NEAR(report_["frame_period_ms"]["mean"].get<double>(), dSum / double(timed), 0.001);
    EXPECT_TRUE(report_["render_time_ms"].is_null());
    EXPECT_TRUE(report_["waiting_ms"].is_null());
    EXPECT_NE(report_["processor_time_note"].get<std::string>().find("--image"), std::string::npos);
    EXPECT_EQ(report_["display"]["torn_frames"], torn);

    // The scenario's finger events: down, 13 moves (200 ms in 16 ms steps), up, and the press's two.
    const json& events = report_["touch_events"];
    EXPECT_EQ(events.size(), 1u + 13u + 1u + 2u);
    double lMin = 1e9, lMax = 0, lSum = 0;
    size_t shown = 0;
    for (const auto& e : events) {
        if (e["latency_ms"].is_null()) continue;
        const double l = e["latency_ms"];
        lMin = std::min(lMin, l);
        lMax = std::max(lMax, l);
        lSum += l;
        ++shown;
    }
    ASSERT_GT(shown, 0u);
    EXPECT_EQ(report_["touch_latency_ms"]["events"], events.size());
    EXPECT_EQ(report_["touch_latency_ms"]["shown"], shown);
    EXPECT_NEAR(report_["touch_latency_ms"]["min"].get<double>(), lMin, 1e-9);
    EXPECT_NEAR(report_["touch_latency_ms"]["max"].get<double>(), lMax, 1e-9);
    EXPECT_NEAR(report_["touch_latency_ms"]["mean"].get<double>(), lSum / double(shown), 0.001);
    // The worst event: the first with the largest latency, named in the summary with its scenario line.
    size_t worst = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (!events[i]["latency_ms"].is_null() && events[i]["latency_ms"].get<double>() == lMax) {
            worst = i;
            break;
        }
    EXPECT_EQ(report_["touch_latency_ms"]["worst_event"], worst);
    EXPECT_EQ(report_["touch_latency_ms"]["first_touch_event"], 0u); // the scenario starts with a down
    char expectedLine[200];
    std::snprintf(expectedLine, sizeof expectedLine, "  worst latency: %.1f ms, the %s at %.3f ms (%s.scn:%d)", lMax,
                  events[worst]["kind"].get<std::string>().c_str(), events[worst]["at_ms"].get<double>(), dir_.c_str(),
                  events[worst]["scenario_line"].get<int>());
    EXPECT_NE(result_->out.find(expectedLine), std::string::npos) << expectedLine << "\n" << result_->out;

    for (const auto& p : report_["pictures"]) EXPECT_TRUE(fs::is_regular_file(dir_ + "/" + p["file"].get<std::string>()));
    EXPECT_TRUE(fs::is_regular_file(dir_ + "/report.html"));
}

// report.html in a headless browser: it renders without a script error, and every figure it shows is
// report.json's (or derived from it the way recomputed here).
TEST_F(RunReport, PageRendersTheReportsFigures) {
    if (std::string(CHROMIUM).empty()) GTEST_SKIP() << "chromium is not installed";
    const std::string dom = dir_ + "/dom.html";
    const std::string cmd = std::string(CHROMIUM) +
                            " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --disable-quic --no-first-run --disable-background-networking --disable-component-update --disable-sync --user-data-dir='" + dir_ +
                            "/browser' --dump-dom 'file://" + fs::absolute(dir_ + "/report.html").string() + "' > '" +
                            dom + "' 2> '" + dir_ + "/browser.log'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir_ + "/browser.log");
    const std::string page = slurp(dom);
    ASSERT_NE(page.find("<title>report ok</title>"), std::string::npos) << page.substr(0, 400);

    auto lookup = [&](const std::string& path) {
        const json* j = &report_;
        std::istringstream in(path);
        for (std::string k; std::getline(in, k, '.');) j = &(*j)[k];
        return *j;
    };
    size_t figures = 0;
    for (const auto& [key, text] : cells(page, "data-key")) {
        const json v = lookup(key);
        ASSERT_TRUE(v.is_number()) << key;
        EXPECT_NEAR(std::stod(text), v.get<double>(), 0.0005) << key;
        ++figures;
    }
    EXPECT_GE(figures, 30u); // the run's figures, the bus's and the electrical rules' totals

    const double busy = report_["dma2d"]["busy_ms"], sim = report_["simulated_ms"];
    uint64_t changed = 0;
    for (const auto& f : report_["frames"]) changed += f["pixels_changed"].get<uint64_t>();
    std::map<std::string, std::string> derived;
    for (const auto& [key, text] : cells(page, "data-derived")) derived[key] = text;
    ASSERT_EQ(derived.size(), 2u);
    EXPECT_NEAR(std::stod(derived["dma2d_busy_share_percent"]), 100 * busy / sim, 0.005);
    EXPECT_EQ(derived["pixels_changed_total"], std::to_string(changed));

    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = 0; (at = page.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
        return n;
    };
    // Each lane holds every frame (or finger event); one picture per picture taken.
    std::map<std::string, size_t> lanes;
    for (const char* lane : {"frame-period", "dma2d-busy", "pixels-changed", "finger-events"}) {
        const size_t at = page.find(std::string("class=\"lane ") + lane + "\"");
        ASSERT_NE(at, std::string::npos) << lane;
        lanes[lane] = std::stoul(attribute(page, "data-points", at));
    }
    EXPECT_EQ(lanes["frame-period"], report_["frames"].size());
    EXPECT_EQ(lanes["dma2d-busy"], report_["frames"].size());
    EXPECT_EQ(lanes["pixels-changed"], report_["frames"].size());
    EXPECT_EQ(lanes["finger-events"], report_["touch_events"].size());
    EXPECT_EQ(count("<img src=\"data:image/png;base64,"), report_["pictures"].size());
    // The console text, as written.
    EXPECT_NE(page.find("<pre id=\"console\">"), std::string::npos);

    // The latency histogram against one built here from the events, with the page's bin width.
    const std::string binText = attribute(page, "data-bin-ms");
    ASSERT_FALSE(binText.empty());
    const double bin = std::stod(binText);
    std::map<int, int> expected;
    for (const auto& e : report_["touch_events"])
        if (!e["latency_ms"].is_null()) ++expected[int(std::floor(e["latency_ms"].get<double>() / bin))];
    std::map<int, int> shown;
    const std::string bar = "class=\"latency-bin\"";
    for (size_t at = 0; (at = page.find(bar, at)) != std::string::npos; at += bar.size()) {
        const int n = std::stoi(attribute(page, "data-count", at));
        if (n != 0) shown[int(std::lround(std::stod(attribute(page, "data-from", at)) / bin))] = n;
    }
    EXPECT_EQ(shown, expected);
}

} // namespace
