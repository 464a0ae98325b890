// twin-run: boots the firmware in the board twin, plays a scenario and records what it asks for.
//
//   twin-run SCENARIO [--out DIR] [--live] [--expect REFDIR] [--update-expected] [--check [--max-quiet N]]
//
// DIR (default out/<scenario name>) receives console.txt, report.json, report.html, the scenario's
// pictures as NAME.png and, when the scenario traces pins, trace.vcd. --live echoes the console as it
// arrives. Pictures with a reference (`expect` in the scenario, or REFDIR/NAME.png) are compared with it
// pixel for pixel; a difference leaves NAME.diff.png. --check checks every refresh (checks.hpp).
// `twin-run --help` lists the exit statuses.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "checks.hpp"
#include "cli_suggest.hpp"
#include "compare.hpp"
#include "devices/gt911_board.hpp"
#include "devices/dma2d.hpp"
#include "devices/ltdc.hpp"
#include "expectations.hpp"
#include "files.hpp"
#include "numbers.hpp"
#include "junit.hpp"
#include "observer.hpp"
#include "process.hpp"
#include "watch.hpp"
#include "report.hpp"
#include "pin_holds.hpp"
#include "report_html.hpp"
#include "scenario.hpp"
#include "suite.hpp"
#include "trace_pins.hpp"
#include "trace/vcd.hpp"
#include "twin/boot.hpp"
#include "twin/firmware.hpp"
#if defined(TWIN_IMAGE)
#include "coverage.hpp"
#include "debugger.hpp"
#include "image_twin.hpp"
#include "profiler.hpp"
#endif

using namespace twin;
using namespace twin::runner;

namespace {

// A picture's reference, read before the run writes anything: a run can never compare its pictures with
// files it wrote itself.
struct Reference {
    std::string path;
    bool present = false; // the file exists (`bytes` holds it, or `error` says why it cannot be read)
    std::string bytes;
    std::string error;
};

// Everything the stop callback needs; lives for the whole (never returning) run.
struct Run {
    std::map<std::string, Reference> references; // by picture name
    Scenario scenario;
    std::string outDir;
    std::string expectDir;  // --expect: every picture against DIR/NAME.png
    std::string junitPath;  // --junit: the verdicts as JUnit XML
    bool updateExpected = false;
    std::vector<std::string> mismatches; // one line per picture that fails its reference
    RunFacts facts;
    std::vector<std::string> errors;  // the run failed (exit 1)
    std::string outputError;          // an output file could not be written (exit 73); the first only
    std::string optionalError;        // the same for an optional output (--junit, --profile, --coverage,
                                      // --bus-log): the run's other results are still written
    std::vector<std::pair<std::string, std::string>> heldPictures; // (temporary, final) names: pictures stay
                                      // under their temporary names until the run's results are complete
    VcdWriter vcd;
    std::string vcdTemp;
    int hostOut = 1;
    std::chrono::steady_clock::time_point wallStart;
    std::clock_t cpuStart = 0; // taken with wallStart, so both figures cover the same span
    bool progress = false;         // a progress line on stderr (a terminal)
    RefreshChecks* checks = nullptr; // --check
    std::chrono::steady_clock::time_point lastProgress;
#if defined(TWIN_IMAGE)
    image::Profiler* profiler = nullptr; // --profile
    image::Coverage* coverage = nullptr; // --coverage
#endif
};

// Simulated time and speed, redrawn in place a few times a second. Called at each display refresh, so
// that it adds no event of its own to the twin's clock (events steer the twin's time jumps).
void showProgress(Run& run, Board& board) {
    if (!run.progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - run.lastProgress >= std::chrono::milliseconds(250)) {
        run.lastProgress = now;
        const double wall = std::chrono::duration<double>(now - run.wallStart).count();
        const double sim = toMs(board.now()) / 1000.0;
        char line[160];
        if (run.scenario.endFrames == 0)
            std::snprintf(line, sizeof line, "\r\033[Ktwin-run: %.2f of %.2f s simulated, %.2fx real time", sim,
                          toMs(run.scenario.endTime) / 1000.0, wall > 0 ? sim / wall : 0.0);
        else
            std::snprintf(line, sizeof line, "\r\033[Ktwin-run: %.2f s simulated, %.2fx real time", sim,
                          wall > 0 ? sim / wall : 0.0);
        hostLog("%s", line);
    }
}

// --update-expected: the reference rewritten only when its pixels differ from the run's (or it is new), so
// the summary can say which references changed and which were already equal.
void updateReference(Run& run, PictureTaken& t, const std::string& actualPath) {
    t.verdict = "updated";
    std::string e;
    Image actual, old;
    if (std::filesystem::exists(t.reference) && readPng(t.reference, old, e) && readPng(actualPath, actual, e)) {
        const PictureDiff d = comparePictures(actual, old);
        if (d.same()) {
            t.update = "equal";
            return;
        }
        t.update = "changed";
        t.differing = d.sizesDiffer ? actual.px.size() : d.differing;
    } else {
        t.update = "new";
    }
    if (!replaceFile(actualPath, t.reference, e) && run.outputError.empty()) run.outputError = e;
}

// Each picture with a reference (its own `expect`, or --expect DIR) against it, read back from the file
// written, pixel for pixel; or, with --update-expected, the references rewritten from the run.
void checkPictures(Run& run) {
    for (PictureTaken& t : run.facts.pictures) {
        const auto ref = run.references.find(t.name);
        if (ref == run.references.end()) continue;
        const Reference& r = ref->second;
        const std::string& reference = r.path;
        t.reference = reference;
        const std::string actualPath = run.outDir + "/" + t.file;
        std::string e;
        if (run.updateExpected) {
            updateReference(run, t, actualPath);
            continue;
        }
        if (!r.present) {
            t.verdict = "missing";
            t.mismatch = "picture '" + t.name + "': no expected picture " + escaped(reference) +
                                     " (--update-expected writes it)";
            run.mismatches.push_back(t.mismatch);
            continue;
        }
        Image actual, expected;
        uint32_t refWidth = 0, refHeight = 0;
        if (!r.error.empty()) e = r.error;
        else if (!pngDimensions(r.bytes, refWidth, refHeight))
            e = "cannot read " + reference + ": not a PNG picture this runner can read";
        else readPng(actualPath, actual, e);
        if (!e.empty()) {
            t.verdict = "missing";
            t.mismatch = "picture '" + t.name + "': " + escaped(e);
            run.mismatches.push_back(t.mismatch);
            continue;
        }
        // The size from the header first: a reference of another size is not decoded at all.
        if (refWidth != actual.width || refHeight != actual.height) {
            expected.width = refWidth;
            expected.height = refHeight;
        } else if (!decodePng(r.bytes, reference, expected, e)) {
            t.verdict = "missing";
            t.mismatch = "picture '" + t.name + "': " + escaped(e);
            run.mismatches.push_back(t.mismatch);
            continue;
        }
        CompareRule rule;
        for (const PictureRequest& p : run.scenario.pictures)
            if (p.name == t.name) rule = CompareRule{p.masks, p.tolerance};
        const PictureDiff d = comparePictures(actual, expected, rule);
        if (d.same()) {
            t.verdict = "match";
            continue;
        }
        t.verdict = "differ";
        std::string diffPath;
        if (d.sizesDiffer) {
            t.differing = actual.px.size();
            t.box = Area{0, 0, int(actual.width), int(actual.height)};
        } else {
            t.differing = d.differing;
            t.box = Area{d.x0, d.y0, d.x1 - d.x0 + 1, d.y1 - d.y0 + 1};
            t.diffFile = t.name + ".diff.png";
            diffPath = run.outDir + "/" + t.diffFile;
            const Image sideBySide = diffPicture(actual, expected, d.differing, "expected", "actual", rule);
            if (!writePngAtomic(diffPath, sideBySide.px, sideBySide.width, sideBySide.height, 1.0, e)) {
                if (run.outputError.empty()) run.outputError = e;
                t.diffFile.clear();
                diffPath.clear();
            }
        }
        t.mismatch = escaped(describeDiff(t.name, reference, actual, expected, d, diffPath));
        run.mismatches.push_back(t.mismatch);
    }
}

// Each picture's reference (its own `expect`, or --expect DIR), read now, before anything is written.
// False with `error` when the output folder is where a reference lies: the run would compare its
// pictures with themselves (or, with --update-expected, copy them onto themselves).
bool readReferences(Run& run, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool outExists = fs::is_directory(run.outDir, ec);
    for (const PictureRequest& p : run.scenario.pictures) {
        std::string path = p.expect;
        if (!run.expectDir.empty()) path = run.expectDir + "/" + p.name + ".png";
        if (path.empty()) continue;
        fs::path folder = fs::path(path).parent_path();
        if (folder.empty()) folder = ".";
        if (outExists && fs::exists(folder, ec) && fs::equivalent(folder, run.outDir, ec)) {
            error = "the output folder " + run.outDir + " holds the reference " + path +
                    ": the run would compare its pictures with themselves (choose another --out)";
            return false;
        }
        Reference r;
        r.path = path;
        r.present = fs::exists(path, ec);
        if (r.present && !run.updateExpected) readFileCapped(path, kMaxPngBytes, r.bytes, r.error);
        run.references[p.name] = std::move(r);
    }
    return true;
}

constexpr int kOutputFailed = 73; // EX_CANTCREAT
constexpr int kImageFaulted = 6;

// An output file could not be written: keep the first cause and end the run now (the rest of it could
// not be recorded either). The stop callback prints the one line.
void outputFailed(Run& run, Board& board, const std::string& error) {
    if (!run.outputError.empty()) return;
    run.outputError = error;
    board.stopAt(board.now());
}

std::string vcdError(const Run& run) {
    return "cannot write " + run.outDir + "/trace.vcd: " + std::strerror(run.vcd.error() != 0 ? run.vcd.error() : EIO);
}

// One line per register write to the display controller or the DMA2D: "ltdc|dma2d OFFSET VALUE".
void logBusWrite(std::string& log, uintptr_t address, uint32_t value) {
    const char* name = nullptr;
    uintptr_t base = 0;
    if (address - Ltdc::kBase < Ltdc::kSize) { name = "ltdc"; base = Ltdc::kBase; }
    else if (address - Dma2d::kBase < Dma2d::kSize) { name = "dma2d"; base = Dma2d::kBase; }
    if (!name) return;
    char line[48];
    std::snprintf(line, sizeof line, "%s %03lx %08x\n", name, static_cast<unsigned long>(address - base), value);
    log += line;
}

#if defined(TWIN_IMAGE)
ImageFacts imageFacts(const image::ImageTwin& t) {
    const image::Facts f = t.facts();
    ImageFacts i;
    i.present = true;
    i.elf = f.elfPath;
    i.instructions = f.instructions;
    i.idleJumps = f.idleJumps;
    i.exceptions = f.exceptions;
    i.cycles = f.cycles;
    i.stackTop = f.stackTop;
    i.stackReserved = f.stackTop - f.stackReservedBottom;
    i.stackHighWater = f.stackHighWater;
    i.lowestSp = f.lowestSp;
    i.heapUsed = f.heapEnd - f.heapStart;
    i.heapAvailable = f.heapLimit - f.heapStart;
    for (const auto& x : f.faults) i.faults.push_back(x.line);
    return i;
}

// --profile and --coverage: the files, and the per-frame split for the report.
void writeImageRecords(Run& run, const image::ImageTwin& t) {
    HostOutput host;
    std::string e;
    if (run.profiler) {
        for (const auto& s : run.profiler->frames()) run.facts.frameCpu[s.frame] = FrameCpu{s.cycles, s.top};
        run.facts.profileCycles = run.profiler->total();
        if (!writeFileAtomic(run.facts.profilePath, run.profiler->callgrind(t.facts().elfPath), e) &&
            run.optionalError.empty())
            run.optionalError = e;
    }
    if (run.coverage) {
        // The test name: the scenario's (the tracefile keeps the letters lcov allows).
        const std::string test = std::filesystem::path(run.facts.scenarioPath).stem().string();
        std::vector<std::string> missing;
        const std::string trace = run.coverage->tracefile(test, e, &missing);
        // Sources not on this machine are left out of the tracefile, named in a warning: the lines that
        // were found are still worth having.
        if (!missing.empty()) {
            std::string names;
            for (size_t i = 0; i < missing.size() && i < 3; ++i) names += (i ? ", " : "") + missing[i];
            if (missing.size() > 3) names += " and " + std::to_string(missing.size() - 3) + " more";
            hostLog("twin-run: warning: --coverage: %zu source files not found, left out of %s: %s\n", missing.size(),
                    escaped(run.facts.coveragePath).c_str(), escaped(names).c_str());
        }
        if (!writeFileAtomic(run.facts.coveragePath, trace, e) && run.optionalError.empty()) run.optionalError = e;
    }
}
#endif

// Hands the scenario's faults to the models when they are due; one clock event waits for the next.
struct FaultFeed {
    const std::vector<FaultStep>& faults;
    Board& board;
    TouchPanel& touch;
    size_t next = 0;
    PinHolds holds;
};

void applyFault(FaultFeed& feed, size_t index) {
    Board& board = feed.board;
    TouchPanel& touch = feed.touch;
    const FaultStep& f = feed.faults[index];
    switch (f.kind) {
    case FaultStep::Garbage: touch.garbage(f.at, f.until); break;
    case FaultStep::IntStorm: touch.intStorm(f.at, f.period, f.until); break;
    case FaultStep::Unplug: touch.unplug(); break;
    case FaultStep::Replug: touch.replug(); break;
    case FaultStep::Point:
        touch.injectReport(0x81, {0, uint8_t(f.x), uint8_t(f.x >> 8), uint8_t(f.y), uint8_t(f.y >> 8), 0x20, 0, 0});
        break;
    case FaultStep::PinStuck: {
        Pin& pin = board.gpio().pin(Port(f.pin.port - 'A'), f.pin.index);
        pin.stick(f.high);
        feed.holds.start(f.pin.name(), index, f.high);
        if (f.until != kNever)
            board.clock().at(f.until, [&pin, &feed, index] {
                const PinHolds::Level now = feed.holds.end(feed.faults[index].pin.name(), index);
                if (now.held) pin.stick(now.high);
                else pin.unstick();
            });
        break;
    }
    }
}

void feedFaults(FaultFeed& feed) {
    while (feed.next < feed.faults.size() && feed.faults[feed.next].at <= feed.board.now())
        applyFault(feed, feed.next++);
    if (feed.next < feed.faults.size())
        feed.board.clock().at(feed.faults[feed.next].at, [&feed] { feedFaults(feed); });
}

void endProgress(const Run& run) {
    if (run.progress) hostLog("\r\033[K");
}

// The panel now as a PNG, dimmed to `level`; with `temp`, left under that temporary name.
bool writePanel(const std::string& path, Observer& obs, double level, std::string* temp, std::string& error) {
    Ltdc* ltdc = obs.ltdc();
    // Before the display controller is set up the panel is dark.
    static const std::vector<uint32_t> dark(size_t(kPanelWidth) * kPanelHeight, 0);
    const bool lit = ltdc != nullptr && ltdc->width() != 0 && ltdc->height() != 0;
    const auto& px = lit ? ltdc->panel() : dark;
    const uint32_t w = lit ? ltdc->width() : kPanelWidth, h = lit ? ltdc->height() : kPanelHeight;
    return temp ? writePngHeld(path, px, w, h, level, *temp, error) : writePngAtomic(path, px, w, h, level, error);
}

void takePicture(Run& run, Board& board, Observer& obs, const PictureRequest& p) {
    if (!run.outputError.empty()) return;
    HostOutput host;
    const double level = p.lit ? board.tim2().backlight() : 1.0;
    const std::string file = p.name + ".png";
    std::string error, temp;
    if (!writePanel(run.outDir + "/" + file, obs, level, &temp, error)) {
        outputFailed(run, board, error);
        return;
    }
    run.heldPictures.emplace_back(temp, run.outDir + "/" + file);
    PictureTaken t;
    t.name = p.name;
    t.file = file;
    t.at = board.now();
    t.refresh = obs.completedRefreshes();
    t.backlight = level;
    run.facts.pictures.push_back(std::move(t));
}

// The knob expectation `index`, read from the panel now.
void readKnob(Run& run, Observer& obs, size_t index) {
    const Expectation& e = run.scenario.expectations[index];
    ExpectationResult& r = run.facts.expectations[index];
    const Ltdc* ltdc = obs.ltdc();
    std::string why = "no panel picture";
    int edge = 0;
    const int value = ltdc && ltdc->width() != 0 ? knobValue(ltdc->panel(), ltdc->width(), ltdc->height(), why, &edge) : -1;
    if (value < 0) r.failure = why;
    else if (value != e.value)
        r.failure = "the knob shows " + std::to_string(value) + " (its left edge at x " + std::to_string(edge) + ")";
}

// Every expectation gets its place in the results now; knobs are read at their time, the rest is judged
// at the run's end.
void watchExpectations(Run& run, Board& board, Observer& obs) {
    const auto& all = run.scenario.expectations;
    run.facts.expectations.resize(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        run.facts.expectations[i].where = where(run.scenario, all[i].source, all[i].line);
        run.facts.expectations[i].what = describe(all[i]);
        if (all[i].kind == Expectation::Knob) board.clock().at(all[i].at, [&run, &obs, i] { readKnob(run, obs, i); });
    }
}

std::string milliseconds(Time t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f ms", toMs(t));
    return buf;
}

void judgeExpectations(Run& run, Board& board, Observer& obs) {
    const Scenario& s = run.scenario;
    EventLatencies latencies(s, obs);
    for (size_t i = 0; i < s.expectations.size(); ++i) {
        const Expectation& e = s.expectations[i];
        ExpectationResult& r = run.facts.expectations[i];
        if (e.kind == Expectation::Console) r.failure = consoleVerdict(board.console(), e, board.now());
        if (e.kind != Expectation::Latency) continue;
        if (e.event != Expectation::kEveryEvent) {
            const TouchStep& t = s.touches[e.event];
            const TouchLatency l = latencies.of(e.event);
            const std::string event = std::string(t.kind == TouchStep::Down ? "down" : t.kind == TouchStep::Up ? "up" : "move") +
                                      " at " + milliseconds(t.at) + " (" + where(s, t.source, t.line) + ")";
            if (!l.shown) r.failure = "the " + event + " changed nothing on the panel";
            else if (!latencyMet(l.scannedAt - t.at, e.limit))
                r.failure = "the " + event + " took " + exactMs(l.scannedAt - t.at);
            continue;
        }
        size_t over = 0, worst = 0;
        Time worstLatency = 0;
        for (size_t k = 0; k < s.touches.size(); ++k) {
            if (s.touches[k].finger != 0) continue;
            const TouchLatency l = latencies.of(k);
            if (!l.shown || latencyMet(l.scannedAt - s.touches[k].at, e.limit)) continue;
            if (over++ == 0 || l.scannedAt - s.touches[k].at > worstLatency) {
                worst = k;
                worstLatency = l.scannedAt - s.touches[k].at;
            }
        }
        if (over != 0)
            r.failure = std::to_string(over) + " finger events over the limit, the worst " + exactMs(worstLatency) +
                        " (the " + std::string(s.touches[worst].kind == TouchStep::Down ? "down" : s.touches[worst].kind == TouchStep::Up ? "up" : "move") +
                        " at " + milliseconds(s.touches[worst].at) + ", " + where(s, s.touches[worst].source, s.touches[worst].line) + ")";
    }
}

#if defined(TWIN_IMAGE)
// For the debugger's monitor: the scenario's first event after `now`.
std::string nextScenarioEvent(const Scenario& s, Time now) {
    Time at = kNever;
    std::string what;
    int line = 0;
    auto consider = [&](Time t, const std::string& w, int l) {
        if (t > now && t < at) {
            at = t;
            what = w;
            line = l;
        }
    };
    for (const TouchStep& t : s.touches) {
        static const char* const kinds[] = {"down", "move", "up"};
        std::string w = kinds[t.kind];
        if (t.kind != TouchStep::Up) w += " " + std::to_string(t.x) + " " + std::to_string(t.y);
        consider(t.at, "finger " + w, t.line);
    }
    for (const PictureRequest& p : s.pictures)
        if (p.at != kNever) consider(p.at, "picture " + p.name, p.line);
    for (const FaultStep& f : s.faults) {
        static const char* const kinds[] = {"touch unplug", "touch replug", "touch report garbage", "touch int storm",
                                            "touch point", "pin stuck"};
        consider(f.at, kinds[f.kind], f.line);
        if (f.until != kNever && f.until != f.at) consider(f.until, std::string(kinds[f.kind]) + " ends", f.line);
    }
    if (s.endFrames == 0) consider(s.endTime, "the end of the run", 0);
    char buf[96];
    if (at == kNever) {
        std::snprintf(buf, sizeof buf, "no scenario event after %.6f ms", toMs(now));
        return s.endFrames != 0 ? std::string(buf) + " (the run ends after refresh " + std::to_string(s.endFrames) + ")"
                                : buf;
    }
    std::snprintf(buf, sizeof buf, "next scenario event at %.6f ms (in %.6f ms): ", toMs(at), toMs(at - now));
    return buf + what + (line != 0 ? " (scenario line " + std::to_string(line) + ")" : "");
}
#endif

} // namespace

int main(int argc, char** argv) {
    guardProcess("twin-run");
    if (const int status = watchRunsIfAsked(argc, argv); status >= 0) return status;
#if defined(TWIN_IMAGE)
    image::reserveChipMemory(argv); // before the heap can grow into the chip's memories
#endif
    Run* run = new Run; // never freed: the run ends by process exit
    run->wallStart = std::chrono::steady_clock::now();
    run->cpuStart = std::clock();
    bool live = false;
    std::vector<std::string> scenarioPaths;
    std::string scenarioPath;
    std::string jobsText, shardText;
    std::string imagePath, busLogPath, profilePath, coveragePath;
    double hangMs = 2000;
    std::string hangText, maxQuietText;
    uint64_t traceResolutionNs = 1;
    std::string traceResolutionText;
    int gdbPort = -1;
    std::string gdbText;
    bool noSkip = false;
    bool semihosting = false;
    {
        CLI::App cli{"Boots the firmware in the board twin, plays a scenario and records what it asks for.",
                     "twin-run"};
        cli.add_option("scenario", scenarioPaths,
                       "the scenario file; several, or folders (their *.scn files), make a suite: each scenario run "
                       "in a process of its own, its results in DIR/<scenario name>/, one JUnit file and a page "
                       "DIR/index.html for all")
            ->required();
        cli.add_option("--out", run->outDir, "folder for the results (default: out/<scenario name>; a suite: out/suite)")
            ->option_text("DIR");
        cli.add_option("-j,--jobs", jobsText, "a suite: scenarios run at a time (1..64, default 1)")->option_text("N");
        cli.add_option("--shard", shardText,
                       "a suite: play only shard INDEX of COUNT (scenario k, in path order, is in shard k mod COUNT); "
                       "without it, Bazel's TEST_TOTAL_SHARDS / TEST_SHARD_INDEX or GoogleTest's GTEST_TOTAL_SHARDS / "
                       "GTEST_SHARD_INDEX are honoured")
            ->option_text("INDEX/COUNT");
        cli.add_flag("--live", live, "echo the console as it arrives");
        bool watched = false; // taken up before the options are read (watch.cpp); listed for --help
        cli.add_flag("--watch", watched, "run again each time the runner is rebuilt or a file it was given (the scenario, "
                                "the image) changes, until Ctrl-C");
        cli.add_option("--expect", run->expectDir,
                       "compare every picture with DIR/NAME.png (instead of the scenario's own 'expect' files)")
            ->option_text("DIR");
        cli.add_flag("--update-expected", run->updateExpected,
                     "write the run's pictures as the expected ones instead of comparing");
        cli.add_option("--junit", run->junitPath,
                       "also write the verdicts (each expected picture, each check) as JUnit XML to FILE")
            ->option_text("FILE");
        bool check = false;
        uint64_t maxQuiet = 90;
        cli.add_flag("--check", check,
                     "check every display refresh: frames keep coming, no tearing, the slider's knob whole and "
                     "in its track (report.json 'checks')");
        cli.add_option("--max-quiet", maxQuietText, "with --check: refreshes in a row without a rendered frame allowed "
                                               "(default 90)")->option_text("N");
#if defined(TWIN_IMAGE)
        cli.add_option("--image", imagePath,
                       "run this firmware image (build/target/firmware.elf) instruction by instruction instead of "
                       "the firmware compiled into the runner")
            ->option_text("FILE.elf");
        cli.add_option("--hang-after", hangText,
                       "with --image: a hang when no display refresh is handled for this long (1..3600000; before the "
                       "first refresh 2000 ms more)")
            ->option_text("MS");
        cli.add_option("--gdb", gdbText,
                       "with --image: serve gdb on 127.0.0.1:PORT (0..65535; 0: any free port), halted before the "
                       "first instruction until it attaches")
            ->option_text("PORT");
        cli.add_flag("--semihosting", semihosting,
                     "with --image: serve the image's semihosting calls (bkpt 0xab): its console text on stderr, "
                     "its exit ending the run (a code other than success as a fault)");
        cli.add_option("--profile", profilePath,
                       "with --image: write where the image's cycles went (per function, exclusive and inclusive, "
                       "call counts and edges) to FILE in callgrind's format, and each frame's top functions to "
                       "report.json")
            ->option_text("FILE");
        cli.add_option("--coverage", coveragePath,
                       "with --image: write the source lines the image executed to FILE as an lcov tracefile")
            ->option_text("FILE");
#endif
        cli.add_option_function<std::string>(
               "--trace-resolution",
               [&traceResolutionNs, &traceResolutionText](const std::string& v) {
                   static const std::pair<const char*, uint64_t> steps[] = {
                       {"1ns", 1}, {"10ns", 10}, {"100ns", 100}, {"1us", 1000}, {"10us", 10'000}, {"100us", 100'000},
                       {"1ms", 1'000'000}};
                   for (const auto& [name, ns] : steps)
                       if (v == name) {
                           traceResolutionNs = ns;
                           traceResolutionText = v;
                           return;
                       }
                   throw CLI::ValidationError("--trace-resolution", "'" + v + "' is not one of 1ns 10ns 100ns 1us 10us 100us 1ms");
               },
               "time step of trace.vcd (default 1ns); a coarser one keeps long traces light, pulses shorter "
               "than a step may vanish")
            ->option_text("1ns|10ns|100ns|1us|10us|100us|1ms");
        cli.add_flag("--no-skip", noSkip,
                     "run every wait pass by pass instead of skipping to the event that ends it, and compare "
                     "every frame-buffer row instead of passing over rows nobody wrote (slower; the results are "
                     "the same)");
        cli.add_option("--bus-log", busLogPath,
                       "write the register writes to the display controller and the DMA2D and the SDRAM commands, "
                       "in order, to FILE")
            ->option_text("FILE");
        cli.footer("Exit status: 0 done, 2 pictures differ from the expected ones (or these are missing; results "
                   "written, NAME.diff.png shows the difference), 3 --check found anomalies (results written), "
                   "6 the image faulted, hung or overflowed its stack (results written), 64 bad command line, "
                   "65 bad scenario, 66 bad image, 69 --gdb port not available, 73 output not writable, 1 run "
                   "failed.");
        try {
            cli.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return cli.exit(e);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "twin-run: %s%s (see twin-run --help)\n", escaped(e.what()).c_str(),
                         optionSuggestion(cli, argc, argv).c_str());
            return 64;
        }
        // Numbers with their ranges: one line naming the option, never a wrapped or saturated value.
        auto badOption = [](const char* option, const std::string& why) {
            std::fprintf(stderr, "twin-run: %s: %s (see twin-run --help)\n", option, why.c_str());
            return 64;
        };
        std::string why;
        if (!maxQuietText.empty()) {
            if (!check) return badOption("--max-quiet", "only with --check");
            if (!parseWhole(maxQuietText, 1, 1'000'000, maxQuiet, why)) return badOption("--max-quiet", why);
        }
        if (!hangText.empty()) {
            if (imagePath.empty()) return badOption("--hang-after", "only with --image");
            if (!parseDecimal(hangText, 1, 3'600'000, hangMs, why)) return badOption("--hang-after", why);
        }
        if (!gdbText.empty()) {
            uint64_t port = 0;
            if (!parseWhole(gdbText, 0, 65535, port, why)) return badOption("--gdb", why);
            gdbPort = int(port);
        }
        if ((!profilePath.empty() || !coveragePath.empty()) && imagePath.empty()) {
            std::fprintf(stderr, "twin-run: --profile and --coverage need --image\n");
            return 64;
        }
        if (semihosting && imagePath.empty()) {
            std::fprintf(stderr, "twin-run: --semihosting needs --image\n");
            return 64;
        }
        if (gdbPort >= 0 && imagePath.empty()) {
            std::fprintf(stderr, "twin-run: --gdb needs --image (the firmware compiled into the runner is debugged "
                                 "with the host's gdb, see README)\n");
            return 64;
        }
        run->facts.checks.maxQuietRefreshes = check ? maxQuiet : 0;
        run->facts.checks.enabled = check;

        // A suite: several scenarios, a folder, or a shard asked for.
        Shard shard;
        if (!shardText.empty() && !parseShard(shardText, shard, why)) return badOption("--shard", why);
        if (shardText.empty() && !shardFromEnvironment([](const char* name) { return std::getenv(name); }, shard, why)) {
            std::fprintf(stderr, "twin-run: %s\n", escaped(why).c_str());
            return 64;
        }
        const bool sharded = !shardText.empty() || shard.count > 1;
        uint64_t jobs = 1;
        if (!jobsText.empty() && !parseWhole(jobsText, 1, 64, jobs, why)) return badOption("--jobs", why);
        std::error_code ec;
        if (scenarioPaths.size() > 1 || std::filesystem::is_directory(scenarioPaths[0], ec) || sharded) {
            for (const auto& [option, given] : {std::pair<const char*, bool>{"--expect", !run->expectDir.empty()},
                                                {"--live", live}, {"--gdb", !gdbText.empty()},
                                                {"--profile", !profilePath.empty()}, {"--coverage", !coveragePath.empty()},
                                                {"--bus-log", !busLogPath.empty()}})
                if (given) return badOption(option, "not for a suite (give it to one scenario's run)");
            SuiteOptions o;
            std::string e;
            std::vector<std::string> all;
            if (!collectScenarios(scenarioPaths, all, e)) {
                std::fprintf(stderr, "twin-run: %s\n", e.c_str());
                return 66;
            }
            o.scenarios = shardOf(all, shard);
            o.shard = shard;
            o.jobs = unsigned(jobs);
            std::error_code selfError;
            o.self = std::filesystem::read_symlink("/proc/self/exe", selfError).string();
            if (selfError) o.self = argv[0];
            o.outDir = run->outDir.empty() ? "out/suite" : run->outDir;
            o.junitPath = run->junitPath.empty() ? o.outDir + "/junit.xml" : run->junitPath;
            if (check) o.passOn.push_back("--check");
            if (!maxQuietText.empty()) o.passOn.insert(o.passOn.end(), {"--max-quiet", maxQuietText});
            if (run->updateExpected) o.passOn.push_back("--update-expected");
            if (!imagePath.empty()) o.passOn.insert(o.passOn.end(), {"--image", imagePath});
            if (!hangText.empty()) o.passOn.insert(o.passOn.end(), {"--hang-after", hangText});
            if (noSkip) o.passOn.push_back("--no-skip");
            if (traceResolutionNs != 1) o.passOn.insert(o.passOn.end(), {"--trace-resolution", traceResolutionText});
            return runSuite(o);
        }
        if (!jobsText.empty()) return badOption("--jobs", "only for a suite (several scenarios or a folder)");
        scenarioPath = scenarioPaths[0];
    }

    // A run that cannot be played still leaves its JUnit file: one case in error with the line printed.
    auto refuse = [run, &scenarioPath](int status, const std::string& line) {
        std::fprintf(stderr, "twin-run: %s\n", line.c_str());
        std::string e;
        if (!run->junitPath.empty()) {
            ::unlink(run->junitPath.c_str());
            writeFileAtomic(run->junitPath, junitErrorXml(scenarioPath, line), e);
        }
        return status;
    };
    ParseError perr;
    if (!loadScenario(scenarioPath, run->scenario, perr)) return refuse(65, perr.text());
    run->facts.scenarioPath = scenarioPath;
    if (run->outDir.empty()) run->outDir = "out/" + std::filesystem::path(scenarioPath).stem().string();
    std::string err;
    if (!readReferences(*run, err)) return refuse(64, escaped(err));
    if (!prepareDirectory(run->outDir, err) || !holdDirectory(run->outDir, err)) return refuse(kOutputFailed, escaped(err));
    // Every output file can be created, checked now rather than found out after the whole run.
    for (const std::string* path : {&run->junitPath, &profilePath, &coveragePath, &busLogPath})
        if (!path->empty() && !checkOutputFile(*path, err)) return refuse(kOutputFailed, escaped(err));
    // Results of an earlier run must not pass for this run's. Files only (unlink never takes a folder).
    for (const char* old : {"report.json", "report.html", "console.txt", "trace.vcd"}) ::unlink((run->outDir + "/" + old).c_str());
    if (!run->junitPath.empty()) ::unlink(run->junitPath.c_str());
    for (const auto& p : run->scenario.pictures) {
        ::unlink((run->outDir + "/" + p.name + ".png").c_str());
        ::unlink((run->outDir + "/" + p.name + ".diff.png").c_str());
    }

    Board& board = Board::current();
    board.setSkipWaits(!noSkip);
#if defined(TWIN_IMAGE)
    image::ImageTwin* imageTwin = nullptr;
    if (!imagePath.empty()) {
        image::Options options;
        options.hangAfter = Time(hangMs * 1e9);
        options.semihosting = semihosting;
        imageTwin = new image::ImageTwin(board, options);
        if (!imageTwin->load(imagePath, err)) return refuse(66, escaped(err));
        if (!profilePath.empty()) run->profiler = new image::Profiler(imageTwin->elf(), imageTwin->debugInfo());
        if (!coveragePath.empty()) {
            if (!imageTwin->debugInfo().present()) {
                std::fprintf(stderr, "twin-run: --coverage: %s has no debug information (build it with -g)\n",
                             imagePath.c_str());
                return 66;
            }
            run->coverage = new image::Coverage(imageTwin->elf(), imageTwin->debugInfo());
        }
        run->facts.profilePath = profilePath;
        run->facts.coveragePath = coveragePath;
        imageTwin->record(run->profiler, run->coverage);
    }
#endif
    auto* obs = new Observer(board);
#if defined(TWIN_IMAGE)
    // gdb hears of the run's end with its final status, once the results are written.
    if (imageTwin && gdbPort >= 0) {
        image::GdbOptions g;
        g.port = gdbPort;
        g.picture = [run, obs](const std::string& name) {
            for (const PictureRequest& p : run->scenario.pictures)
                if (p.name == name) return "the scenario takes a picture '" + name + "' itself: choose another name";
            HostOutput host;
            std::string e;
            const std::string path = run->outDir + "/" + name + ".png";
            return writePanel(path, *obs, 1.0, nullptr, e) ? "picture written: " + path : "no picture: " + e;
        };
        g.nextEvent = [run, &board] { return nextScenarioEvent(run->scenario, board.now()); };
        if (imageTwin->serveGdb(g, err) == 0) {
            std::fprintf(stderr, "twin-run: gdb: %s\n", err.c_str());
            return 69;
        }
    }
#endif
    if (obs->ltdc() == nullptr || obs->touch() == nullptr) {
        std::fprintf(stderr, "twin-run: this twin has no display or touch model\n");
        return 1;
    }
    if (!run->scenario.tracePins.empty()) {
        const int fd = createTemporary(run->outDir + "/trace.vcd", run->vcdTemp, err);
        run->vcd.setResolution(traceResolutionNs);
        FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
        if (file == nullptr) {
            std::fprintf(stderr, "twin-run: %s\n", escaped(fd < 0 ? err : vcdError(*run)).c_str());
            if (fd >= 0) discardTemporary(run->vcdTemp);
            return kOutputFailed;
        }
        run->vcd.attach(file, "board", 0, true);
        for (const PinRef& p : run->scenario.tracePins) {
            Pin& pin = board.gpio().pin(Port(p.port - 'A'), p.index);
            const int id = run->vcd.addSignal(p.name(), pin.level());
            if (const std::string alias = pinFunction(p.name()); !alias.empty()) run->vcd.addAlias(id, alias);
            pin.listen([run, id](bool level, Time now) { run->vcd.change(id, now / 1000, level); });
        }
    }

    if (run->facts.checks.enabled) run->checks = new RefreshChecks(*obs, run->facts.checks.maxQuietRefreshes);
    watchExpectations(*run, board, *obs);

    TouchPanel& touch = *obs->touch();
    for (const TouchStep& t : run->scenario.touches) {
        switch (t.kind) {
        case TouchStep::Down: touch.fingerDown(t.at, t.x, t.y, t.finger); break;
        case TouchStep::Move: touch.fingerMove(t.at, t.x, t.y, t.finger); break;
        case TouchStep::Up: touch.fingerUp(t.at, t.finger); break;
        }
    }
    // Faults: each one handed over at its own time (any number of each kind), one pending event at a time.
    feedFaults(*new FaultFeed{run->scenario.faults, board, touch, 0, {}});
    for (const PictureRequest& p : run->scenario.pictures)
        if (p.at != kNever) board.clock().at(p.at, [run, &board, obs, p] { takePicture(*run, board, *obs, p); });
    obs->start([run, &board, obs](uint64_t refresh) {
        HostOutput host;
        showProgress(*run, board);
        // A trace that lost a write is incomplete for good: no use running on.
        if (run->vcd.isOpen() && run->vcd.failed()) outputFailed(*run, board, vcdError(*run));
        if (run->checks != nullptr) run->checks->afterRefresh(refresh);
        for (const PictureRequest& p : run->scenario.pictures)
            if (p.at == kNever && p.frame == refresh) takePicture(*run, board, *obs, p);
        if (run->scenario.endFrames != 0 && refresh == run->scenario.endFrames) board.stopAt(board.now());
    });

    run->hostOut = ::dup(1);
    if (live) board.console().echoTo(::dup(2));
    // Progress only for a person watching: not when stderr is a file or a pipe, nor over the live console.
    run->progress = !live && ::isatty(2) == 1;
    if (run->scenario.endFrames == 0) board.stopAt(run->scenario.endTime);
    else board.stopAt(ms(3'600'000)); // a display that never runs must not hold the run for ever

    std::string* busLog = nullptr;
    if (!busLogPath.empty()) {
        busLog = new std::string;
        board.onBusWrite([busLog](uintptr_t address, uint32_t value) { logBusWrite(*busLog, address, value); });
    }
#if defined(TWIN_IMAGE)
    if (imageTwin)
        obs->onFrameStart([run, imageTwin, &board](uint64_t refresh) {
            if (run->profiler) run->profiler->cut(refresh);
            const image::ProcessorTime p = imageTwin->processorTime();
            run->facts.processorMarks[refresh] = ProcessorMark{board.now(), p.interrupt, p.waiting};
        });
    board.onStop([run, imageTwin, &board] {
        if (imageTwin) {
            const image::ProcessorTime p = imageTwin->processorTime();
            run->facts.processorEnd = ProcessorMark{board.now(), p.interrupt, p.waiting};
        }
        if (imageTwin) run->facts.image = imageFacts(*imageTwin);
        if (imageTwin) writeImageRecords(*run, *imageTwin);
    });
#endif
    board.onStop([run, &board, obs, busLog, busLogPath] {
        HostOutput host;
        endProgress(*run);
        if (busLog) {
            std::string e;
            for (const SdramCommand& c : board.sdram().commands())
                *busLog += std::string("sdram ") + toString(c.kind) + " " + std::to_string(c.value) + "\n";
            if (!writeFileAtomic(busLogPath, *busLog, e) && run->optionalError.empty()) run->optionalError = e;
        }
        run->facts.wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - run->wallStart).count();
        run->facts.cpuSeconds = double(std::clock() - run->cpuStart) / CLOCKS_PER_SEC;
        if (run->checks != nullptr) run->facts.checks = run->checks->summary();
        const std::string dir = run->outDir;
        std::string e;
        if (run->vcd.isOpen() || !run->vcdTemp.empty()) {
            const bool traced = run->vcd.close(board.now() / 1000);
            if (!traced && run->outputError.empty()) run->outputError = vcdError(*run);
            if (!run->outputError.empty()) discardTemporary(run->vcdTemp);
            else if (commitTemporary(run->vcdTemp, dir + "/trace.vcd", e))
                run->facts.tracePath = "trace.vcd";
            else
                run->outputError = e;
        }
        // One line and status 73 when an output could not be written: what was not written stays
        // unwritten, and nothing is left under a final name that is not complete.
        auto failOutput = [run, &board] {
            removeTemporaryFiles();
            hostLog("twin-run: %s\n", run->outputError.c_str());
            board.exit(kOutputFailed);
        };
        if (!run->outputError.empty()) failOutput();
        // The pictures under their final names, now that the run reached its end.
        for (const auto& [temp, path] : run->heldPictures)
            if (!commitTemporary(temp, path, e)) {
                run->outputError = e;
                failOutput();
            }
        // The image faulted: the run ended early on purpose, and what it recorded up to then is the result
        // (pictures it did not reach are listed as not taken).
        const bool faulted = !run->facts.image.faults.empty();
        for (const PictureRequest& p : run->scenario.pictures) {
            bool taken = false;
            for (const auto& t : run->facts.pictures) taken |= t.name == p.name;
            if (taken) continue;
            if (faulted) {
                run->facts.picturesNotTaken.push_back(p.name);
            } else if (run->errors.empty()) {
                run->errors.push_back(where(run->scenario, p.source, p.line) + ": picture '" +
                                      p.name + "' was not taken (the run ended first)");
            }
        }
        if (!writeFileAtomic(dir + "/console.txt", board.console().text(), e)) run->outputError = e;
        if (!run->outputError.empty()) failOutput();
        if (run->errors.empty()) checkPictures(*run);
        judgeExpectations(*run, board, *obs);
        if (!run->outputError.empty()) failOutput();
        if (run->errors.empty()) {
            const ReportFault fault = writeReports(board, run->scenario, *obs, run->facts, dir, e);
            if (fault == ReportFault::PictureUnreadable) run->errors.push_back(e);
            else if (fault == ReportFault::WriteFailed)
                run->outputError = e;
            else if (!run->junitPath.empty() && !writeFileAtomic(run->junitPath, junitXml(run->scenario, run->facts), e) &&
                     run->optionalError.empty())
                run->optionalError = e;
        }
        if (!run->outputError.empty()) {
            ::unlink((dir + "/report.json").c_str()); // without its page, the report is not complete either
            failOutput();
        }
        if (!run->errors.empty()) {
            hostLog("twin-run: %s (no report written)\n", run->errors.front().c_str());
            board.exit(1);
        }
        std::string s = "twin-run: results in " + dir + "/ (console.txt, report.json, report.html";
        if (!run->facts.pictures.empty()) s += ", " + std::to_string(run->facts.pictures.size()) + " pictures";
        if (!run->facts.tracePath.empty()) s += ", trace.vcd";
        s += ")\n" + summaryText(board, run->scenario, *obs, run->facts);
        [[maybe_unused]] ssize_t n = ::write(run->hostOut, s.data(), s.size());
        for (const auto& x : run->mismatches) hostLog("twin-run: %s\n", x.c_str());
        size_t unmet = 0;
        for (const ExpectationResult& x : run->facts.expectations)
            if (!x.failure.empty()) {
                ++unmet;
                hostLog("twin-run: %s: expect %s: %s\n", x.where.c_str(), x.what.c_str(), escaped(x.failure).c_str());
            }
        if (run->facts.checks.anomalies != 0) {
            for (const auto& x : run->facts.checks.first) hostLog("twin-run: check: %s\n", escaped(x).c_str());
            hostLog("twin-run: %llu anomalies in %llu refreshes checked\n",
                    static_cast<unsigned long long>(run->facts.checks.anomalies),
                    static_cast<unsigned long long>(run->facts.checks.refreshes));
        }
        // An optional output that could not be written: the run's results stand, the status says it.
        if (!run->optionalError.empty()) {
            hostLog("twin-run: %s (the run's other results are written)\n", escaped(run->optionalError).c_str());
            board.exit(kOutputFailed);
        }
        // A fault reported by the image decides the status, whatever else the run found.
        if (faulted) board.exit(kImageFaulted);
        if (!run->mismatches.empty() || unmet != 0) board.exit(2);
        if (run->facts.checks.anomalies != 0) board.exit(3);
    });
#if defined(TWIN_IMAGE)
    if (imageTwin) imageTwin->run();
#endif
    boot(board, firmwareEntry());
}
