/*
 * Puts a scenario's expectations into words and judges recorded results against them. Console text
 * is looked up by the times of its bytes, latencies are held against a limit, and the slider's
 * value is worked out from the pixels of a panel picture. The functions keep no state and report a
 * failure through their result: consoleVerdict returns the reason, or nothing when the expectation
 * is met, and knobValue returns -1 and fills `why`.
 */
#include "expectations.hpp"

#include <cstdio>

#include "ScreenLayout.hpp"

namespace twin::runner {

namespace {

// Rounded to three decimals: "2000.000 ms" becomes "2000 ms", while "66.812 ms" stays. exactMs is
// the one that loses nothing.
std::string milliseconds(Time t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f ms", toMs(t));
    std::string s = buf;
    // Whole milliseconds without their zeros, as a scenario would write them.
    if (s.size() > 7 && s.compare(s.size() - 7, 7, ".000 ms") == 0) s.erase(s.size() - 7, 4);
    return s;
}

} // namespace

std::string describe(const Expectation& e) {
    switch (e.kind) {
    case Expectation::Console:
        return "console \"" + escaped(e.text) + "\"" + (e.until == kNever ? "" : " within " + milliseconds(e.until - e.at));
    case Expectation::Latency:
        return "latency <= " + milliseconds(e.limit) + (e.event == Expectation::kEveryEvent ? " (every finger event)" : "");
    case Expectation::Knob: return "knob " + std::to_string(e.value);
    }
    return {};
}

std::string consoleVerdict(const Console& console, const Expectation& e, Time end) {
    const std::string& text = console.text();
    const Time until = e.until == kNever ? end : e.until;
    // The first byte sent at or after the expectation's time.
    size_t from = 0, lo = 0, hi = text.size();
    // Binary search, which relies on byte times that never decrease. Bytes before `lo` are earlier
    // than the expectation, those from `hi` on are not; if all are earlier, `lo` ends at the
    // text's size.
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (console.timeOf(mid) < e.at) lo = mid + 1;
        else hi = mid;
    }
    from = lo;
    // Text that began before the expectation's time does not count, even if it ended after it. The
    // first match is enough: a later one could only end later.
    const size_t found = text.find(e.text, from);
    if (found != std::string::npos && console.timeOf(found + e.text.size() - 1) <= until) return {};
    const std::string span = e.until == kNever ? "by the run's end" : "within " + milliseconds(e.until - e.at);
    if (found != std::string::npos)
        return "\"" + escaped(e.text) + "\" came at " + milliseconds(console.timeOf(found + e.text.size() - 1)) + ", not " +
               span + " of " + milliseconds(e.at);
    return "\"" + escaped(e.text) + "\" not on the console " + span + " of " + milliseconds(e.at);
}

std::string exactMs(Time t) {
    const Time perMs = ms(1);
    std::string s = std::to_string(t / perMs);
    // Adding perMs puts a 1 in front that keeps leading zeros: with 1000 units to the millisecond,
    // 50 becomes "1050", then "050", and finally "05".
    std::string frac = std::to_string(t % perMs + perMs).substr(1); // the digits after the point, zeros kept
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return s + (frac.empty() ? "" : "." + frac) + " ms";
}

bool latencyMet(Time latency, Time limit) { return latency <= limit; }

int knobValueAt(int position) {
    using namespace layout;
    if (position <= kKnobMinX) return kSliderMin;
    if (position >= kKnobMaxX) return kSliderMax;
    // 64 bits, so the product below cannot overflow an int. Adding p / 2 rounds to the nearest: 50
    // of 100 columns over a range of 255 gives 12800 / 100 = 128.
    const int64_t p = kKnobMaxX - kKnobMinX, range = kSliderMax - kSliderMin;
    return int(kSliderMin + ((position - kKnobMinX) * range + p / 2) / p);
}

int knobValue(const std::vector<uint32_t>& panel, uint32_t width, uint32_t height, std::string& why, int* edge) {
    using namespace layout;
    const int row = kSlider.y + kKnobRow;
    // The knob's row left of the slider's box shows the background alone.
    if (width < uint32_t(kBackground.width) || height <= uint32_t(row) || panel.size() < size_t(width) * height) {
        why = "no panel picture";
        return -1;
    }
    const uint32_t* line = &panel[size_t(width) * row];
    const uint32_t background = line[kSlider.x - 1];
    int first = -1, last = -1, runs = 0;
    for (int x = kSlider.x; x < kBackground.width; ++x) {
        if (line[x] == background) continue;
        // A new piece starts where the column before was background. Columns 40 to 49 are one
        // piece; with column 60 as well there are two.
        if (last != x - 1) ++runs;
        if (first < 0) first = x;
        last = x;
    }
    if (runs != 1) {
        why = runs == 0 ? "no knob on the slider's row" : "the slider's row shows " + std::to_string(runs) + " pieces, not one knob";
        return -1;
    }
    if (edge) *edge = first;
    return knobValueAt(first - kSlider.x - kKnobFirstColumn);
}

} // namespace twin::runner
