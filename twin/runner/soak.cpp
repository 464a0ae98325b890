// twin-soak: writes a soak scenario, random touch on the main screen for a given time, reproducible
// from its seed.
//
//   twin-soak FILE.scn [--minutes M] [--seed S]
//
// Gestures, each followed by a pause with no finger on the panel: taps anywhere, drags on the slider
// (also past its ends and off it), swipes, long presses outside the widgets, presses on the button (some
// sliding off it before the lift). Whenever more than kVisibleEvery would pass without a press on the
// button, one is put in first, so something is drawn at least that often: `twin-run FILE.scn --check
// --max-quiet 120` then tells a stalled frame loop from a quiet screen.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "files.hpp"
#include "numbers.hpp"
#include "process.hpp"
#include "scenario.hpp"

using namespace twin;
using namespace twin::runner;

namespace {

constexpr int64_t kStartMs = 900;       // the first frame is on the panel by then
constexpr int64_t kVisibleEvery = 3000; // ms: the longest stretch without a press on the button
constexpr int kButtonX = 332, kButtonY = 418, kButtonW = 360, kButtonH = 60;
constexpr int kSliderX = 213, kSliderW = 679, kSliderY = 82, kSliderH = 58;
constexpr int kTextX = 260, kTextY = 262, kTextW = 500, kTextH = 40;

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    std::string scenario(int64_t minutes, uint64_t seed) {
        // The run, its last gesture and its tail included, ends within `minutes` of power-on (an hour is
        // the longest run a scenario may ask for).
        const int64_t end = minutes * 60'000 - 5'000;
        out_ = "# Soak: " + std::to_string(minutes) + " minutes of random touch, seed " + std::to_string(seed) +
               " (written by twin-soak).\n";
        line("at " + std::to_string(kStartMs) + "ms");
        cursor_ = kStartMs;
        lastVisible_ = kStartMs;
        while (cursor_ < end) gesture();
        line("run 500ms");
        return out_;
    }
    uint64_t gestures() const { return gestures_; }

private:
    // Uniform in [lo, hi], from the engine's own output (the standard distributions differ between
    // libraries; the engine does not).
    int64_t pick(int64_t lo, int64_t hi) { return lo + int64_t(rng_() % uint64_t(hi - lo + 1)); }
    void line(const std::string& s) { out_ += s + "\n"; }
    void wait(int64_t ms) {
        line("wait " + std::to_string(ms) + "ms");
        cursor_ += ms;
    }
    std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
    // Picks its point and time in this order (arguments' evaluation order is unspecified): pass limits.
    void move(std::pair<int64_t, int64_t> xs, std::pair<int64_t, int64_t> ys, std::pair<int64_t, int64_t> overs) {
        const int x = int(pick(xs.first, xs.second));
        const int y = int(std::clamp<int64_t>(pick(ys.first, ys.second), 0, 599));
        const int64_t overMs = pick(overs.first, overs.second);
        line("move " + at(x, y) + " over " + std::to_string(overMs) + "ms");
        cursor_ += overMs;
    }
    bool onWidget(int x, int y) const {
        auto in = [&](int bx, int by, int bw, int bh) { return x >= bx && x < bx + bw && y >= by && y < by + bh; };
        return in(kButtonX, kButtonY, kButtonW, kButtonH) || in(kSliderX, kSliderY, kSliderW, kSliderH) ||
               in(kTextX, kTextY, kTextW, kTextH);
    }
    void pressButton(bool maySlideOff) {
        const int x = int(pick(kButtonX + 5, kButtonX + kButtonW - 6));
        const int y = int(pick(kButtonY + 5, kButtonY + kButtonH - 6));
        line("down " + at(x, y));
        wait(pick(30, 500));
        if (maySlideOff && pick(0, 3) == 0) move({0, 1023}, {0, kButtonY - 1}, {50, 400});
        line("up");
        lastVisible_ = cursor_;
    }

    void gesture() {
        // The gesture and the pause after it, planned first so that a press on the button can go before.
        const int64_t kind = pick(0, 99);
        const int64_t pause = pick(10, 600);
        const int64_t longest = 2'500; // no gesture below lasts longer
        if (cursor_ + longest + pause - lastVisible_ > kVisibleEvery) {
            pressButton(false);
            wait(pick(10, 200));
        }
        ++gestures_;
        if (kind < 30) { // a tap anywhere
            const int x = int(pick(0, 1023));
            const int y = int(pick(0, 599));
            const int64_t hold = pick(20, 400);
            line("tap " + at(x, y) + " hold " + std::to_string(hold) + "ms");
            cursor_ += hold; // `tap` moves the cursor on by its hold
        } else if (kind < 55) { // a drag on the slider, past its ends and off it too
            const int x = int(pick(kSliderX + 5, kSliderX + kSliderW - 6));
            const int y = int(pick(kSliderY + 10, kSliderY + kSliderH - 10));
            line("down " + at(x, y));
            wait(pick(0, 150));
            const int64_t moves = pick(1, 3);
            for (int64_t i = 0; i < moves; ++i) move({0, 1023}, {kSliderY - 40, kSliderY + kSliderH + 40}, {50, 700});
            line("up");
        } else if (kind < 70) { // a swipe
            const int x = int(pick(0, 1023));
            const int y = int(pick(0, 599));
            line("down " + at(x, y));
            move({0, 1023}, {0, 599}, {30, 250});
            line("up");
        } else if (kind < 85) { // a long press outside the widgets, the finger trembling a little
            int x, y;
            do {
                x = int(pick(0, 1023));
                y = int(pick(0, 599));
            } while (onWidget(x, y));
            line("down " + at(x, y));
            wait(pick(300, 1'500));
            if (pick(0, 1) == 0) move({std::min(1023, x + 2), std::min(1023, x + 2)}, {y + 1, y + 1}, {50, 200});
            line("up");
        } else { // the button, sometimes sliding off it before the lift
            pressButton(true);
        }
        wait(pause);
    }
    std::mt19937_64 rng_;
    std::string out_;
    int64_t cursor_ = 0, lastVisible_ = 0;
    uint64_t gestures_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::string file;
    guardProcess("twin-soak");
    int64_t minutes = 60;
    uint64_t seed = 1;
    std::string minutesText, seedText;
    CLI::App cli{"Writes a soak scenario: random touch on the main screen, reproducible from its seed.", "twin-soak"};
    cli.add_option("file", file, "the scenario to write")->required()->option_text("FILE.scn");
    // A run is at most an hour of virtual time (the scenario's own budget).
    cli.add_option("--minutes", minutesText, "simulated minutes of touch, 1..60 (default 60)")->option_text("M");
    cli.add_option("--seed", seedText, "random seed, 0..18446744073709551615 (default 1)")->option_text("S");
    cli.footer("Exit status: 0 written, 64 bad command line, 73 file not writable, 1 the scenario does not parse "
               "(a bug here).");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "twin-soak: %s (see twin-soak --help)\n", escaped(e.what()).c_str());
        return 64;
    }
    std::string why;
    uint64_t m = uint64_t(minutes);
    if (!minutesText.empty() && !parseWhole(minutesText, 1, 60, m, why)) {
        std::fprintf(stderr, "twin-soak: --minutes: %s (see twin-soak --help)\n", why.c_str());
        return 64;
    }
    if (!seedText.empty() && !parseWhole(seedText, 0, UINT64_MAX, seed, why)) {
        std::fprintf(stderr, "twin-soak: --seed: %s (see twin-soak --help)\n", why.c_str());
        return 64;
    }
    minutes = int64_t(m);
    Generator g(seed);
    const std::string text = g.scenario(minutes, seed);
    Scenario s;
    ParseError perr;
    if (!parseScenario(text, file, s, perr)) {
        std::fprintf(stderr, "twin-soak: the scenario written would not parse: %s\n", perr.text().c_str());
        return 1;
    }
    std::string err;
    if (!writeFileAtomic(file, text, err)) {
        std::fprintf(stderr, "twin-soak: %s\n", err.c_str());
        return 73;
    }
    std::printf("twin-soak: %s: %lld minutes, %llu gestures, %zu finger steps, seed %llu\n", file.c_str(),
                static_cast<long long>(minutes), static_cast<unsigned long long>(g.gestures()), s.touches.size(),
                static_cast<unsigned long long>(seed));
    return 0;
}
