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
//   touch unplug | touch replug  the touch controller off the board (it answers nothing) / back on
//   touch report garbage [for TIME]
//                                reports of random bytes with INT pulses, one or at the report rate
//   touch int storm PERIOD for TIME
//                                INT pulsed every PERIOD (2us at least) with no new report
//   touch point X Y              one report of a point at the raw coordinates X, Y (0..65535)
//   pin PIN stuck low|high [for TIME]
//                                the line held low or high whatever drives it (to the run's end)
//                                (the timed faults last from the cursor on; they do not move it)
//   run TIME                     end the run TIME after the cursor (the last command)
//   run N frames                 end the run once display refresh N has been scanned out (the last command)
//
// Expectations (each failure names its line; twin-run exits 2):
//   expect console "TEXT" [within TIME]
//                                TEXT appears on the console from the cursor on, within TIME (default: by
//                                the run's end); \" and \\ stand for " and \ in TEXT
//   expect latency <= TIME [all] the next finger event reaches the panel within TIME; with `all`, every
//                                finger event of the scenario that changed the panel did
//   expect picture NAME FILE [mask X Y W H]... [tolerance N]
//                                a picture at the cursor equals FILE, pixels in the masks left out and
//                                colour channels allowed to differ by N (0..255)
//   expect knob VALUE            the slider's knob, as the panel shows it, stands at VALUE
//
// Structure:
//   repeat N { ... }             the lines between `repeat N {` and a line `}` played N times (nesting)
//   include FILE                 FILE's lines played here (relative to the including file)
//   let NAME = X Y               a named position: NAME stands for X Y wherever a point is taken
//   finger N COMMAND             down, move, up or tap of finger N (1..5; 1 when not given); the touch
//                                controller reports every finger down, the firmware follows the first
//
// TIME is a number with an optional unit: us, ms (the default) or s, e.g. 250ms, 1.5s, 40.
// Without `run`, the run ends 200 ms after the last command.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ScreenLayout.hpp"
#include "twin/time.hpp"

namespace twin::runner {

constexpr int kPanelWidth = 1024;
constexpr int kPanelHeight = 600;
// The screen's button, as the app lays it out.
constexpr int kButtonCentreX = layout::kButton.x + layout::kButton.width / 2;
constexpr int kButtonCentreY = layout::kButton.y + layout::kButton.height / 2;

// Budgets of one scenario: what a run can be asked to do at most.
constexpr size_t kMaxFingerSteps = 1'000'000; // down, move and up steps together
constexpr size_t kMaxPictures = 1000;
constexpr size_t kMaxFaults = 100'000;       // fault lines; each is an event of its own
constexpr size_t kMaxScenarioBytes = 64u << 20; // the scenario and its includes together
constexpr size_t kMaxRepeatedLines = 1'000'000; // lines played again by `repeat`, all blocks together
constexpr int kMaxIncludeDepth = 16;
constexpr size_t kMaxExpectations = 10'000;
constexpr int kFingers = 5;
// The display refreshes every 32.9 ms (30.4 Hz) from shortly after power-on (refresh 30 is out before
// 1 s; the first frame shows at about 0.6 s). Pictures, finger events and faults the run's end makes
// unreachable even with wide margins on this are refused when the scenario is read: refresh N is not
// out before N x 30 ms, and it is out by 2 s + N x 35 ms.
constexpr Time kRefreshPeriodMin = ms(30);
constexpr Time kRefreshPeriodMax = ms(35);
constexpr Time kFirstRefreshLatest = ms(2000);

struct TouchStep {
    enum Kind { Down, Move, Up };
    Kind kind = Down;
    Time at = 0;
    uint16_t x = 0, y = 0;
    int line = 0;        // scenario line that asked for it
    uint16_t source = 0; // the file of that line (Scenario::sources)
    uint8_t finger = 0;  // 0 .. kFingers - 1
};

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

struct PictureRequest {
    std::string name;
    Time at = kNever;   // a picture at a time, or
    uint64_t frame = 0; // after refresh `frame` (when at == kNever)
    bool lit = false;
    int line = 0;
    uint16_t source = 0;
    std::string expect; // reference picture to compare with (relative paths: from the scenario's folder)
    std::vector<Area> masks; // left out of the comparison
    int tolerance = 0;       // largest difference of a colour channel that still counts as equal
};

struct PinRef {
    char port = 'A'; // 'A' .. 'K'
    int index = 0;   // 0 .. 15
    std::string name() const { return "P" + std::string(1, port) + std::to_string(index); }
};

// A fault injected at a time: the touch controller misbehaving, or a pin stuck.
struct FaultStep {
    enum Kind { Unplug, Replug, Garbage, IntStorm, Point, PinStuck };
    Kind kind = Unplug;
    Time at = 0;
    Time until = 0;        // Garbage (== at: one report), IntStorm, PinStuck (kNever: to the run's end)
    Time period = 0;       // IntStorm
    uint16_t x = 0, y = 0; // Point: the controller's raw coordinates, any 16-bit values
    PinRef pin;            // PinStuck
    bool high = false;     // PinStuck
    int line = 0;
    uint16_t source = 0;
};

// What the run must show, besides pictures.
struct Expectation {
    enum Kind { Console, Latency, Knob };
    static constexpr size_t kEveryEvent = ~size_t(0);
    Kind kind = Console;
    Time at = 0;          // Console: looked for from here; Knob: read here
    Time until = kNever;  // Console: by this time (kNever: the run's end)
    std::string text;     // Console
    Time limit = 0;       // Latency
    size_t event = 0;     // Latency: the finger step (index in touches), or kEveryEvent
    int value = 0;        // Knob
    int line = 0;
    uint16_t source = 0;
};
constexpr Time kShortestStormPeriod = us(2);
constexpr uint64_t kMaxStormPulses = 10'000'000; // INT pulses of all storms together

struct Scenario {
    std::vector<TouchStep> touches; // in time order
    std::vector<PictureRequest> pictures;
    std::vector<PinRef> tracePins;
    std::vector<FaultStep> faults;  // in time order
    std::vector<Expectation> expectations;
    std::vector<std::string> sources; // the scenario's file, then each file it included
    Time endTime = 0;        // the run ends at this time, or
    uint64_t endFrames = 0;  // once this refresh has been scanned out (when non-zero)
};

// "file:line" of a command, for messages.
std::string where(const Scenario& scenario, uint16_t source, int line);

struct ParseError {
    std::string file;
    int line = 0; // 0: the file as a whole
    std::string message;
    // "file:line: message" (or "file: message")
    std::string text() const;
};

// Reads an included file (at most `maxBytes`); false with `error` when it cannot.
using IncludeReader = std::function<bool(const std::string& path, size_t maxBytes, std::string& text, std::string& error)>;

// Parses scenario text; `file` names it in errors and anchors its includes. False (and `error` filled) on
// the first problem; an error in an included file names it, with the chain of includes to it.
bool parseScenario(std::string_view text, const std::string& file, Scenario& out, ParseError& error);
bool parseScenario(std::string_view text, const std::string& file, const IncludeReader& reader, Scenario& out,
                   ParseError& error);
// Reads and parses a scenario file.
bool loadScenario(const std::string& path, Scenario& out, ParseError& error);

// A word of the scenario as an error line shows it: bytes other than printable ASCII as \xNN, words
// longer than 40 bytes cut there, with "... (N bytes)".
std::string shown(std::string_view word);
// Any text as an error line may show it: bytes other than printable ASCII as \xNN.
std::string escaped(std::string_view text);

// "250ms", "1.5s", "40" (ms), "20us"; false when malformed or out of range.
bool parseTime(std::string_view text, Time& out);

} // namespace twin::runner
