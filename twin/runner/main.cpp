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

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>

#include "checks.hpp"
#include "compare.hpp"
#include "devices/gt911_board.hpp"
#include "devices/dma2d.hpp"
#include "devices/ltdc.hpp"
#include "files.hpp"
#include "observer.hpp"
#include "report.hpp"
#include "report_html.hpp"
#include "scenario.hpp"
#include "trace/vcd.hpp"
#include "twin/boot.hpp"
#include "twin/firmware.hpp"
#if defined(TWIN_IMAGE)
#include "image_twin.hpp"
#endif

using namespace twin;
using namespace twin::runner;

namespace {

// Everything the stop callback needs; lives for the whole (never returning) run.
struct Run {
    Scenario scenario;
    std::string outDir;
    std::string expectDir;  // --expect: every picture against DIR/NAME.png
    bool updateExpected = false;
    std::vector<std::string> mismatches; // one line per picture that fails its reference
    RunFacts facts;
    std::vector<std::string> errors;  // the run failed (exit 1)
    std::string outputError;          // an output file could not be written (exit 73); the first only
    VcdWriter vcd;
    std::string vcdTemp;
    int hostOut = 1;
    std::chrono::steady_clock::time_point wallStart;
    std::clock_t cpuStart = 0; // taken with wallStart, so both figures cover the same span
    bool progress = false;         // a progress line on stderr (a terminal)
    RefreshChecks* checks = nullptr; // --check
    std::chrono::steady_clock::time_point lastProgress;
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

// Each picture with a reference (its own `expect`, or --expect DIR) against it, read back from the file
// written, pixel for pixel; or, with --update-expected, the references rewritten from the run.
void checkPictures(Run& run) {
    for (PictureTaken& t : run.facts.pictures) {
        std::string reference;
        for (const PictureRequest& p : run.scenario.pictures)
            if (p.name == t.name) reference = p.expect;
        if (!run.expectDir.empty()) reference = run.expectDir + "/" + t.name + ".png";
        if (reference.empty()) continue;
        t.reference = reference;
        const std::string actualPath = run.outDir + "/" + t.file;
        std::string e;
        if (run.updateExpected) {
            if (!replaceFile(actualPath, reference, e) && run.outputError.empty()) run.outputError = e;
            t.verdict = "updated";
            continue;
        }
        if (!std::filesystem::exists(reference)) {
            t.verdict = "missing";
            run.mismatches.push_back("picture '" + t.name + "': no expected picture " + reference +
                                     " (--update-expected writes it)");
            continue;
        }
        Image actual, expected;
        if (!readPng(actualPath, actual, e) || !readPng(reference, expected, e)) {
            t.verdict = "missing";
            run.mismatches.push_back("picture '" + t.name + "': " + e);
            continue;
        }
        const PictureDiff d = comparePictures(actual, expected);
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
            if (!writePngAtomic(diffPath, diffPicture(actual, expected), actual.width, actual.height, 1.0, e)) {
                if (run.outputError.empty()) run.outputError = e;
                t.diffFile.clear();
                diffPath.clear();
            }
        }
        run.mismatches.push_back(describeDiff(t.name, reference, actual, expected, d, diffPath));
    }
}

constexpr int kOutputFailed = 73; // EX_CANTCREAT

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
    i.cyclesPerInstruction = f.cyclesPerInstruction;
    i.stackTop = f.stackTop;
    i.stackReserved = f.stackTop - f.stackReservedBottom;
    i.stackHighWater = f.stackHighWater;
    i.lowestSp = f.lowestSp;
    i.heapUsed = f.heapEnd - f.heapStart;
    i.heapAvailable = f.heapLimit - f.heapStart;
    for (const auto& x : f.faults) i.faults.push_back(x.line);
    return i;
}
#endif

void endProgress(const Run& run) {
    if (run.progress) hostLog("\r\033[K");
}

void takePicture(Run& run, Board& board, Observer& obs, const PictureRequest& p) {
    if (!run.outputError.empty()) return;
    HostOutput host;
    Ltdc* ltdc = obs.ltdc();
    const double level = p.lit ? board.tim2().backlight() : 1.0;
    const std::string file = p.name + ".png";
    std::string error;
    // Before the display controller is set up the panel is dark.
    static const std::vector<uint32_t> dark(size_t(kPanelWidth) * kPanelHeight, 0);
    const bool lit = ltdc != nullptr && ltdc->width() != 0 && ltdc->height() != 0;
    if (!writePngAtomic(run.outDir + "/" + file, lit ? ltdc->panel() : dark, lit ? ltdc->width() : kPanelWidth,
                        lit ? ltdc->height() : kPanelHeight, level, error)) {
        outputFailed(run, board, error);
        return;
    }
    PictureTaken t;
    t.name = p.name;
    t.file = file;
    t.at = board.now();
    t.refresh = obs.completedRefreshes();
    t.backlight = level;
    run.facts.pictures.push_back(std::move(t));
}

} // namespace

int main(int argc, char** argv) {
#if defined(TWIN_IMAGE)
    image::reserveChipMemory(argv); // before the heap can grow into the chip's memories
#endif
    Run* run = new Run; // never freed: the run ends by process exit
    run->wallStart = std::chrono::steady_clock::now();
    run->cpuStart = std::clock();
    bool live = false;
    std::string scenarioPath;
    std::string imagePath, busLogPath;
    double hangMs = 2000;
    bool noSkip = false;
    {
        CLI::App cli{"Boots the firmware in the board twin, plays a scenario and records what it asks for.",
                     "twin-run"};
        cli.add_option("scenario", scenarioPath, "the scenario file")->required();
        cli.add_option("--out", run->outDir, "folder for the results (default: out/<scenario name>)")->option_text("DIR");
        cli.add_flag("--live", live, "echo the console as it arrives");
        cli.add_option("--expect", run->expectDir,
                       "compare every picture with DIR/NAME.png (instead of the scenario's own 'expect' files)")
            ->option_text("DIR");
        cli.add_flag("--update-expected", run->updateExpected,
                     "write the run's pictures as the expected ones instead of comparing");
        bool check = false;
        uint64_t maxQuiet = 90;
        cli.add_flag("--check", check,
                     "check every display refresh: frames keep coming, no tearing, the slider's knob whole and "
                     "in its track (report.json 'checks')");
        cli.add_option("--max-quiet", maxQuiet, "with --check: refreshes in a row without a rendered frame allowed "
                                               "(default 90)")->option_text("N");
#if defined(TWIN_IMAGE)
        cli.add_option("--image", imagePath,
                       "run this firmware image (build/target/firmware.elf) instruction by instruction instead of "
                       "the firmware compiled into the runner")
            ->option_text("FILE.elf");
        cli.add_option("--hang-after", hangMs, "with --image: a hang when no display refresh is handled for this long")
            ->option_text("MS")
            ->check(CLI::PositiveNumber);
#endif
        cli.add_flag("--no-skip", noSkip,
                     "run every wait pass by pass instead of skipping to the event that ends it (slower; the "
                     "results are the same)");
        cli.add_option("--bus-log", busLogPath,
                       "write the register writes to the display controller and the DMA2D and the SDRAM commands, "
                       "in order, to FILE")
            ->option_text("FILE");
        cli.footer("Exit status: 0 done, 2 pictures differ from the expected ones (or these are missing; results "
                   "written, NAME.diff.png shows the difference), 3 --check found anomalies (results written), "
                   "6 the image faulted, hung or overflowed its stack (results written), 64 bad command line, "
                   "65 bad scenario, 66 bad image, 73 output not writable, 1 run failed.");
        try {
            cli.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return cli.exit(e);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "twin-run: %s (see twin-run --help)\n", escaped(e.what()).c_str());
            return 64;
        }
        run->facts.checks.maxQuietRefreshes = check ? maxQuiet : 0;
        run->facts.checks.enabled = check;
    }

    ParseError perr;
    if (!loadScenario(scenarioPath, run->scenario, perr)) {
        std::fprintf(stderr, "twin-run: %s\n", perr.text().c_str());
        return 65;
    }
    run->facts.scenarioPath = scenarioPath;
    if (run->outDir.empty()) run->outDir = "out/" + std::filesystem::path(scenarioPath).stem().string();
    std::string err;
    if (!prepareDirectory(run->outDir, err)) {
        std::fprintf(stderr, "twin-run: %s\n", escaped(err).c_str());
        return kOutputFailed;
    }
    // Results of an earlier run in this folder must not pass for this run's.
    for (const char* old : {"report.json", "report.html", "console.txt", "trace.vcd"}) std::remove((run->outDir + "/" + old).c_str());
    for (const auto& p : run->scenario.pictures) {
        std::remove((run->outDir + "/" + p.name + ".png").c_str());
        std::remove((run->outDir + "/" + p.name + ".diff.png").c_str());
    }

    Board& board = Board::current();
    board.setSkipWaits(!noSkip);
#if defined(TWIN_IMAGE)
    image::ImageTwin* imageTwin = nullptr;
    if (!imagePath.empty()) {
        image::Options options;
        options.hangAfter = Time(hangMs * 1e9);
        imageTwin = new image::ImageTwin(board, options);
        if (!imageTwin->load(imagePath, err)) {
            std::fprintf(stderr, "twin-run: %s\n", err.c_str());
            return 66;
        }
    }
#endif
    auto* obs = new Observer(board);
    if (obs->ltdc() == nullptr || obs->touch() == nullptr) {
        std::fprintf(stderr, "twin-run: this twin has no display or touch model\n");
        return 1;
    }
    if (!run->scenario.tracePins.empty()) {
        run->vcdTemp = run->outDir + "/trace.vcd.part";
        if (!run->vcd.open(run->vcdTemp)) {
            std::fprintf(stderr, "twin-run: %s\n", vcdError(*run).c_str());
            return kOutputFailed;
        }
        for (const PinRef& p : run->scenario.tracePins) {
            Pin& pin = board.gpio().pin(Port(p.port - 'A'), p.index);
            const int id = run->vcd.addSignal(p.name(), pin.level());
            pin.listen([run, id](bool level, Time now) { run->vcd.change(id, now / 1000, level); });
        }
    }

    if (run->facts.checks.enabled) run->checks = new RefreshChecks(*obs, run->facts.checks.maxQuietRefreshes);

    TouchPanel& touch = *obs->touch();
    for (const TouchStep& t : run->scenario.touches) {
        switch (t.kind) {
        case TouchStep::Down: touch.fingerDown(t.at, t.x, t.y); break;
        case TouchStep::Move: touch.fingerMove(t.at, t.x, t.y); break;
        case TouchStep::Up: touch.fingerUp(t.at); break;
        }
    }
    // Faults: the controller's own (garbage, INT storms) run in its model; the others at their times.
    for (const FaultStep& f : run->scenario.faults) {
        switch (f.kind) {
        case FaultStep::Garbage: touch.garbage(f.at, f.until); break;
        case FaultStep::IntStorm: touch.intStorm(f.at, f.period, f.until); break;
        case FaultStep::Unplug: board.clock().at(f.at, [&touch] { touch.unplug(); }); break;
        case FaultStep::Replug: board.clock().at(f.at, [&touch] { touch.replug(); }); break;
        case FaultStep::Point:
            board.clock().at(f.at, [&touch, f] {
                touch.injectReport(0x81, {0, uint8_t(f.x), uint8_t(f.x >> 8), uint8_t(f.y), uint8_t(f.y >> 8), 0x20, 0, 0});
            });
            break;
        case FaultStep::PinStuck: {
            Pin& pin = board.gpio().pin(Port(f.pin.port - 'A'), f.pin.index);
            board.clock().at(f.at, [&pin, f] { pin.stick(f.high); });
            if (f.until != kNever) board.clock().at(f.until, [&pin] { pin.unstick(); });
            break;
        }
        }
    }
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
    board.onStop([run, imageTwin] {
        if (imageTwin) run->facts.image = imageFacts(*imageTwin);
    });
#endif
    board.onStop([run, &board, obs, busLog, busLogPath] {
        HostOutput host;
        endProgress(*run);
        if (busLog) {
            std::string e;
            for (const SdramCommand& c : board.sdram().commands())
                *busLog += std::string("sdram ") + toString(c.kind) + " " + std::to_string(c.value) + "\n";
            if (!writeFileAtomic(busLogPath, *busLog, e) && run->outputError.empty()) run->outputError = e;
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
            if (!run->outputError.empty()) std::remove(run->vcdTemp.c_str());
            else if (std::rename(run->vcdTemp.c_str(), (dir + "/trace.vcd").c_str()) != 0)
                run->outputError = "cannot write " + dir + "/trace.vcd: " + std::strerror(errno);
            else
                run->facts.tracePath = "trace.vcd";
        }
        // One line and status 73 when an output could not be written: what was not written stays
        // unwritten, and nothing is left under a final name that is not complete.
        auto failOutput = [run] {
            hostLog("twin-run: %s\n", run->outputError.c_str());
            ::_exit(kOutputFailed);
        };
        if (!run->outputError.empty()) failOutput();
        for (const PictureRequest& p : run->scenario.pictures) {
            bool taken = false;
            for (const auto& t : run->facts.pictures) taken |= t.name == p.name;
            if (!taken && run->errors.empty())
                run->errors.push_back(run->facts.scenarioPath + ":" + std::to_string(p.line) + ": picture '" + p.name +
                                      "' was not taken (the run ended first)");
        }
        if (!writeFileAtomic(dir + "/console.txt", board.console().text(), e)) run->outputError = e;
        if (!run->outputError.empty()) failOutput();
        if (run->errors.empty()) checkPictures(*run);
        if (!run->outputError.empty()) failOutput();
        if (run->errors.empty()) {
            const std::string json = reportJson(board, run->scenario, *obs, run->facts);
            std::string html;
            if (!reportHtml(json, dir, html, e)) run->errors.push_back(e);
            else if (!writeFileAtomic(dir + "/report.json", json, e) || !writeFileAtomic(dir + "/report.html", html, e))
                run->outputError = e;
        }
        if (!run->outputError.empty()) {
            std::remove((dir + "/report.json").c_str()); // without its page, the report is not complete either
            failOutput();
        }
        if (!run->errors.empty()) {
            hostLog("twin-run: %s (no report written)\n", run->errors.front().c_str());
            ::_exit(1);
        }
        std::string s = "twin-run: results in " + dir + "/ (console.txt, report.json, report.html";
        if (!run->facts.pictures.empty()) s += ", " + std::to_string(run->facts.pictures.size()) + " pictures";
        if (!run->facts.tracePath.empty()) s += ", trace.vcd";
        s += ")\n" + summaryText(board, run->scenario, *obs, run->facts);
        [[maybe_unused]] ssize_t n = ::write(run->hostOut, s.data(), s.size());
        if (!run->mismatches.empty()) {
            for (const auto& x : run->mismatches) hostLog("twin-run: %s\n", x.c_str());
            ::_exit(2);
        }
        if (run->facts.checks.anomalies != 0) {
            for (const auto& x : run->facts.checks.first) hostLog("twin-run: check: %s\n", x.c_str());
            hostLog("twin-run: %llu anomalies in %llu refreshes checked\n",
                    static_cast<unsigned long long>(run->facts.checks.anomalies),
                    static_cast<unsigned long long>(run->facts.checks.refreshes));
            ::_exit(3);
        }
    });
#if defined(TWIN_IMAGE)
    if (imageTwin) imageTwin->run();
#endif
    boot(board, firmwareEntry());
}
