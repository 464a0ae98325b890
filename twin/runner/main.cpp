// twin-run: boots the firmware in the board twin, plays a scenario and records what it asks for.
//
//   twin-run SCENARIO [--out DIR] [--live]
//
// DIR (default out/<scenario name>) receives console.txt, report.json, the scenario's pictures as
// NAME.png and, when the scenario traces pins, trace.vcd. --live echoes the console as it arrives.
// Exit status: 0 done, 64 bad command line, 65 bad scenario, 73 output not writable, 1 run failed.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>

#include "devices/gt911_board.hpp"
#include "devices/ltdc.hpp"
#include "files.hpp"
#include "observer.hpp"
#include "report.hpp"
#include "scenario.hpp"
#include "trace/vcd.hpp"
#include "twin/firmware.hpp"

using namespace twin;
using namespace twin::runner;

namespace {

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "twin-run: %s\nusage: twin-run SCENARIO [--out DIR] [--live]\n", problem);
    std::exit(64);
}

// Everything the stop callback needs; lives for the whole (never returning) run.
struct Run {
    Scenario scenario;
    std::string outDir;
    RunFacts facts;
    std::vector<std::string> errors;
    VcdWriter vcd;
    std::string vcdTemp;
    int hostOut = 1;
    std::chrono::steady_clock::time_point wallStart;
};

void takePicture(Run& run, Board& board, Observer& obs, const PictureRequest& p) {
    Ltdc* ltdc = obs.ltdc();
    const double level = p.lit ? board.tim2().backlight() : 1.0;
    const std::string file = p.name + ".png";
    std::string error;
    // Before the display controller is set up the panel is dark.
    static const std::vector<uint32_t> dark(size_t(kPanelWidth) * kPanelHeight, 0);
    const bool lit = ltdc != nullptr && ltdc->width() != 0 && ltdc->height() != 0;
    if (!writePngAtomic(run.outDir + "/" + file, lit ? ltdc->panel() : dark, lit ? ltdc->width() : kPanelWidth,
                        lit ? ltdc->height() : kPanelHeight, level, error)) {
        run.errors.push_back(run.facts.scenarioPath + ":" + std::to_string(p.line) + ": picture '" + p.name +
                             "': " + (error.empty() ? "no display" : error));
        return;
    }
    run.facts.pictures.push_back(PictureTaken{p.name, file, board.now(), obs.completedRefreshes(), level});
}

} // namespace

int main(int argc, char** argv) {
    Run* run = new Run; // never freed: the run ends by process exit
    run->wallStart = std::chrono::steady_clock::now();
    bool live = false;
    std::string scenarioPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out") {
            if (i + 1 >= argc) usage("--out needs a folder");
            run->outDir = argv[++i];
        } else if (a == "--live") {
            live = true;
        } else if (!a.empty() && a[0] == '-') {
            usage(("unknown option " + a).c_str());
        } else if (scenarioPath.empty()) {
            scenarioPath = a;
        } else {
            usage("one scenario at a time");
        }
    }
    if (scenarioPath.empty()) usage("no scenario given");

    ParseError perr;
    if (!loadScenario(scenarioPath, run->scenario, perr)) {
        std::fprintf(stderr, "twin-run: %s\n", perr.text().c_str());
        return 65;
    }
    run->facts.scenarioPath = scenarioPath;
    if (run->outDir.empty()) run->outDir = "out/" + std::filesystem::path(scenarioPath).stem().string();
    std::string err;
    if (!prepareDirectory(run->outDir, err)) {
        std::fprintf(stderr, "twin-run: %s\n", err.c_str());
        return 73;
    }
    // Results of an earlier run in this folder must not pass for this run's.
    for (const char* old : {"report.json", "console.txt", "trace.vcd"}) std::remove((run->outDir + "/" + old).c_str());
    for (const auto& p : run->scenario.pictures) std::remove((run->outDir + "/" + p.name + ".png").c_str());

    Board& board = Board::current();
    auto* obs = new Observer(board);
    if (obs->ltdc() == nullptr || obs->touch() == nullptr) {
        std::fprintf(stderr, "twin-run: this twin has no display or touch model\n");
        return 1;
    }
    if (!run->scenario.tracePins.empty()) {
        run->vcdTemp = run->outDir + "/trace.vcd.part";
        if (!run->vcd.open(run->vcdTemp)) {
            std::fprintf(stderr, "twin-run: cannot write %s/trace.vcd\n", run->outDir.c_str());
            return 73;
        }
        for (const PinRef& p : run->scenario.tracePins) {
            Pin& pin = board.gpio().pin(Port(p.port - 'A'), p.index);
            const int id = run->vcd.addSignal(p.name(), pin.level());
            pin.listen([run, id](bool level, Time now) { run->vcd.change(id, now / 1000, level); });
        }
    }

    TouchPanel& touch = *obs->touch();
    for (const TouchStep& t : run->scenario.touches) {
        switch (t.kind) {
        case TouchStep::Down: touch.fingerDown(t.at, t.x, t.y); break;
        case TouchStep::Move: touch.fingerMove(t.at, t.x, t.y); break;
        case TouchStep::Up: touch.fingerUp(t.at); break;
        }
    }
    for (const PictureRequest& p : run->scenario.pictures)
        if (p.at != kNever) board.clock().at(p.at, [run, &board, obs, p] { takePicture(*run, board, *obs, p); });
    obs->start([run, &board, obs](uint64_t refresh) {
        for (const PictureRequest& p : run->scenario.pictures)
            if (p.at == kNever && p.frame == refresh) takePicture(*run, board, *obs, p);
        if (run->scenario.endFrames != 0 && refresh == run->scenario.endFrames) board.stopAt(board.now());
    });

    run->hostOut = ::dup(1);
    if (live) board.console().echoTo(::dup(2));
    if (run->scenario.endFrames == 0) board.stopAt(run->scenario.endTime);
    else board.stopAt(ms(3'600'000)); // a display that never runs must not hold the run for ever

    board.onStop([run, &board, obs] {
        run->facts.wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - run->wallStart).count();
        run->facts.cpuSeconds = double(std::clock()) / CLOCKS_PER_SEC;
        const std::string dir = run->outDir;
        std::string e;
        for (const PictureRequest& p : run->scenario.pictures) {
            bool taken = false;
            for (const auto& t : run->facts.pictures) taken |= t.name == p.name;
            if (!taken && run->errors.empty())
                run->errors.push_back(run->facts.scenarioPath + ":" + std::to_string(p.line) + ": picture '" + p.name +
                                      "' was not taken (the run ended first)");
        }
        if (run->vcd.isOpen()) {
            run->vcd.close(board.now() / 1000);
            if (std::rename(run->vcdTemp.c_str(), (dir + "/trace.vcd").c_str()) != 0)
                run->errors.push_back("cannot write " + dir + "/trace.vcd");
            else
                run->facts.tracePath = "trace.vcd";
        }
        if (!writeFileAtomic(dir + "/console.txt", board.console().text(), e)) run->errors.push_back(e);
        if (run->errors.empty() &&
            !writeFileAtomic(dir + "/report.json", reportJson(board, run->scenario, *obs, run->facts), e))
            run->errors.push_back(e);
        if (!run->errors.empty()) {
            for (const auto& x : run->errors) hostLog("twin-run: %s\n", x.c_str());
            hostLog("twin-run: no report written\n");
            ::_exit(1);
        }
        std::string s = "twin-run: results in " + dir + "/ (console.txt, report.json";
        if (!run->facts.pictures.empty()) s += ", " + std::to_string(run->facts.pictures.size()) + " pictures";
        if (!run->facts.tracePath.empty()) s += ", trace.vcd";
        s += ")\n" + summaryText(board, run->scenario, *obs, run->facts);
        [[maybe_unused]] ssize_t n = ::write(run->hostOut, s.data(), s.size());
    });
    boot(board, firmwareEntry());
}
