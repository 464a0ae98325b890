/*
 * Judges the display after each refresh and tallies what went wrong. Each call compares the
 * observer's records with marks left by earlier calls, so a torn frame or refresh is reported
 * once. It then works out how long ago the last frame was rendered and scans one panel row for the
 * knob. Findings from these steps go through one function that counts them and keeps a bounded
 * list of lines.
 */
#include "checks.hpp"

#include "devices/ltdc.hpp"

namespace twin::runner {

// The observer is held by reference, so it must outlive this object.
RefreshChecks::RefreshChecks(const Observer& observer, uint64_t maxQuietRefreshes) : obs_(observer) {
    s_.enabled = true;
    s_.maxQuietRefreshes = maxQuietRefreshes;
}

const char* checkName(CheckKind kind) {
    switch (kind) {
    case CheckKind::FramesKeepComing: return "frames keep coming";
    case CheckKind::NoTearing: return "no torn refresh or frame";
    default: return "slider knob whole and in its track";
    }
}

// The first line of each kind is kept apart from the shared list, so a kind that first shows up
// after kLinesKept other anomalies still has its example.
void RefreshChecks::anomaly(uint64_t n, CheckKind kind, const std::string& what) {
    ++s_.anomalies;
    const std::string line = "refresh " + std::to_string(n) + ": " + what;
    if (s_.byKind[int(kind)]++ == 0) s_.firstByKind[int(kind)] = line;
    if (s_.first.size() < kLinesKept) s_.first.push_back(line);
}

void RefreshChecks::afterRefresh(uint64_t n) {
    const std::vector<FrameRecord>& frames = obs_.frames();
    // Start-up: nothing drawn yet, or the GUI's first picture not yet on the panel.
    if (frames.empty() || obs_.panelChanges().empty()) return;
    ++s_.refreshes;

    // framesSeen_ is an index into the observer's list, which therefore must only grow between
    // calls.
    for (; framesSeen_ < frames.size(); ++framesSeen_) {
        if (frames[framesSeen_].torn) anomaly(n, CheckKind::NoTearing, "frame " + std::to_string(frames[framesSeen_].refresh) + " torn");
    }
    const Ltdc* ltdc = obs_.ltdc();
    if (ltdc->tornRefreshes() != tornSeen_) {
        anomaly(n, CheckKind::NoTearing, std::to_string(ltdc->tornRefreshes() - tornSeen_) + " torn refreshes");
        tornSeen_ = ltdc->tornRefreshes();
    }

    // The last rendered frame is closed at the refresh signal after it: n - its refresh is at least 1.
    const uint64_t quiet = n > frames.back().refresh ? n - frames.back().refresh - 1 : 0;
    if (quiet > s_.longestQuiet) s_.longestQuiet = quiet;
    // With the last frame at refresh 7, n = 10 gives 10 - 7 - 1 = 2 quiet refreshes; n = 8 gives
    // 0, which rearms the report for the next stretch.
    if (quiet == 0) quietReported_ = false;
    if (quiet > s_.maxQuietRefreshes && !quietReported_) {
        quietReported_ = true; // once per quiet stretch
        anomaly(n, CheckKind::FramesKeepComing, "no frame rendered for " + std::to_string(quiet) + " refreshes");
    }
    checkKnob(n);
}

void RefreshChecks::checkKnob(uint64_t n) {
    const Ltdc* ltdc = obs_.ltdc();
    const std::vector<uint32_t>& panel = ltdc->panel();
    const size_t w = ltdc->width();
    if (w < size_t(kSliderLeft + kSliderWidth) || panel.size() < w * (kKnobRow + 1)) {
        anomaly(n, CheckKind::SliderKnob, "no panel picture");
        return;
    }
    const uint32_t* row = &panel[w * kKnobRow];
    // Column 5 lies left of the slider, so its colour stands for the row without a knob.
    const uint32_t background = row[5];
    int first = -1, last = -1, runs = 0;
    for (int x = kSliderLeft; x < kSliderLeft + kSliderWidth; ++x) {
        if (row[x] == background) continue;
        // last starts at -1, so the first differing pixel opens run 1. Pixels 300..309 and
        // 312..315 give 2 runs and a width of 16, gap included.
        if (last != x - 1) ++runs;
        if (first < 0) first = x;
        last = x;
    }
    if (first < 0) {
        anomaly(n, CheckKind::SliderKnob, "slider knob not on the panel");
        return;
    }
    const int width = last - first + 1;
    // The first width measured becomes the reference for later refreshes.
    if (knobWidth_ < 0) knobWidth_ = width;
    // The scan covers the track's box only: a knob beyond either end shows cut (another width) or not at all.
    if (runs != 1 || width != knobWidth_)
        anomaly(n, CheckKind::SliderKnob, "slider knob at x " + std::to_string(first) + ".." + std::to_string(last) + " in " +
                       std::to_string(runs) + " runs (expected one run of " + std::to_string(knobWidth_) + " pixels)");
}

} // namespace twin::runner
