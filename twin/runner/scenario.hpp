#pragma once
// Scenarios for the twin's runner: what the finger does and when, what to record, when to stop.
//
// A scenario is a text file, one command per line; `#` starts a comment. A cursor holds the scenario's
// current virtual time (from power-on); commands act at the cursor and some move it on.
//
//   at TIME                      move the cursor to TIME (never backwards)
//   wait TIME                    move the cursor on by TIME
//   down X Y                     finger down at (X, Y)
//   move X Y [over TIME] [steps N]
//                                move the finger to (X, Y) in N equal steps spread over TIME (default:
//                                at once; with `over`, one step per 16 ms unless `steps` says otherwise)
//   up                           lift the finger
//   tap X Y [hold TIME]          down, wait TIME (default 100ms), up
//   press [hold TIME]            a tap at the centre of the screen's button
//   picture NAME [lit]           PNG of the panel at the cursor; `lit` applies the backlight level
//   picture NAME frame N [lit]   PNG of the panel once display refresh N has been scanned out
//   picture NAME ... expect FILE the picture must equal FILE (a PNG; relative to the scenario's folder)
//   trace PIN...                 record these pins (PA0 .. PK15) in the VCD trace
//   run TIME                     end the run TIME after the cursor (the last command)
//   run N frames                 end the run once display refresh N has been scanned out (the last command)
//
// TIME is a number with an optional unit: us, ms (the default) or s, e.g. 250ms, 1.5s, 40.
// Without `run`, the run ends 200 ms after the last command.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "twin/time.hpp"

namespace twin::runner {

constexpr int kPanelWidth = 1024;
constexpr int kPanelHeight = 600;
// The screen's button: 360 x 60 at (332, 418).
constexpr int kButtonCentreX = 332 + 360 / 2;
constexpr int kButtonCentreY = 418 + 60 / 2;

struct TouchStep {
    enum Kind { Down, Move, Up };
    Kind kind = Down;
    Time at = 0;
    uint16_t x = 0, y = 0;
    int line = 0; // scenario line that asked for it
};

struct PictureRequest {
    std::string name;
    Time at = kNever;   // a picture at a time, or
    uint64_t frame = 0; // after refresh `frame` (when at == kNever)
    bool lit = false;
    int line = 0;
    std::string expect; // reference picture to compare with (relative paths: from the scenario's folder)
};

struct PinRef {
    char port = 'A'; // 'A' .. 'K'
    int index = 0;   // 0 .. 15
    std::string name() const { return "P" + std::string(1, port) + std::to_string(index); }
};

struct Scenario {
    std::vector<TouchStep> touches; // in time order
    std::vector<PictureRequest> pictures;
    std::vector<PinRef> tracePins;
    Time endTime = 0;        // the run ends at this time, or
    uint64_t endFrames = 0;  // once this refresh has been scanned out (when non-zero)
};

struct ParseError {
    std::string file;
    int line = 0; // 0: the file as a whole
    std::string message;
    // "file:line: message" (or "file: message")
    std::string text() const;
};

// Parses scenario text; `file` names it in errors. False (and `error` filled) on the first problem.
bool parseScenario(std::string_view text, const std::string& file, Scenario& out, ParseError& error);
// Reads and parses a scenario file.
bool loadScenario(const std::string& path, Scenario& out, ParseError& error);

// "250ms", "1.5s", "40" (ms), "20us"; false when malformed or out of range.
bool parseTime(std::string_view text, Time& out);

} // namespace twin::runner
