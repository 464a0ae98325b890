// The scenario language: what a good scenario turns into, and one clear error (file, line, problem)
// for each kind of bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "scenario.hpp"

namespace {

using twin::ms;
using twin::Time;
using twin::us;
using namespace twin::runner;

// Checks with EXPECT, not ASSERT, because a fatal gtest assertion cannot stand in a function that
// returns a value. After a refused text the caller still gets a Scenario back, so tests that index
// into it check the sizes with ASSERT first.
Scenario parseOk(const std::string& text) {
    Scenario s;
    ParseError e;
    EXPECT_TRUE(parseScenario(text, "demo.scn", s, e)) << e.text();
    return s;
}

// A number without a unit counts as milliseconds, so "40" equals ms(40), and fractions are
// resolved below a millisecond: "0.25ms" is 250 us.
TEST(ScenarioTime, UnitsAndForms) {
    struct Case {
        const char* text;
        Time value;
    } cases[] = {
        {"250ms", ms(250)}, {"40", ms(40)}, {"1.5s", ms(1500)}, {"20us", us(20)}, {"0", 0}, {"0.25ms", us(250)},
    };
    for (const auto& c : cases) {
        // Starts at 1 so that the "0" case proves parseTime stored a result; with 0 here it would
        // pass even if nothing were written.
        Time t = 1;
        EXPECT_TRUE(parseTime(c.text, t)) << c.text;
        EXPECT_EQ(t, c.value) << c.text;
    }
    // Each text breaks a different rule: a number must be there, without sign, exponent or hex
    // prefix, with digits on both sides of a single point, followed directly by us, ms, s or
    // nothing. The last one is a matter of range: even counted in microseconds it is about 1e20,
    // more than the 1.8e19 that 64 bits hold.
    for (const char* bad : {"", "ms", "-5ms", "1e3", "1.ms", ".5s", "5 ms", "5min", "0x10", "1.2.3s", "99999999999999s"}) {
        Time t = 0;
        EXPECT_FALSE(parseTime(bad, t)) << "'" << bad << "'";
    }
}

TEST(ScenarioParse, TouchesFollowTheCursor) {
    const Scenario s = parseOk(
        "# drag then tap\n"
        "at 300ms\n"
        "down 240 110   # on the knob\n"
        "move 840 110 over 100ms steps 4\n"
        "wait 50ms\n"
        "up\n"
        "press hold 200ms\n"
        "tap 100 100\n");
    // One down, four moves, one up, then a down and an up each for press and tap: ten steps. It is
    // an ASSERT because the checks below index as far as touches[9].
    ASSERT_EQ(s.touches.size(), 1u + 4u + 1u + 2u + 2u);
    EXPECT_EQ(s.touches[0].kind, TouchStep::Down);
    EXPECT_EQ(s.touches[0].at, ms(300));
    EXPECT_EQ(s.touches[0].line, 3);
    // Four equal steps, the last one at the target.
    const int xs[] = {390, 540, 690, 840};
    // The move covers 600 pixels in 100 ms, so each of the 4 steps adds 150 pixels and 25 ms. The
    // first one lands at 390 and 325 ms, one step after the down, so the starting point is not
    // sent twice.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.touches[1 + i].kind, TouchStep::Move);
        EXPECT_EQ(s.touches[1 + i].at, ms(300) + ms(25) * Time(i + 1));
        EXPECT_EQ(s.touches[1 + i].x, xs[i]);
        EXPECT_EQ(s.touches[1 + i].y, 110);
    }
    EXPECT_EQ(s.touches[5].kind, TouchStep::Up);
    // 300 ms from "at", 100 ms for the move and 50 ms of waiting: this shows that a move over time
    // leaves the cursor at its end.
    EXPECT_EQ(s.touches[5].at, ms(450));
    // press: the button's centre, held as asked.
    EXPECT_EQ(s.touches[6].x, kButtonCentreX);
    EXPECT_EQ(s.touches[6].y, kButtonCentreY);
    EXPECT_EQ(s.touches[7].at - s.touches[6].at, ms(200));
    // tap: held 100 ms by default.
    EXPECT_EQ(s.touches[9].at - s.touches[8].at, ms(100));
    // No run: it ends 200 ms after the last command.
    EXPECT_EQ(s.endTime, s.touches.back().at + ms(200));
    // Zero frames means the run is bounded by endTime; a count above zero comes from "run N
    // frames".
    EXPECT_EQ(s.endFrames, 0u);
    // Equal times are allowed, since an "up" does not advance the cursor and the next command may
    // start at the same moment.
    for (size_t i = 1; i < s.touches.size(); ++i) EXPECT_LE(s.touches[i - 1].at, s.touches[i].at);
}

// Without a "steps" word the step count comes from the duration: 160 ms / 16 ms gives 10 moves, at
// indexes 1 to 10 after the down. The second move follows at index 11 and shares the time of the
// last step.
TEST(ScenarioParse, MoveOverTimeStepsEvery16ms) {
    const Scenario s = parseOk("down 0 0\nmove 100 0 over 160ms\nmove 50 0\n");
    ASSERT_EQ(s.touches.size(), 1u + 10u + 1u);
    EXPECT_EQ(s.touches[10].x, 100);
    EXPECT_EQ(s.touches[11].at, ms(160)); // a move without `over` is at once
}

// A picture is tied either to a refresh number or to a time. With "frame 3" its time is kNever, so
// it cannot fall due by the clock; without it, the picture takes the cursor's time, here 1 s.
TEST(ScenarioParse, PicturesTraceAndEnd) {
    const Scenario s = parseOk(
        "trace PF7 PF8 PK15\n"
        "picture boot frame 3\n"
        "at 1s\n"
        "picture idle lit\n"
        "picture lit\n"
        "run 30 frames\n");
    ASSERT_EQ(s.pictures.size(), 3u);
    EXPECT_EQ(s.pictures[0].frame, 3u);
    EXPECT_EQ(s.pictures[0].at, twin::kNever);
    EXPECT_EQ(s.pictures[1].at, ms(1000));
    EXPECT_TRUE(s.pictures[1].lit);
    // The word straight after "picture" is the name whatever it says, and options are read after
    // that. So "picture lit" gives a name and leaves the lit flag off, while "picture idle lit"
    // sets it.
    EXPECT_EQ(s.pictures[2].name, "lit"); // a picture may be called "lit"
    EXPECT_FALSE(s.pictures[2].lit);
    ASSERT_EQ(s.tracePins.size(), 3u);
    EXPECT_EQ(s.tracePins[2].name(), "PK15");
    EXPECT_EQ(s.endFrames, 30u);

    // The time given to "run" counts from the cursor, not from zero: 100 ms + 1 s = 1100 ms. An
    // empty scenario is valid too and gets the default end, 200 ms after a cursor still at 0.
    EXPECT_EQ(parseOk("wait 100ms\nrun 1s\n").endTime, ms(1100));
    EXPECT_EQ(parseOk("").endTime, ms(200));
}

TEST(ScenarioParse, BadInputNamesFileLineAndProblem) {
    struct Case {
        const char* text;
        int line;
        const char* message; // a part of the message
    } cases[] = {
        {"jump 1 2\n", 1, "unknown command 'jump'"},
        {"\n\nwait 10x0\n", 3, "malformed time '10x0'"},
        {"wait\n", 1, "'wait' takes one time"},
        {"down 1024 10\n", 1, "x 1024 is off the panel (0..1023)"},
        {"down 10 600\n", 1, "y 600 is off the panel (0..599)"},
        {"down -1 10\n", 1, "malformed x '-1'"},
        {"down 10\n", 1, "'down' takes X and Y"},
        {"down 1 2\ndown 3 4\n", 2, "already down"},
        {"up\n", 1, "no finger down"},
        {"move 5 5\n", 1, "'move' with no finger down"},
        {"down 1 1\nmove 5 5 over\n", 2, "'over' needs a value"},
        {"down 1 1\nmove 5 5 steps 0\n", 2, "malformed step count '0'"},
        {"down 1 1\nmove 5 5 speed 3\n", 2, "unexpected 'speed'"},
        {"tap 5 5 hold\n", 1, "expected 'hold TIME'"},
        {"at 2s\nat 1s\n", 2, "goes back in time"},
        {"picture\n", 1, "needs a name"},
        {"picture a/b\n", 1, "may hold only letters"},
        {"picture a\npicture a\n", 2, "a second picture named 'a'"},
        {"picture a frame x\n", 1, "'frame' needs a refresh number"},
        {"picture a lit now\n", 1, "unexpected 'now'"},
        {"trace PZ3\n", 1, "malformed pin 'PZ3'"},
        {"trace PA16\n", 1, "malformed pin 'PA16'"},
        {"run 1s\nwait 1ms\n", 2, "nothing may follow 'run'"},
        {"run 0\n", 1, "'run' needs a time above zero"},
        {"run many frames\n", 1, "malformed frame count 'many'"},
        {"run 1 2 3\n", 1, "'run' takes a time"},
        {"at 1s\npicture late\nat 0s\n", 3, "goes back in time"},
        {"wait 5000s\n", 1, "time '5000s' is beyond an hour"},
        {"at 3600001ms\n", 1, "time '3600001ms' is beyond an hour"},
        {"at 3600s\n", 2, "the run would end 200 ms after the last command, beyond an hour"},
        {"at 3599801ms\n", 2, "beyond an hour"},
        {"wait 3000s\nwait 3000s\n", 2, "beyond an hour"},
    };
    for (const auto& c : cases) {
        Scenario s;
        ParseError e;
        EXPECT_FALSE(parseScenario(c.text, "bad.scn", s, e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.message;
        // rfind with position 0 can match at the start of the string alone, so this checks that
        // the error opens with file and line in the "file:line: " form.
        EXPECT_EQ(e.text().rfind("bad.scn:" + std::to_string(c.line) + ": ", 0), 0u) << e.text();
    }
}

// Faults: each form, at the cursor, without moving it.
TEST(ScenarioParse, FaultsAtTheCursor) {
    // The script mixes faults that happen at once, faults that last for a given time and one
    // without an end. Two waits stand between them, so a fault that moved the cursor by mistake
    // would shift the times of those after it.
    const Scenario s = parseOk(
        "at 1s\n"
        "touch unplug\n"
        "wait 100ms\n"
        "touch replug\n"
        "touch report garbage\n"
        "touch report garbage for 200ms\n"
        "touch int storm 4us for 50ms\n"
        "touch point 65535 40000\n"
        "pin PF8 stuck low for 30ms\n"
        "pin PD7 stuck high\n"
        "wait 10ms\n"
        "tap 10 10\n");
    using K = FaultStep;
    // The until field tells the three sorts apart: it equals at for a single event, is at plus the
    // "for" time for a lasting one (the storm runs from 1100 to 1150 ms), and is kNever for a pin
    // stuck without "for".
    struct Want {
        FaultStep::Kind kind;
        Time at, until;
        int line;
    } want[] = {
        {K::Unplug, ms(1000), ms(1000), 2},         {K::Replug, ms(1100), ms(1100), 4},
        {K::Garbage, ms(1100), ms(1100), 5},        {K::Garbage, ms(1100), ms(1300), 6},
        {K::IntStorm, ms(1100), ms(1150), 7},       {K::Point, ms(1100), ms(1100), 8},
        {K::PinStuck, ms(1100), ms(1130), 9},       {K::PinStuck, ms(1100), twin::kNever, 10},
    };
    ASSERT_EQ(s.faults.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.faults[i].kind, want[i].kind);
        EXPECT_EQ(s.faults[i].at, want[i].at);
        EXPECT_EQ(s.faults[i].until, want[i].until);
        EXPECT_EQ(s.faults[i].line, want[i].line);
    }
    EXPECT_EQ(s.faults[4].period, us(4));
    // Raw points reach up to 65535 on both axes, far off the 1024 by 600 panel. The panel check
    // made for "down" and "move" must not be applied here, or such a report could not be written.
    EXPECT_EQ(s.faults[5].x, 65535);
    EXPECT_EQ(s.faults[5].y, 40000);
    EXPECT_EQ(s.faults[6].pin.name(), "PF8");
    EXPECT_FALSE(s.faults[6].high);
    EXPECT_EQ(s.faults[7].pin.name(), "PD7");
    EXPECT_TRUE(s.faults[7].high);
    // 1000 + 100 + 10 ms. Had the 200 ms of garbage, the 50 ms storm or the 30 ms stuck pin pushed
    // the cursor on, the tap would start later.
    EXPECT_EQ(s.touches[0].at, ms(1110)); // the timed faults did not move the cursor
}

// What the run's end makes unreachable, the budgets, and the fault commands' bad forms: refused when
// read, with the line.
TEST(ScenarioParse, UnreachableOverBudgetAndBadFaults) {
    std::string tooManySteps = "down 1 1\n";
    for (int i = 0; i < 100; ++i) tooManySteps += "move 5 5 steps 10000\n";
    std::string tooManyFaults;
    // The loop runs to kMaxFaults inclusive and so writes one fault too many. With one fault a
    // line, the error is expected on line kMaxFaults + 1.
    for (size_t i = 0; i <= kMaxFaults; ++i) tooManyFaults += "touch point 1 1\n";
    std::string tooManyPictures;
    // Each picture gets its own name, because a repeated name is refused as a second picture
    // before the budget could be reached.
    for (size_t i = 0; i <= kMaxPictures; ++i) tooManyPictures += "picture p" + std::to_string(i) + "\n";
    struct Case {
        std::string text;
        int line;
        const char* message;
    } cases[] = {
        {"picture late frame 40\nrun 1s\n", 1, "waits for refresh 40, which cannot be out before the run ends at 1000 ms"},
        {"picture a frame 31\nrun 30 frames\n", 1, "waits for refresh 31, after the run's last (30)"},
        {"at 10s\npicture a\nat 1s\n", 3, "goes back in time"},
        {"at 3s\npicture a\nrun 10 frames\n", 2, "picture 'a' is taken after refresh 10 ends the run"},
        {"at 3s\ntap 5 5\nrun 10 frames\n", 2, "finger event after refresh 10 ends the run"},
        {"at 3s\ntouch unplug\nrun 10 frames\n", 2, "fault after refresh 10 ends the run"},
        {tooManySteps, 101, "more than 1000000 finger steps"},
        {tooManyPictures, int(kMaxPictures) + 1, "more than 1000 pictures"},
        {tooManyFaults, int(kMaxFaults) + 1, "more than 100000 faults"},
        {"touch int storm 2us for 12s\ntouch int storm 2us for 9s\n", 2, "more than 10000000 INT pulses"},
        {"trace PF7 PA3 PF7\n", 1, "pin PF7 is already traced"},
        {"trace PF7\ntrace PF7\n", 2, "pin PF7 is already traced"},
        {"picture p expect a\x1b[2J.png\n", 1, "has a control byte in its name"},
        {"touch\n", 1, "'touch' needs a fault"},
        {"touch wiggle\n", 1, "unknown touch fault 'wiggle'"},
        {"touch unplug now\n", 1, "'touch unplug' takes nothing"},
        {"touch unplug\ntouch unplug\n", 2, "already unplugged"},
        {"touch replug\n", 1, "with the touch controller plugged in"},
        {"touch report garbage for\n", 1, "expected 'touch report garbage [for TIME]'"},
        {"touch report garbage for 0\n", 1, "'for' needs a time above zero"},
        {"touch report garbage during 5ms\n", 1, "expected 'touch report garbage"},
        {"touch int storm 1us for 10ms\n", 1, "storm period 1us is below 2us"},
        {"touch int storm 4us\n", 1, "expected 'touch int storm PERIOD for TIME'"},
        {"touch int storm fast for 1s\n", 1, "malformed time 'fast'"},
        {"touch int storm 2us for 30s\n", 1, "more than 10000000 INT pulses"},
        {"touch point 65536 1\n", 1, "malformed raw x '65536' (0..65535)"},
        {"touch point 1 -1\n", 1, "malformed raw y '-1'"},
        {"touch point 1\n", 1, "'touch point' takes X and Y"},
        {"pin PF8 stuck\n", 1, "expected 'pin PIN stuck low|high [for TIME]'"},
        {"pin PF8 stuck sideways\n", 1, "expected 'pin PIN stuck low|high"},
        {"pin PZ8 stuck low\n", 1, "malformed pin 'PZ8'"},
        {"pin PF8 stuck low for 1ms extra\n", 1, "expected 'pin PIN stuck"},
        {"wait 1s\ntouch report garbage for 3600s\n", 2, "beyond an hour"},
        {"run 1s\ntouch unplug\n", 2, "nothing may follow 'run'"},
    };
    // The budget of INT pulses is shared by all storms of a scenario: 12 s at 2 us is 6000000
    // pulses and 9 s more is 4500000, so the second line passes 10000000. A single storm of 30 s
    // passes it alone with 15000000.
    for (const auto& c : cases) {
        Scenario s;
        ParseError e;
        // The text is cut to 80 characters in failure messages, because the generated scenarios
        // run to over a megabyte.
        EXPECT_FALSE(parseScenario(c.text, "bad.scn", s, e)) << c.text.substr(0, 80);
        EXPECT_EQ(e.line, c.line) << c.text.substr(0, 80);
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text.substr(0, 80) << " -> " << e.message;
    }
    // Just within: a picture at refresh 33 of a run of one second, the budget of steps exactly.
    Scenario s;
    ParseError e;
    EXPECT_TRUE(parseScenario("picture a frame 33\nrun 1s\n", "ok.scn", s, e)) << e.text();
    // The implied 200 ms tail brings this to 3600000 ms, the hour exactly, which is still
    // accepted; one millisecond more is refused in the table of bad input above.
    EXPECT_TRUE(parseScenario("at 3599800ms\n", "ok.scn", s, e)) << e.text();
    EXPECT_EQ(s.endTime, ms(3'600'000));
    // Drops the last 16 bytes, the length of one "touch point 1 1" line with its newline, which
    // leaves exactly kMaxFaults faults. If that line's text changes, the 16 must change with it.
    EXPECT_TRUE(parseScenario(std::string(tooManyFaults, 0, tooManyFaults.size() - 16), "ok.scn", s, e)) << e.text();
    EXPECT_EQ(s.faults.size(), kMaxFaults);
    // 6000000 + 4000000 pulses meet the budget without passing it.
    EXPECT_TRUE(parseScenario("touch int storm 2us for 12s\ntouch int storm 2us for 8s\n", "ok.scn", s, e)) << e.text();
    // A NUL inside a reference's name would cut it short where the file is opened.
    const std::string nul = std::string("picture p expect a") + '\0' + "b.png\n";
    // The name is put together from a std::string and a separate '\0', since a plain literal
    // passed as a C string would end at the NUL and the parser would not see the rest.
    EXPECT_FALSE(parseScenario(nul, "bad.scn", s, e));
    EXPECT_NE(e.message.find("has a control byte in its name"), std::string::npos) << e.message;
    // Down and up count as finger steps as well: 1 + 99 * 10000 + 9998 + 1 = 1000000, which is
    // kMaxFingerSteps exactly.
    std::string budget = "down 1 1\n";
    for (int i = 0; i < 99; ++i) budget += "move 5 5 steps 10000\n";
    budget += "move 5 5 steps 9998\nup\n";
    EXPECT_TRUE(parseScenario(budget, "ok.scn", s, e)) << e.text();
    EXPECT_EQ(s.touches.size(), kMaxFingerSteps);
}

// Error lines show what they quote safely: bytes other than printable ASCII as \xNN, long words cut,
// the file name escaped too. The line stays short and holds no control byte.
TEST(ScenarioParse, ErrorLinesEscapeAndShorten) {
    // Texts are std::string so that they can hold a NUL; the first case gives its length of 9 for
    // that reason. The expected field is a prefix of the error line, which lets the last case stop
    // after two escaped bytes.
    struct Case {
        std::string text;
        std::string file;
        std::string expected;
    } cases[] = {
        {std::string("jump\0x 1\n", 9), "a.scn", "a.scn:1: unknown command 'jump\\x00x'"},
        {"\x1b[2Jclear\n", "a.scn", "a.scn:1: unknown command '\\x1B[2Jclear'"},
        {"tap 1 \xff\xfe\n", "a.scn", "a.scn:1: malformed y '\\xFF\\xFE'"},
        {"wait 1\x7fs\n", "a.scn", "a.scn:1: malformed time '1\\x7Fs' (a number with us, ms or s)"},
        {"bogus\n", "dir\n\x1b/a.scn", "dir\\x0A\\x1B/a.scn:1: unknown command 'bogus'"},
        {std::string(5'000'000, 'x') + "\n", "a.scn",
         "a.scn:1: unknown command '" + std::string(40, 'x') + "... (5000000 bytes)'"},
        {"picture a expect " + std::string(100, '\x01') + ".jpg\n", "a.scn",
         "a.scn:1: expected picture '\\x01\\x01"},
    };
    for (const auto& c : cases) {
        Scenario s;
        ParseError e;
        ASSERT_FALSE(parseScenario(c.text, c.file, s, e));
        const std::string line = e.text();
        EXPECT_EQ(line.rfind(c.expected, 0), 0u) << line.substr(0, 200);
        // An escaped byte takes four characters, so 40 bytes of a quoted word can grow to 160. The
        // bound leaves room for that, the file name and the message, and would catch a 5 MB word
        // printed in full.
        EXPECT_LT(line.size(), 300u);
        // Bytes from 0x80 up fail this whether char is signed or not: they are either negative or
        // above 0x7E.
        for (const char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
    }
    // shown() on its own: short words unchanged, exactly 40 kept, 41 cut.
    EXPECT_EQ(shown("tap"), "tap");
    EXPECT_EQ(shown(std::string(40, 'a')), std::string(40, 'a'));
    EXPECT_EQ(shown(std::string(41, 'a')), std::string(40, 'a') + "... (41 bytes)");
    // The cut goes by bytes of the input, not by characters shown: 41 NULs keep 40 of them,
    // printed as 160 characters, and the count in brackets is that of the input.
    EXPECT_EQ(shown(std::string(41, '\0')), [] {
        std::string w;
        for (int i = 0; i < 40; ++i) w += "\\x00";
        return w + "... (41 bytes)";
    }());
}

// A file that cannot be read has no line to blame, so the error's line is 0 and its text goes from
// the file name straight to the message. A fault inside a readable file gets its line number as
// usual.
TEST(ScenarioLoad, MissingFileAndDirectory) {
    Scenario s;
    ParseError e;
    EXPECT_FALSE(loadScenario("/nonexistent/demo.scn", s, e));
    EXPECT_EQ(e.line, 0);
    EXPECT_EQ(e.text().rfind("/nonexistent/demo.scn: cannot read the scenario", 0), 0u) << e.text();
    EXPECT_FALSE(loadScenario(std::filesystem::temp_directory_path().string(), s, e));
    EXPECT_NE(e.message.find("directory"), std::string::npos);

    const std::string path = std::filesystem::temp_directory_path() / "scenario_parser_test.scn";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("tap 10 10\nbogus\n", f);
    // Closed before loading, so that the buffered text is in the file when loadScenario opens it.
    std::fclose(f);
    EXPECT_FALSE(loadScenario(path, s, e));
    EXPECT_EQ(e.text(), path + ":2: unknown command 'bogus'");
    std::remove(path.c_str());
}

// A scenario file is parsed as it is read, a line at a time: the same scenario, or the same error line,
// as the whole text parsed at once, for lines that straddle the reader's 64 KB blocks, a last line
// without a newline and an error after a long line. The 64 MB budget: exactly on it a file is read, one
// byte past it it is refused; a device is refused as no regular file.
TEST(ScenarioLoad, ReadALineAtATimeAsTheWholeText) {
    const std::string path = std::filesystem::temp_directory_path() / "scenario_parser_lines.scn";
    // Makes a comment line of exactly the given size: '#', bytes - 2 times 'x' and the newline.
    // The size must be at least 2, since bytes - 2 is unsigned and would wrap.
    auto longComment = [](size_t bytes) { return "#" + std::string(bytes - 2, 'x') + "\n"; };
    // Sizes are chosen around the 65536 byte block. After a comment of 65535 bytes the "t" of
    // "tap" is the last byte of the first block and the rest of the line is in the next. In the
    // fourth case the 8 bytes of "tap 1 1" and its newline plus 65536 - 8 end a line right on the
    // block's edge.
    const std::string cases[] = {
        "tap 10 10\nwait 100ms\nmove 20 20 over 50ms\nrun 1s",
        "tap 10 10\nwait 100ms\nmove 20 20 over 50ms\nrun 1s\n",
        longComment(65535) + "tap 10 10\n" + longComment(65536) + "down 30 40\n" + longComment(65537) + "up\nrun 1s\n",
        "tap 1 1\n" + longComment(65536 - 8) + "move 9 9 over 40ms\n" + longComment(70000) + "touch point 3 4\n",
        longComment(65536) + "bogus\n",
        "tap 10 10\n" + longComment(200000) + "tap 1000000 10\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.size());
        // The stream is a temporary, destroyed at the end of this statement; that flushes and
        // closes the file before it is loaded below.
        std::ofstream(path, std::ios::binary) << text;
        Scenario whole, read;
        ParseError wholeError, readError;
        // Parsed under the same path as the file that is loaded, because the path is part of the
        // error text and the two texts are compared whole.
        const bool ok = parseScenario(text, path, whole, wholeError);
        ASSERT_EQ(loadScenario(path, read, readError), ok);
        if (!ok) {
            EXPECT_EQ(readError.text(), wholeError.text());
            // After a refusal the error text is what must agree; the contents of the two scenarios
            // are not compared.
            continue;
        }
        ASSERT_EQ(read.touches.size(), whole.touches.size());
        for (size_t i = 0; i < whole.touches.size(); ++i) {
            EXPECT_EQ(read.touches[i].kind, whole.touches[i].kind) << i;
            EXPECT_EQ(read.touches[i].at, whole.touches[i].at) << i;
            EXPECT_EQ(read.touches[i].x, whole.touches[i].x) << i;
            EXPECT_EQ(read.touches[i].y, whole.touches[i].y) << i;
            EXPECT_EQ(read.touches[i].line, whole.touches[i].line) << i;
        }
        ASSERT_EQ(read.faults.size(), whole.faults.size());
        for (size_t i = 0; i < whole.faults.size(); ++i) EXPECT_EQ(read.faults[i].line, whole.faults[i].line) << i;
        EXPECT_EQ(read.endTime, whole.endTime);
    }

    // On the budget and one byte past it.
    for (const size_t extra : {0, 1}) {
        {
            // The stream has a block of its own so that it is closed, and the file complete,
            // before its size is checked and it is loaded.
            std::ofstream out(path, std::ios::binary);
            const std::string block = longComment(1 << 20);
            // Writes one 1 MiB block fewer than the budget holds. The last block is made of the 10
            // bytes of "tap 10 10" with its newline and a comment of 1 MiB - 10 + extra bytes, so
            // the file ends on the budget or one byte past it.
            for (size_t i = 0; i < (kMaxScenarioBytes >> 20) - 1; ++i) out << block;
            out << "tap 10 10\n" << longComment((1 << 20) - 10 + extra);
        }
        ASSERT_EQ(std::filesystem::file_size(path), kMaxScenarioBytes + extra);
        Scenario s;
        ParseError e;
        EXPECT_EQ(loadScenario(path, s, e), extra == 0) << e.text();
        if (extra == 0) {
            // The down and up of the tap written after all the full blocks: the reader got through
            // the comments to the last stretch of the file.
            EXPECT_EQ(s.touches.size(), 2u);
        } else {
            EXPECT_EQ(e.text(), path + ": the scenario is larger than 64 MB");
        }
    }
    std::remove(path.c_str());
    Scenario s;
    ParseError e;
    // A device (or a FIFO) is no scenario: refused before a byte is read.
    EXPECT_FALSE(loadScenario("/dev/zero", s, e));
    EXPECT_EQ(e.text(), "/dev/zero: cannot read the scenario: not a regular file");
}

} // namespace

// Expected pictures: the reference is found beside the scenario unless given absolutely; bad forms
// name their line.
TEST(ScenarioParse, ExpectedPictures) {
    Scenario s;
    ParseError e;
    // The scenario's name matters here: its directory "tests/" is put before the relative
    // reference, while "/abs/b.png" stays as written. Options such as "frame" and "lit" go before
    // "expect"; the cases below refuse "lit" after the file name.
    ASSERT_TRUE(parseScenario("picture a expect ref/a.png\npicture b frame 3 lit expect /abs/b.png\npicture c\n",
                              "tests/one.scn", s, e))
        << e.text();
    ASSERT_EQ(s.pictures.size(), 3u);
    EXPECT_EQ(s.pictures[0].expect, "tests/ref/a.png");
    EXPECT_EQ(s.pictures[1].expect, "/abs/b.png");
    EXPECT_TRUE(s.pictures[1].lit);
    EXPECT_EQ(s.pictures[1].frame, 3u);
    EXPECT_EQ(s.pictures[2].expect, "");
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"picture a expect\n", "'expect' needs a picture file"},
        {"picture a expect a.jpg\n", "is not a .png file"},
        {"picture a expect a.png lit\n", "unexpected 'lit'"},
        {"picture a expect a.png b.png\n", "unexpected 'b.png'"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseScenario(c.text, "bad.scn", s, e)) << c.text;
        EXPECT_EQ(e.line, 1) << c.text;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.message;
    }
}

// Included files from a table instead of the disk; a name not in it cannot be read.
struct Files {
    std::map<std::string, std::string> files;
    // The lambda holds a pointer to this Files, so the object must outlive the reader. It looks
    // names up when called, so changes to the table are seen by the next parse.
    IncludeReader reader() const {
        // The reader answers true with the text filled in, or false with a reason in error, which
        // the parser quotes after "cannot include". A file of exactly maxBytes is still accepted.
        return [this](const std::string& path, size_t maxBytes, std::string& text, std::string& error) {
            const auto f = files.find(path);
            if (f == files.end()) {
                error = "No such file or directory";
                return false;
            }
            if (f->second.size() > maxBytes) {
                error = "too large";
                return false;
            }
            text = f->second;
            return true;
        };
    }
    // The main text is parsed as "suite/main.scn", so its includes are looked up under "suite/".
    // The keys of the table must carry that directory.
    bool parse(const std::string& text, Scenario& s, ParseError& e) const {
        return parseScenario(text, "suite/main.scn", reader(), s, e);
    }
};

// Structure changes nothing the run sees: repeat, include and named positions give the same steps,
// pictures and end as the same scenario written out, each step keeping the file and line it came from.
TEST(ScenarioParse, StructureEqualsTheScenarioWrittenOut) {
    Files f;
    f.files["suite/parts/drag.scn"] = "down knob\nmove 400 111 over 32ms\nup\n";
    f.files["suite/parts/twice.scn"] = "repeat 2 {\n  include drag.scn\n  wait 10ms\n}\n";
    Scenario s, flat;
    ParseError e;
    // An include is found relative to the file that holds it: "drag.scn" named in
    // suite/parts/twice.scn is suite/parts/drag.scn. The position "knob" is set in the main file
    // and used two includes further down, so names reach into included files.
    ASSERT_TRUE(f.parse("let knob = 242 111\nat 1s\nrepeat 2 {\n  include parts/twice.scn\n  tap knob hold 50ms\n}\n"
                        "picture end\n", s, e)) << e.text();
    std::string written = "at 1s\n";
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 2; ++k) written += "down 242 111\nmove 400 111 over 32ms\nup\nwait 10ms\n";
        written += "tap 242 111 hold 50ms\n";
    }
    ASSERT_TRUE(parseScenario(written + "picture end\n", "flat.scn", flat, e)) << e.text();
    // Each drag is a down, two moves (32 ms at 16 ms a step) and an up, 4 steps. Two drags and a
    // tap make 10 for one turn of the outer repeat and 20 in all.
    ASSERT_EQ(s.touches.size(), flat.touches.size());
    for (size_t i = 0; i < s.touches.size(); ++i) {
        EXPECT_EQ(s.touches[i].at, flat.touches[i].at) << i;
        EXPECT_EQ(s.touches[i].kind, flat.touches[i].kind) << i;
        EXPECT_EQ(s.touches[i].x, flat.touches[i].x) << i;
        EXPECT_EQ(s.touches[i].y, flat.touches[i].y) << i;
    }
    EXPECT_EQ(s.endTime, flat.endTime);
    ASSERT_EQ(s.pictures.size(), 1u);
    EXPECT_EQ(s.pictures[0].at, flat.pictures[0].at);
    // Where each step came from: the drag's file and line, the tap's line in the main file.
    ASSERT_EQ(s.sources.size(), 3u);
    EXPECT_EQ(where(s, s.touches[0].source, s.touches[0].line), "suite/parts/drag.scn:1");
    EXPECT_EQ(where(s, s.touches.back().source, s.touches.back().line), "suite/main.scn:5");
    EXPECT_EQ(where(s, s.pictures[0].source, s.pictures[0].line), "suite/main.scn:7");
}

// Structure errors name the file and line, and the chain of includes that led there.
TEST(ScenarioParse, StructureErrorsNameTheIncludeChain) {
    Files f;
    f.files["suite/a.scn"] = "wait 1ms\ninclude b.scn\n";
    f.files["suite/b.scn"] = "\n\ndown 5000 1\n";
    f.files["suite/loop.scn"] = "include loop2.scn\n";
    f.files["suite/loop2.scn"] = "wait 1ms\ninclude loop.scn\n";
    f.files["suite/open.scn"] = "repeat 2 {\nwait 1ms\n";
    f.files["suite/big.scn"] = std::string(100, '#');
    struct Case {
        std::string text;
        std::string where; // file:line of the error
        std::string message;
    } cases[] = {
        {"\ninclude a.scn\n", "suite/b.scn:3", "x 5000 is off the panel (0..1023) (included from suite/a.scn:2) (included from suite/main.scn:2)"},
        {"include loop.scn\n", "suite/loop2.scn:2", "'loop.scn' includes itself"},
        {"include main.scn\n", "suite/main.scn:1", "'main.scn' includes itself"},
        {"include none.scn\n", "suite/main.scn:1", "cannot include 'none.scn': No such file or directory"},
        {"include open.scn\n", "suite/open.scn:1", "'repeat' block without its closing '}'"},
        {"wait 1ms\nrepeat 3 {\nwait 1ms\n", "suite/main.scn:2", "'repeat' block without its closing '}'"},
        {"}\n", "suite/main.scn:1", "'}' with no 'repeat' block open"},
        {"repeat 0 {\n}\n", "suite/main.scn:1", "malformed repeat count '0'"},
        {"repeat 1000001 {\n}\n", "suite/main.scn:1", "malformed repeat count '1000001'"},
        {"repeat 3\n", "suite/main.scn:1", "expected 'repeat N {'"},
        {"repeat 2 {\nwait 1ms\nup\n}\n", "suite/main.scn:3", "'up' with no finger down"},
        {"repeat 500001 {\n#\nwait 0\n}\n", "suite/main.scn:1", "'repeat' plays more than 1000000 lines"},
        {"repeat 1000 {\nrepeat 999 {\n\n}\n}\n", "suite/main.scn:2", "'repeat' plays more than 1000000 lines"},
        {"down knob\n", "suite/main.scn:1", "no position named 'knob'"},
        {"let 9 = 1 2\n", "suite/main.scn:1", "position name '9' must start with a letter"},
        {"let k = 1 600\n", "suite/main.scn:1", "y 600 is off the panel"},
        {"let k 1 2\n", "suite/main.scn:1", "expected 'let NAME = X Y'"},
        {"include a.scn b.scn\n", "suite/main.scn:1", "'include' takes one file"},
    };
    // An unclosed block is blamed on its "repeat" line, not on the end of the file. For the line
    // budget, 500001 turns of two lines are 1000002. In the nested case the blank lines alone come
    // to 999000, so the inner block's own lines must count on each outer turn too.
    for (const Case& c : cases) {
        Scenario s;
        ParseError e;
        EXPECT_FALSE(f.parse(c.text, s, e)) << c.text;
        // The file is taken from the error itself, as a problem in an included file names that
        // file and leaves the main one to the "included from" chain in the message.
        EXPECT_EQ(e.file + ":" + std::to_string(e.line), c.where) << c.text << " -> " << e.text();
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.message;
    }
    // The repeat budget is of lines played, comments and all: exactly a million is fine.
    {
        Scenario s;
        ParseError e;
        EXPECT_TRUE(f.parse("repeat 500000 {\n# a comment\nwait 0\n}\n", s, e)) << e.text();
    }
    // Includes nest 16 deep at most: a chain of 17 files is refused at the 17th include.
    Files deep;
    // Each file includes the next one. The include of d0 in the main text is the first level and
    // that of d15 in d14 the sixteenth, so the include of d16 is the one refused, and it stands in
    // d15.
    for (int i = 0; i < 20; ++i) deep.files["suite/d" + std::to_string(i) + ".scn"] = "include d" + std::to_string(i + 1) + ".scn\n";
    deep.files["suite/d20.scn"] = "wait 1ms\n";
    Scenario s;
    ParseError e;
    EXPECT_FALSE(deep.parse("include d0.scn\n", s, e));
    EXPECT_NE(e.message.find("includes nested more than 16 deep"), std::string::npos) << e.text();
    EXPECT_EQ(e.file, "suite/d15.scn");
    deep.files["suite/d15.scn"] = "wait 1ms\n"; // 16 deep: fine
    EXPECT_TRUE(deep.parse("include d0.scn\n", s, e)) << e.text();
}

// Expectations: their forms, where latency expectations bind, and bad forms naming their line.
TEST(ScenarioParse, Expectations) {
    Scenario s;
    ParseError e;
    // The first text holds a '#' and escaped quotes: inside quotes '#' does not start a comment
    // and \" stands for a plain quote, while the '#' after the closing quote does start one.
    ASSERT_TRUE(parseScenario("expect console \"GT911 # \\\"ok\\\"\" within 2s # a comment\n"
                              "at 1s\nexpect console \"x\"\n"
                              "expect latency <= 80ms\nexpect latency <= 300ms all\n"
                              "wait 5ms\nfinger 2 down 10 10\ndown 242 111\n"
                              "expect knob 100\n"
                              "expect picture p ref/p.png mask 0 0 10 10 mask 5 5 1 1 tolerance 255\n"
                              "up\nfinger 2 up\n",
                              "dir/x.scn", s, e))
        << e.text();
    // Two console, two latency and one knob expectation. "expect picture" is not among them: it
    // becomes an entry in pictures with its reference, masks and tolerance.
    ASSERT_EQ(s.expectations.size(), 5u);
    EXPECT_EQ(s.expectations[0].text, "GT911 # \"ok\"");
    EXPECT_EQ(s.expectations[0].at, 0u);
    EXPECT_EQ(s.expectations[0].until, ms(2000));
    EXPECT_EQ(s.expectations[1].until, twin::kNever);
    EXPECT_EQ(s.expectations[1].at, ms(1000));
    // The next event of the first finger: finger 2's down is passed over.
    EXPECT_EQ(s.expectations[2].event, 1u);
    EXPECT_EQ(s.touches[1].kind, TouchStep::Down);
    EXPECT_EQ(s.touches[1].finger, 0);
    EXPECT_EQ(s.touches[0].finger, 1);
    EXPECT_EQ(s.expectations[3].event, Expectation::kEveryEvent);
    EXPECT_EQ(s.expectations[4].value, 100);
    ASSERT_EQ(s.pictures.size(), 1u);
    EXPECT_EQ(s.pictures[0].expect, "dir/ref/p.png");
    ASSERT_EQ(s.pictures[0].masks.size(), 2u);
    EXPECT_EQ(s.pictures[0].masks[1].w, 1);
    EXPECT_EQ(s.pictures[0].tolerance, 255);
    struct Case {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"expect console ready\n", 1, "expected 'expect console \"TEXT\" [within TIME]'"},
        {"expect console \"ready\n", 1, "a quoted text without its closing '\"'"},
        {"expect console \"\"\n", 1, "a text that is not empty"},
        {"expect console \"a\" within\n", 1, "expected 'expect console"},
        {"expect console \"a\" within 2x\n", 1, "malformed time '2x'"},
        {"expect latency 80ms\n", 1, "expected 'expect latency <= TIME [all]'"},
        {"expect latency <= 80ms each\n", 1, "expected 'expect latency <= TIME [all]'"},
        {"\nexpect latency <= 80ms\nwait 1s\n", 2, "no event of the first finger follows 'expect latency'"},
        {"expect latency <= 80ms\nfinger 3 tap 1 1\n", 1, "no event of the first finger follows"},
        {"expect knob 101\n", 1, "expected 'expect knob VALUE' (0..100)"},
        {"expect knob\n", 1, "expected 'expect knob VALUE'"},
        {"expect picture p\n", 1, "expected 'expect picture NAME FILE"},
        {"expect picture p p.png mask 1 2 3\n", 1, "'mask' takes X Y W H"},
        {"expect picture p p.png mask 1 2 0 3\n", 1, "a width and a height above zero"},
        {"expect picture p p.png tolerance 256\n", 1, "'tolerance' takes a channel difference (0..255)"},
        {"expect picture p p.png tolerance 1 mask 1 1 1 1\n", 1, "unexpected 'mask'"},
        {"picture p\nexpect picture p p.png\n", 2, "a second picture named 'p'"},
        {"expect pixels\n", 1, "expected 'expect console', 'expect latency', 'expect picture' or 'expect knob'"},
        {"finger 6 down 1 1\n", 1, "expected 'finger N COMMAND' (N 1..5"},
        {"finger 2 press\n", 1, "'finger' takes down, move, up or tap, not 'press'"},
        {"finger 2 down 1 1\nfinger 2 down 1 1\n", 2, "finger 2 is already down"},
        {"finger 2 move 1 1\n", 1, "'move' with finger 2 not down"},
        {"down 1 1\nfinger 2 up\n", 2, "'up' with finger 2 not down"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseScenario(c.text, "bad.scn", s, e)) << c.text;
        // A latency limit with no event after it can be detected no sooner than the end of the
        // text, yet the error is expected on the line of the "expect", 2 in the case that starts
        // with a blank line.
        EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.text();
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.message;
    }
}

// Several fingers: each keeps its own state and position; the steps stay in time order.
TEST(ScenarioParse, SeveralFingers) {
    // Commands play one after another even for different fingers: finger 5's tap is complete, down
    // and up, before the first finger's second move begins. Both moves of 32 ms give two steps
    // each, so there are 11 steps in all.
    const Scenario s = parseOk("down 100 100\nmove 200 100 over 32ms\nfinger 2 down 700 400\nfinger 5 tap 10 10 hold 20ms\n"
                               "move 300 100 over 32ms\nfinger 2 move 710 410\nfinger 2 up\nup\n");
    Time last = 0;
    std::vector<std::pair<int, int>> byFinger; // finger, kind
    for (const TouchStep& t : s.touches) {
        EXPECT_GE(t.at, last);
        last = t.at;
        byFinger.emplace_back(t.finger, int(t.kind));
    }
    const std::vector<std::pair<int, int>> expected = {
        {0, TouchStep::Down}, {0, TouchStep::Move}, {0, TouchStep::Move}, {1, TouchStep::Down}, {4, TouchStep::Down},
        {4, TouchStep::Up},   {0, TouchStep::Move}, {0, TouchStep::Move}, {1, TouchStep::Move}, {1, TouchStep::Up},
        {0, TouchStep::Up}};
    EXPECT_EQ(byFinger, expected);
    EXPECT_EQ(s.touches.back().x, 300); // the first finger lifts where it was
    // Step 9 is finger 2's up. It carries that finger's own last x of 710, not the 300 where the
    // first finger stands, so lifting a finger must not use a position shared by all of them.
    EXPECT_EQ(s.touches[9].x, 710);
}
