#pragma once
// A scenario's expectations besides pictures, judged from what the twin's models recorded: the console's
// bytes with their times, each finger event's way to the panel, the slider's knob as the panel shows it.
#include <cstdint>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "twin/console.hpp"

namespace twin::runner {

// The expectation as the scenario says it, e.g. `console "ready" within 2000 ms`.
std::string describe(const Expectation& e);

// Empty when the text arrived whole between the expectation's time and its limit (`end`: the run's end,
// for an expectation without `within`); otherwise why not.
std::string consoleVerdict(const Console& console, const Expectation& e, Time end);

// A time in milliseconds to the picosecond, without trailing zeros ("66.8123 ms"): a limit written so
// is that time exactly.
std::string exactMs(Time t);

// A latency against its limit: exactly the limit is met.
bool latencyMet(Time latency, Time limit);

// The slider's knob on a panel picture (0x00RRGGBB, row-major), found on the row of the slider that the
// knob alone crosses: its value in the slider's range (`edge`: the panel column of its left edge), or -1
// (with `why`) when no single knob shows.
int knobValue(const std::vector<uint32_t>& panel, uint32_t width, uint32_t height, std::string& why, int* edge = nullptr);
// The slider's value for the knob's left edge at `position` (inside the slider's box), as the slider
// widget maps it: the ends exactly, between them to the nearest value.
int knobValueAt(int position);

} // namespace twin::runner
