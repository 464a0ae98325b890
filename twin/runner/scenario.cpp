/*
 * Turns a scenario, a text with one command per line, into finger steps, pictures, faults and
 * expectations, noting the file and line each came from. Lines enter through Parser::line, which
 * collects them into an open `repeat` block or splits them into words and runs them; replayed
 * blocks and included files take the same path. The commands share the finger states and one
 * virtual clock, cursor_, which never moves back. After the last line done() must be called: it
 * reports an unclosed block and refuses what the run's end puts out of reach. The first error ends
 * the parse.
 */
#include "scenario.hpp"
#include "suggest.hpp"
#include "twin/input_file.hpp"

#include "ScreenLayout.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace twin::runner {

namespace {

// How long a tap or a press stays down when the line gives no `hold`.
constexpr Time kDefaultHold = ms(100);
// Time added after the last command when the scenario has no `run`, so that the last events fall
// before the end.
constexpr Time kDefaultTail = ms(200);
// Spacing of a move's steps when the line gives a duration but no step count.
constexpr Time kStepInterval = ms(16);
constexpr Time kLongestRun = ms(3'600'000); // an hour of virtual time is far beyond any useful run
constexpr size_t kShownWord = 40;            // longer words are cut in error lines

} // namespace

// Bytes an error line may show as they are; everything else becomes \xNN (a NUL would cut the line, an
// escape sequence would reach the terminal).
static bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// A backslash is printable and passes as it is, so text that was already escaped comes through a
// second call unchanged. ParseError::text relies on this, as messages often hold words that
// shown() has escaped.
std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (printable(c)) {
            out += ch;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string shown(std::string_view word) {
    // The cut is made before escaping, so it never splits a \xNN in two. The 40 bytes can
    // therefore take up to 160 characters on screen, and the size given is that of the raw word.
    if (word.size() <= kShownWord) return escaped(word);
    return escaped(word.substr(0, kShownWord)) + "... (" + std::to_string(word.size()) + " bytes)";
}

namespace {

// The line's words, up to a `#` that starts a comment. A word that begins with a double quote runs to the
// closing quote (a backslash keeps the next byte in it), spaces and `#` included; `unclosed` tells
// when the line ends first.
std::vector<std::string_view> words(std::string_view line, bool& unclosed) {
    std::vector<std::string_view> out;
    unclosed = false;
    size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) ++i;
        if (i == line.size() || line[i] == '#') break;
        size_t j = i;
        if (line[i] == '"') {
            // Skipping the byte after a backslash keeps an escaped quote from ending the word: in
            // "abc\" the last quote is skipped, the line runs out and the word counts as unclosed.
            for (j = i + 1; j < line.size() && line[j] != '"'; ++j)
                if (line[j] == '\\' && j + 1 < line.size()) ++j;
            if (j == line.size()) {
                unclosed = true;
                out.push_back(line.substr(i));
                break;
            }
            ++j;
        } else {
            while (j < line.size() && !space(line[j]) && line[j] != '#') ++j;
        }
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// A quoted word's text: the quotes gone, \" and \\ as " and \.
std::string unquoted(std::string_view word) {
    // Expects a word with both its quotes, as words() returns it. In "a\"b" the backslash at index
    // 2 is stepped over and the quote after it is taken, which gives a"b.
    std::string out;
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        if (word[i] == '\\' && i + 2 < word.size()) ++i;
        out += word[i];
    }
    return out;
}

// Well-formed (as parseTime takes it), but more than the hour a run may last.
bool timeTooLong(std::string_view s) {
    // "ms" has to be tried before "s", which it also ends with. Only the shape is tested here, so
    // the answer means something only for a time that parseTime has just refused.
    for (const char* unit : {"us", "ms", "s"})
        if (s.ends_with(unit)) {
            s.remove_suffix(std::strlen(unit));
            break;
        }
    const size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    auto digits = [](std::string_view d) {
        return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return digits(whole) && (dot == std::string_view::npos || digits(frac));
}

// The whole word must be digits: a sign, a space, a trailing letter or a number beyond 64 bits
// fails. `out` may already hold the leading digits' value on failure, as 12 for "12x", so it is to
// be used only after true.
bool parseUnsigned(std::string_view s, uint64_t& out) {
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

class Parser {
public:
    // Clears `out` and makes the scenario itself source 0 and the bottom entry of files_, which is
    // never popped. The reader, the scenario and the error are kept as references, so all three
    // must outlive the parser.
    Parser(const std::string& file, const IncludeReader& reader, Scenario& out, ParseError& error)
        : reader_(reader), out_(out), error_(error) {
        out_ = Scenario{};
        out_.sources.push_back(file);
        files_.push_back(Frame{0, 0, std::filesystem::path(file).lexically_normal().string(), 0});
    }

    // Bytes of the scenario itself, counted with its includes against the budget.
    void read(size_t bytes) { included_ += bytes; }

    bool run(std::string_view text) {
        read(text.size());
        if (!text_(text)) return false;
        return done();
    }

    // A scenario a line at a time (the text after the last newline is a line too), then done().
    bool line(std::string_view l) { return process(l, ++files_.back().read); }
    // The error is moved to the line that opened the block, since the last line of the file says
    // nothing about which block is open.
    bool done() {
        if (!blocks_.empty()) {
            files_.back().line = blocks_.back().block.line;
            return fail("'repeat' block without its closing '}'");
        }
        return finish();
    }

private:
    // A file being read: its source index, the line being played (a block's lines play again after the
    // block's end), its path as includes resolve it, the lines read from it.
    struct Frame {
        uint16_t source = 0;
        int line = 0;
        std::string path;
        // Goes up with each line taken from the file, while `line` jumps back during a replay.
        // Numbering goes on from here once a block has been played.
        int read = 0;
    };
    // A `repeat` block being collected: its count, its opening line, its lines.
    struct Block {
        uint64_t count = 0;
        int line = 0;
        // Tells the block's own closing brace from those of blocks nested in it.
        int depth = 0; // blocks opened inside it, not yet closed
        std::vector<std::pair<int, std::string>> lines;
    };

    // The piece after the last newline is passed on even when it is empty, just as loadScenario
    // does with its pending text, so both ways in number lines alike.
    bool text_(std::string_view text) {
        size_t start = 0;
        for (;;) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            if (!line(text.substr(start, end - start))) return false;
            if (end == text.size()) break;
            start = end + 1;
        }
        return true;
    }

    // The place reported is the innermost file, and the including lines are added from the inside
    // out. With main:3 including a and a:2 including b, an error at b:7 ends in "(included from
    // a:2) (included from main:3)".
    bool fail(std::string message) {
        const Frame& f = files_.back();
        for (size_t i = files_.size() - 1; i > 0; --i)
            message += " (included from " + out_.sources[files_[i - 1].source] + ":" + std::to_string(files_[i - 1].line) + ")";
        error_ = ParseError{out_.sources[f.source], f.line, std::move(message)};
        return false;
    }
    int& lineNo() { return files_.back().line; }
    uint16_t source() const { return files_.back().source; }

    // One line of the current file, numbered `number`: collected into an open `repeat` block, or run.
    bool process(std::string_view l, int number) {
        // Set before anything can fail, because fail() and each recorded step take their line
        // number from here.
        lineNo() = number;
        bool unclosed = false;
        const std::vector<std::string_view> w = words(l, unclosed);
        if (unclosed) return fail("a quoted text without its closing '\"'");
        // A line goes to a block only while the file that opened the block is the current one.
        // Collected lines are split only to find braces and unclosed quotes; their commands are
        // checked when the block is played.
        if (!blocks_.empty() && blocks_.back().frame == files_.size()) {
            Block& b = blocks_.back().block;
            // A nested opening is recognised by its first and last words alone. A malformed count
            // still keeps the braces paired here, and repeat() reports it when the line is played.
            const bool opens = !w.empty() && w[0] == "repeat" && w.back() == "{";
            const bool closes = w.size() == 1 && w[0] == "}";
            if (closes && b.depth == 0) {
                // The block is taken off blocks_ before it is played. Its lines come back through
                // process(), and with the block still open they would be collected into it again
                // instead of run.
                Block done = std::move(b);
                blocks_.pop_back();
                return replay(done);
            }
            if (opens) ++b.depth;
            if (closes) --b.depth;
            b.lines.emplace_back(number, std::string(l));
            return true;
        }
        // The budgets are checked after each command and not after each step, so a single `move`
        // may pass the finger step limit by its own steps before it is refused.
        return command(w) && budgets();
    }

    bool budgets() {
        if (out_.touches.size() > kMaxFingerSteps)
            return fail("more than " + std::to_string(kMaxFingerSteps) + " finger steps in the scenario");
        if (out_.pictures.size() > kMaxPictures)
            return fail("more than " + std::to_string(kMaxPictures) + " pictures in the scenario");
        if (out_.faults.size() > kMaxFaults)
            return fail("more than " + std::to_string(kMaxFaults) + " faults in the scenario");
        if (out_.expectations.size() > kMaxExpectations)
            return fail("more than " + std::to_string(kMaxExpectations) + " expectations in the scenario");
        return true;
    }

    // A nested block is collected afresh on each pass, and its lines count as well. An outer
    // `repeat 10 {` around `repeat 5 {` with one line plays 3 + 5 = 8 lines a pass, 80 in all.
    bool replay(const Block& b) {
        for (uint64_t i = 0; i < b.count; ++i)
            for (const auto& [number, text] : b.lines) {
                // repeated_ covers the whole scenario and is never reset, so nested blocks cannot
                // multiply past the limit. The error names the block's opening line and not the
                // line about to be played.
                if (++repeated_ > kMaxRepeatedLines) {
                    lineNo() = b.line;
                    return fail("'repeat' plays more than " + std::to_string(kMaxRepeatedLines) + " lines in the scenario");
                }
                if (!process(text, number)) return false;
            }
        return true;
    }

    bool repeat(const std::vector<std::string_view>& w) {
        uint64_t n = 0;
        if (w.size() != 3 || w[2] != "{") return fail("expected 'repeat N {' (the block's lines follow, then '}')");
        if (!parseUnsigned(w[1], n) || n == 0 || n > 1'000'000)
            return fail("malformed repeat count '" + shown(w[1]) + "' (1..1000000)");
        // Only opens the block: the lines that follow are collected by process() until the
        // matching brace. files_.size() records which file it belongs to.
        blocks_.push_back(OpenBlock{files_.size(), Block{n, lineNo(), 0, {}}});
        return true;
    }

    // Plays the file's lines at this point, with the same clock, fingers, names and positions as
    // the file around it. A `run` inside it therefore ends the whole scenario, and an `include` in
    // a repeated block is read and charged to the budget on each pass.
    bool include(const std::vector<std::string_view>& w) {
        if (w.size() != 2) return fail("'include' takes one file");
        std::string name(w[1]);
        if (name.size() > 1 && name.front() == '"') name = unquoted(name);
        for (const char ch : name)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return fail("included file '" + shown(name) + "' has a control byte in its name");
        const std::filesystem::path file{name};
        // A relative name is taken from the folder of the including file: "../b.txt" in
        // "sub/a.txt" becomes "b.txt". Normalising makes different spellings of a path equal,
        // which the cycle test and the source list below depend on.
        const std::string path = (file.is_absolute() ? file : std::filesystem::path(files_.back().path).parent_path() / file)
                                     .lexically_normal()
                                     .string();
        // Compares with the files open now and not with all those read before, so including a file
        // twice in a row is allowed. Paths are compared as text; a cycle that hides behind a
        // symbolic link is stopped by the depth limit.
        for (const Frame& f : files_)
            if (f.path == path) return fail("'" + shown(name) + "' includes itself (through " + shown(files_.back().path) + ")");
        // files_ also holds the scenario itself, so `>` lets exactly kMaxIncludeDepth includes
        // nest.
        if (int(files_.size()) > kMaxIncludeDepth)
            return fail("includes nested more than " + std::to_string(kMaxIncludeDepth) + " deep");
        std::string text, why;
        // The first test has to come before the subtraction, which would wrap round to a huge
        // allowance. It leaves `why` empty, and the message then speaks of the budget.
        if (included_ > kMaxScenarioBytes || !reader_(path, kMaxScenarioBytes - included_, text, why))
            return fail("cannot include '" + shown(name) + "': " + (why.empty() ? "the scenario and its includes are larger than " +
                                                                                    std::to_string(kMaxScenarioBytes >> 20) + " MB" : why));
        included_ += text.size();
        // A file included again reuses its entry. The search starts at 1 because entry 0 holds the
        // scenario's name as it was given, not normalised; the cycle test has already refused that
        // file.
        size_t index = 1;
        while (index < out_.sources.size() && out_.sources[index] != path) ++index;
        if (index == out_.sources.size()) {
            // Steps keep their source as a uint16_t, so an index must stay below 0xFFFF.
            if (index >= 0xFFFF) return fail("more than 65535 included files");
            out_.sources.push_back(path);
        }
        // A block open in the including file stays open there: the included file's lines run now.
        files_.push_back(Frame{uint16_t(index), 0, path, 0});
        const size_t openBefore = blocks_.size();
        if (!text_(text)) return false;
        // A block may not run past the end of the file that opened it. The included file is still
        // on files_, so the error names it and the block's opening line there.
        if (blocks_.size() != openBefore) {
            lineNo() = blocks_.back().block.line;
            return fail("'repeat' block without its closing '}'");
        }
        files_.pop_back();
        return true;
    }

    // `t` is written only on success. The second test merely picks the message, telling a time
    // that is too long from one that is misspelt.
    bool time(std::string_view s, Time& t) {
        if (parseTime(s, t)) return true;
        if (timeTooLong(s)) return fail("time '" + shown(s) + "' is beyond an hour of run");
        return fail("malformed time '" + shown(s) + "' (a number with us, ms or s)");
    }

    bool coord(std::string_view s, int limit, const char* axis, uint16_t& v) {
        uint64_t n = 0;
        if (!parseUnsigned(s, n)) return fail(std::string("malformed ") + axis + " '" + shown(s) + "'");
        // Compared as 64 bits before the narrowing below, so a large number is refused and does
        // not wrap into the panel. `limit` itself is already off the panel.
        if (n >= uint64_t(limit))
            return fail(std::string(axis) + " " + shown(s) + " is off the panel (0.." + std::to_string(limit - 1) +
                        ")");
        v = uint16_t(n);
        return true;
    }

    static bool isName(std::string_view s) {
        // A name cannot begin with a digit, which is how point() tells a position's name from a
        // coordinate.
        if (s.empty() || s.size() > 32 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
        for (const char ch : s)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-')) return false;
        return true;
    }

    // A point at w[i]: X Y, or a name `let` gave; `i` moves past it.
    bool point(const std::vector<std::string_view>& w, size_t& i, uint16_t& x, uint16_t& y) {
        // The name is looked up when the line is played: a later `let` of the same name changes
        // the points after it and leaves recorded steps as they are. Callers look at `i`
        // afterwards to find what else the line holds.
        if (i < w.size() && isName(w[i])) {
            const auto p = positions_.find(std::string(w[i]));
            if (p == positions_.end()) return fail("no position named '" + shown(w[i]) + "' (let NAME = X Y)");
            x = p->second.first;
            y = p->second.second;
            ++i;
            return true;
        }
        if (i + 2 > w.size()) return fail("'" + shown(w[0]) + "' takes X and Y (or a position's name)");
        if (!coord(w[i], kPanelWidth, "x", x) || !coord(w[i + 1], kPanelHeight, "y", y)) return false;
        i += 2;
        return true;
    }

    bool advance(Time by) {
        // The first test bounds `by`, so the sum in the second cannot overflow.
        if (by > kLongestRun || cursor_ + by > kLongestRun) return fail("time beyond an hour of run");
        cursor_ += by;
        return true;
    }

    void touch(TouchStep::Kind k, Time at, uint16_t x, uint16_t y) {
        // The expectations on the first finger's next event find it here.
        if (finger_ == 0)
            for (const size_t e : pendingLatency_) out_.expectations[e].event = out_.touches.size();
        if (finger_ == 0) pendingLatency_.clear();
        // Steps are appended in time order, since each lies between the cursor before its command
        // and the cursor after it. The loop above must run before this line: touches.size() is
        // then the index this step is about to get.
        out_.touches.push_back(TouchStep{k, at, x, y, lineNo(), source(), uint8_t(finger_)});
    }

    // Optional trailing "hold TIME" from w[from].
    bool hold(const std::vector<std::string_view>& w, size_t from, Time& t) {
        // `t` gets the default even when the line ends at `from`, so callers need not set it
        // first.
        t = kDefaultHold;
        if (w.size() == from) return true;
        if (w.size() != from + 2 || w[from] != "hold") return fail("expected 'hold TIME' after the point");
        return time(w[from + 1], t);
    }

    bool tap(uint16_t x, uint16_t y, Time holdFor) {
        // The finger's `down` flag is only tested and never set, because the same command lifts
        // the finger again. The clock moves by the hold time, so the next command starts at the
        // moment of the lift.
        if (fingers_[finger_].down) return fail(fingerName() + " is already down");
        touch(TouchStep::Down, cursor_, x, y);
        if (!advance(holdFor)) return false;
        touch(TouchStep::Up, cursor_, x, y);
        return true;
    }

    std::string notDown() const { return finger_ == 0 ? "no finger down" : fingerName() + " not down"; }
    std::string fingerName() const { return finger_ == 0 ? "the finger" : "finger " + std::to_string(finger_ + 1); }

    bool command(const std::vector<std::string_view>& w) {
        if (w.empty()) return true;
        // Blank lines and comments have no words and return above, so they may still follow `run`.
        if (ended_) return fail("nothing may follow 'run'");
        const std::string_view c = w[0];
        if (c == "finger") {
            uint64_t n = 0;
            if (w.size() < 3 || !parseUnsigned(w[1], n) || n < 1 || n > uint64_t(kFingers))
                return fail("expected 'finger N COMMAND' (N 1.." + std::to_string(kFingers) + "; down, move, up, tap)");
            if (w[2] != "down" && w[2] != "move" && w[2] != "up" && w[2] != "tap")
                return fail("'finger' takes down, move, up or tap, not '" + shown(w[2]) + "'");
            // finger_ applies to this one command and goes back to 0 whether it worked or not.
            // Commands without the prefix, `press` included, therefore act on the first finger.
            finger_ = int(n - 1);
            const bool ok = fingerCommand(std::vector<std::string_view>(w.begin() + 2, w.end()));
            finger_ = 0;
            return ok;
        }
        if (c == "down" || c == "move" || c == "up" || c == "tap") return fingerCommand(w);
        if (c == "at") {
            Time t = 0;
            if (w.size() != 2) return fail("'at' takes one time");
            if (!time(w[1], t)) return false;
            // A time equal to the cursor is accepted, so commands can be given the same moment.
            if (t < cursor_) return fail("'at " + shown(w[1]) + "' goes back in time");
            if (t > kLongestRun) return fail("time beyond an hour of run");
            cursor_ = t;
            return true;
        }
        if (c == "wait") {
            Time t = 0;
            if (w.size() != 2) return fail("'wait' takes one time");
            return time(w[1], t) && advance(t);
        }
        if (c == "press") {
            Time t;
            return hold(w, 1, t) && tap(kButtonCentreX, kButtonCentreY, t);
        }
        if (c == "picture") return picture(w);
        if (c == "trace") return trace(w);
        if (c == "run") return runFor(w);
        if (c == "touch") return touchFault(w);
        if (c == "pin") return pinFault(w);
        if (c == "expect") return expect(w);
        if (c == "repeat") return repeat(w);
        if (c == "include") return include(w);
        if (c == "let") return let(w);
        if (c == "}") return fail("'}' with no 'repeat' block open");
        return fail("unknown command '" + shown(c) + "'" +
                    didYouMean(c, {"at", "wait", "down", "move", "up", "tap", "press", "picture", "trace", "run", "touch",
                                   "pin", "expect", "repeat", "include", "let", "finger"}));
    }

    // down, move, up and tap of finger_.
    bool fingerCommand(const std::vector<std::string_view>& w) {
        const std::string_view c = w[0];
        // A reference into fingers_, so the changes below last for later lines.
        Finger& f = fingers_[finger_];
        if (c == "down") {
            uint16_t x, y;
            size_t i = 1;
            if (!point(w, i, x, y)) return false;
            if (i != w.size()) return fail("'down' takes X and Y (or a position's name)");
            if (f.down) return fail(fingerName() + " is already down");
            f = Finger{true, x, y};
            touch(TouchStep::Down, cursor_, x, y);
            return true;
        }
        if (c == "move") return move(w);
        if (c == "up") {
            if (w.size() != 1) return fail("'up' takes nothing");
            if (!f.down) return fail("'up' with " + notDown());
            f.down = false;
            // The line gives no point: the finger lifts where its last `down` or `move` left it.
            touch(TouchStep::Up, cursor_, f.x, f.y);
            return true;
        }
        // Whatever is not down, move or up is taken as a tap here, so command() must check the
        // word before it calls this method.
        uint16_t x, y;
        Time t;
        size_t i = 1;
        return point(w, i, x, y) && hold(w, i, t) && tap(x, y, t);
    }

    bool let(const std::vector<std::string_view>& w) {
        if (w.size() != 5 || w[2] != "=") return fail("expected 'let NAME = X Y'");
        if (!isName(w[1])) return fail("position name '" + shown(w[1]) + "' must start with a letter and hold only letters, digits, - and _ (32 at most)");
        uint16_t x, y;
        if (!coord(w[3], kPanelWidth, "x", x) || !coord(w[4], kPanelHeight, "y", y)) return false;
        // Giving a name again replaces its position, which lets a scenario reuse one name with new
        // values.
        positions_[std::string(w[1])] = {x, y};
        return true;
    }

    bool move(const std::vector<std::string_view>& w) {
        uint16_t x, y;
        size_t i = 1;
        if (!point(w, i, x, y)) return false;
        Finger& f = fingers_[finger_];
        if (!f.down) return fail("'move' with " + notDown());
        Time over = 0;
        uint64_t steps = 0;
        // The options come in pairs and in either order; a repeated one overrides the earlier.
        for (; i < w.size(); i += 2) {
            if (i + 1 >= w.size()) return fail("'" + shown(w[i]) + "' needs a value");
            if (w[i] == "over") {
                if (!time(w[i + 1], over)) return false;
            } else if (w[i] == "steps") {
                if (!parseUnsigned(w[i + 1], steps) || steps == 0 || steps > 10000)
                    return fail("malformed step count '" + shown(w[i + 1]) + "' (1..10000)");
            } else {
                return fail("unexpected '" + shown(w[i]) + "' (over TIME, steps N)");
            }
        }
        // Rounds the duration up to whole 16 ms intervals: 64 ms gives 4 steps, 100 ms gives 7.
        // Without a duration there is a single step, at the cursor.
        if (steps == 0) steps = over == 0 ? 1 : std::max<uint64_t>(1, (over + kStepInterval - 1) / kStepInterval);
        // The start time and point are taken before advance() moves the clock, and advance() comes
        // before the loop so that a move beyond the hour records no steps.
        const Time start = cursor_;
        const int x0 = f.x, y0 = f.y;
        if (!advance(over)) return false;
        // Counts from 1, as the finger is already at the start point, and the last step has q = 1
        // and lands exactly on the target. From x 10 to 50 over 64 ms the steps are 20, 30, 40 and
        // 50, at 16, 32, 48 and 64 ms.
        for (uint64_t k = 1; k <= steps; ++k) {
            const double q = double(k) / double(steps);
            const Time at = start + Time(std::llround(double(over) * q));
            touch(TouchStep::Move, at, uint16_t(std::lround(x0 + (x - x0) * q)), uint16_t(std::lround(y0 + (y - y0) * q)));
        }
        f.x = x;
        f.y = y;
        return true;
    }

    bool expect(const std::vector<std::string_view>& w) {
        const std::string_view what = w.size() > 1 ? w[1] : std::string_view{};
        Expectation e;
        // The expectation belongs to the clock's present position, and none of the forms here
        // moves the clock.
        e.at = cursor_;
        e.line = lineNo();
        e.source = source();
        if (what == "console") {
            e.kind = Expectation::Console;
            if (w.size() < 3 || w[2].size() < 2 || w[2].front() != '"')
                return fail("expected 'expect console \"TEXT\" [within TIME]'");
            e.text = unquoted(w[2]);
            if (e.text.empty()) return fail("'expect console' needs a text that is not empty");
            if (e.text.size() > 1000) return fail("'expect console' text longer than 1000 bytes");
            if (w.size() == 5 && w[3] == "within") {
                Time t = 0;
                if (!time(w[4], t)) return false;
                if (t > kLongestRun || cursor_ + t > kLongestRun) return fail("time beyond an hour of run");
                e.until = cursor_ + t;
            } else if (w.size() != 3) {
                return fail("expected 'expect console \"TEXT\" [within TIME]'");
            }
        } else if (what == "latency") {
            e.kind = Expectation::Latency;
            if (w.size() < 4 || w.size() > 5 || w[2] != "<=" || (w.size() == 5 && w[4] != "all"))
                return fail("expected 'expect latency <= TIME [all]'");
            if (!time(w[3], e.limit)) return false;
            // `all` needs no particular step. Otherwise the index this expectation is about to get
            // is queued, and touch() fills in `event` at the first finger's next step, be it a
            // down, a move or an up.
            if (w.size() == 5) e.event = Expectation::kEveryEvent;
            else pendingLatency_.push_back(out_.expectations.size());
        } else if (what == "knob") {
            e.kind = Expectation::Knob;
            uint64_t v = 0;
            if (w.size() != 3 || !parseUnsigned(w[2], v) || v < uint64_t(layout::kSliderMin) || v > uint64_t(layout::kSliderMax))
                return fail("expected 'expect knob VALUE' (" + std::to_string(layout::kSliderMin) + ".." + std::to_string(layout::kSliderMax) + ")");
            e.value = int(v);
        } else if (what == "picture") {
            // Becomes a PictureRequest and not an Expectation, so it returns before the push
            // below.
            return expectedPicture(w);
        } else {
            return fail("expected 'expect console', 'expect latency', 'expect picture' or 'expect knob'");
        }
        out_.expectations.push_back(std::move(e));
        return true;
    }

    // Both picture forms share names_, so a name can be used once in the scenario. A picture
    // inside a block that repeats more than once is refused on the second pass for this reason.
    bool pictureName(std::string_view name) {
        for (char ch : name)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_'))
                return fail("picture name '" + shown(name) + "' may hold only letters, digits, - and _");
        if (name.size() > 64) return fail("picture name longer than 64 characters");
        if (!names_.insert(std::string(name)).second) return fail("a second picture named '" + shown(name) + "'");
        return true;
    }

    bool picture(const std::vector<std::string_view>& w) {
        if (w.size() < 2) return fail("'picture' needs a name");
        const std::string_view name = w[1];
        if (!pictureName(name)) return false;
        PictureRequest p;
        p.name = std::string(name);
        p.at = cursor_;
        p.line = lineNo();
        p.source = source();
        size_t i = 2;
        if (i < w.size() && w[i] == "frame") {
            if (i + 1 >= w.size() || !parseUnsigned(w[i + 1], p.frame) || p.frame == 0 || p.frame > 1'000'000)
                return fail("'frame' needs a refresh number (1..1000000)");
            // kNever marks a picture that waits for a refresh number and not for a time; finish()
            // tells the two kinds apart by it.
            p.at = kNever;
            i += 2;
        }
        // The options are read in a fixed order, each at most once. Anything out of place is left
        // at `i` and refused by the last check.
        if (i < w.size() && w[i] == "lit") {
            p.lit = true;
            ++i;
        }
        if (i < w.size() && w[i] == "expect") {
            if (i + 1 >= w.size()) return fail("'expect' needs a picture file");
            if (!referenceFile(w[i + 1], p)) return false;
            i += 2;
        }
        if (i != w.size())
            return fail("unexpected '" + shown(w[i]) + "' (picture NAME [frame N] [lit] [expect FILE])");
        out_.pictures.push_back(std::move(p));
        return true;
    }

    // `expect picture NAME FILE [mask X Y W H]... [tolerance N]`: a picture now, compared with FILE.
    bool expectedPicture(const std::vector<std::string_view>& w) {
        static const char* kForm = "expect picture NAME FILE [mask X Y W H]... [tolerance N]";
        if (w.size() < 4) return fail(std::string("expected '") + kForm + "'");
        if (!pictureName(w[2])) return false;
        PictureRequest p;
        p.name = std::string(w[2]);
        p.at = cursor_;
        p.line = lineNo();
        p.source = source();
        if (!referenceFile(w[3], p)) return false;
        size_t i = 4;
        while (i < w.size() && w[i] == "mask") {
            if (i + 5 > w.size()) return fail("'mask' takes X Y W H");
            uint64_t v[4];
            for (int k = 0; k < 4; ++k)
                if (!parseUnsigned(w[i + 1 + k], v[k]) || v[k] > 65535) return fail("malformed mask number '" + shown(w[i + 1 + k]) + "' (0..65535)");
            if (v[2] == 0 || v[3] == 0) return fail("a mask needs a width and a height above zero");
            // Tested before the push, so a 65th mask is refused.
            if (p.masks.size() >= 64) return fail("more than 64 masks on a picture");
            p.masks.push_back(Area{int(v[0]), int(v[1]), int(v[2]), int(v[3])});
            i += 5;
        }
        if (i < w.size() && w[i] == "tolerance") {
            uint64_t t = 0;
            if (i + 1 >= w.size() || !parseUnsigned(w[i + 1], t) || t > 255)
                return fail("'tolerance' takes a channel difference (0..255)");
            p.tolerance = int(t);
            i += 2;
        }
        if (i != w.size()) return fail("unexpected '" + shown(w[i]) + "' (" + kForm + ")");
        out_.pictures.push_back(std::move(p));
        return true;
    }

    // A reference picture's file; a relative one is found beside the file that names it.
    bool referenceFile(std::string_view word, PictureRequest& p) {
        for (const char ch : word)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
                return fail("expected picture '" + shown(word) + "' has a control byte in its name");
        const std::filesystem::path file{std::string(word)};
        if (file.extension() != ".png") return fail("expected picture '" + shown(file.string()) + "' is not a .png file");
        // The folder is that of the file holding the command, which may be an included one:
        // "ref.png" named in "runs/a.txt" becomes "runs/ref.png". The picture is not opened here.
        p.expect = file.is_absolute() ? file.string()
                                      : (std::filesystem::path(out_.sources[source()]).parent_path() / file).string();
        return true;
    }

    // For the checks of finish(), which run when files_ no longer stands at the step in question:
    // the place comes from the step itself, and no chain of includes is added.
    bool failAt(uint16_t source, int line, std::string message) {
        error_ = ParseError{out_.sources[source], line, std::move(message)};
        return false;
    }

    bool pin(std::string_view s, PinRef& out) {
        uint64_t index = 0;
        // The length test comes first and guards the two characters read after it. The port is
        // kept as its letter and the index as a number: PB12 gives 'B' and 12.
        if (s.size() < 3 || s[0] != 'P' || s[1] < 'A' || s[1] > 'K' || !parseUnsigned(s.substr(2), index) || index > 15)
            return fail("malformed pin '" + shown(s) + "' (PA0 .. PK15)");
        out = PinRef{s[1], int(index)};
        return true;
    }

    bool trace(const std::vector<std::string_view>& w) {
        if (w.size() < 2) return fail("'trace' needs pins (PA0 .. PK15)");
        for (size_t i = 1; i < w.size(); ++i) {
            PinRef p;
            if (!pin(w[i], p)) return false;
            // Looks through the pins of earlier `trace` lines as well as those of this one.
            for (const PinRef& q : out_.tracePins)
                if (q.port == p.port && q.index == p.index) return fail("pin " + p.name() + " is already traced");
            out_.tracePins.push_back(p);
        }
        return true;
    }

    // Fault injection. Timed faults start at the cursor and do not move it, so fingers can act during
    // them.
    FaultStep& fault(FaultStep::Kind kind) {
        // The reference returned points into out_.faults and holds only until the next fault is
        // added; callers fill in the rest at once. They check the whole line before calling, so no
        // half-read fault is recorded.
        FaultStep f;
        f.kind = kind;
        f.at = cursor_;
        f.until = cursor_;
        f.line = lineNo();
        f.source = source();
        out_.faults.push_back(f);
        return out_.faults.back();
    }

    // "for TIME" at w[i] (optional when `optional`); `until` = cursor + TIME.
    bool lasting(const std::vector<std::string_view>& w, size_t i, bool optional, Time& until, const char* form) {
        // Leaves `until` untouched when the time is left out, so the caller's initial value is the
        // default: the cursor for garbage reports, kNever for a stuck pin.
        if (w.size() == i && optional) return true;
        if (w.size() != i + 2 || w[i] != "for") return fail(std::string("expected ") + form);
        Time t = 0;
        if (!time(w[i + 1], t)) return false;
        if (t == 0) return fail("'for' needs a time above zero");
        if (t > kLongestRun || cursor_ + t > kLongestRun) return fail("time beyond an hour of run");
        until = cursor_ + t;
        return true;
    }

    bool touchFault(const std::vector<std::string_view>& w) {
        static const char* kForms =
            "(touch unplug, touch replug, touch report garbage [for TIME], touch int storm PERIOD for TIME, "
            "touch point X Y)";
        const std::string_view what = w.size() > 1 ? w[1] : std::string_view{};
        if (what == "unplug" || what == "replug") {
            if (w.size() != 2) return fail("'touch " + std::string(what) + "' takes nothing");
            const bool unplug = what == "unplug";
            // unplugged_ follows the scenario's order, so the two commands must alternate,
            // beginning with `unplug`.
            if (unplug == unplugged_)
                return fail(unplug ? "the touch controller is already unplugged" : "'touch replug' with the touch controller plugged in");
            unplugged_ = unplug;
            fault(unplug ? FaultStep::Unplug : FaultStep::Replug);
            return true;
        }
        if (what == "report" && w.size() > 2 && w[2] == "garbage") {
            Time until = cursor_;
            if (!lasting(w, 3, true, until, "'touch report garbage [for TIME]'")) return false;
            fault(FaultStep::Garbage).until = until;
            return true;
        }
        if (what == "int" && w.size() > 2 && w[2] == "storm") {
            Time period = 0, until = 0;
            if (w.size() < 4) return fail("expected 'touch int storm PERIOD for TIME'");
            if (!time(w[3], period)) return false;
            // Also keeps the division below from meeting a zero period.
            if (period < kShortestStormPeriod) return fail("storm period " + shown(w[3]) + " is below 2us");
            if (!lasting(w, 4, false, until, "'touch int storm PERIOD for TIME'")) return false;
            // Added up over all storms, repeated ones included, so the limit holds for the whole
            // scenario: a period of 10us for 1ms adds 100 pulses.
            stormPulses_ += (until - cursor_) / period;
            if (stormPulses_ > kMaxStormPulses)
                return fail("more than " + std::to_string(kMaxStormPulses) + " INT pulses in the scenario's storms");
            FaultStep& f = fault(FaultStep::IntStorm);
            f.period = period;
            f.until = until;
            return true;
        }
        if (what == "point") {
            uint64_t x = 0, y = 0;
            if (w.size() != 4) return fail("'touch point' takes X and Y (0..65535)");
            // Raw values take the full 16 bits and are not held to the panel's size, unlike the
            // points of finger commands.
            if (!parseUnsigned(w[2], x) || x > 0xFFFF) return fail("malformed raw x '" + shown(w[2]) + "' (0..65535)");
            if (!parseUnsigned(w[3], y) || y > 0xFFFF) return fail("malformed raw y '" + shown(w[3]) + "' (0..65535)");
            FaultStep& f = fault(FaultStep::Point);
            f.x = uint16_t(x);
            f.y = uint16_t(y);
            return true;
        }
        if (what.empty()) return fail(std::string("'touch' needs a fault ") + kForms);
        return fail("unknown touch fault '" + shown(what) + "' " + kForms);
    }

    bool pinFault(const std::vector<std::string_view>& w) {
        if (w.size() < 4 || w[2] != "stuck" || (w[3] != "low" && w[3] != "high"))
            return fail("expected 'pin PIN stuck low|high [for TIME]'");
        PinRef p;
        if (!pin(w[1], p)) return false;
        // Without `for` the pin stays stuck with no end time.
        Time until = kNever;
        if (!lasting(w, 4, true, until, "'pin PIN stuck low|high [for TIME]'")) return false;
        FaultStep& f = fault(FaultStep::PinStuck);
        f.pin = p;
        f.high = w[3] == "high";
        f.until = until;
        return true;
    }

    bool runFor(const std::vector<std::string_view>& w) {
        if (w.size() == 3 && w[2] == "frames") {
            // A run counted in frames leaves endTime at 0 and the clock where it is; finish()
            // chooses its checks by endFrames.
            if (!parseUnsigned(w[1], out_.endFrames) || out_.endFrames == 0 || out_.endFrames > 100'000)
                return fail("malformed frame count '" + shown(w[1]) + "' (1..100000)");
        } else if (w.size() == 2) {
            Time t = 0;
            if (!time(w[1], t) || !advance(t)) return false;
            if (t == 0) return fail("'run' needs a time above zero");
            // The duration counts from the cursor and not from the start of the run: after `wait
            // 1s`, `run 500ms` ends at 1.5 s.
            out_.endTime = cursor_;
        } else {
            return fail("'run' takes a time or 'N frames'");
        }
        ended_ = true;
        return true;
    }

    // What the run's end makes unreachable is refused now, not after the whole run.
    bool finish() {
        for (const Expectation& e : out_.expectations)
            if (e.kind == Expectation::Latency && e.event == out_.touches.size() && e.event != Expectation::kEveryEvent)
                return failAt(e.source, e.line, "no event of the first finger follows 'expect latency'");
        // An index still queued here never met a step. The first one is reported, so the body runs
        // at most once.
        for (const size_t e : pendingLatency_)
            return failAt(out_.expectations[e].source, out_.expectations[e].line,
                          "no event of the first finger follows 'expect latency'");
        if (out_.endFrames == 0 && out_.endTime == 0) {
            // With no `run` line the end is set from the last command. A lone tap goes down at 0,
            // lifts at 100 ms, and the run ends at 300 ms.
            out_.endTime = cursor_ + kDefaultTail;
            if (out_.endTime > kLongestRun)
                return failAt(0, lineNo(), "the run would end " + std::to_string(kDefaultTail / ms(1)) +
                            " ms after the last command, beyond an hour (add 'run TIME' within it)");
        }
        if (out_.endFrames == 0) {
            for (const auto& p : out_.pictures) {
                // The end itself is outside the run: a picture, finger event or fault at exactly
                // endTime is refused.
                if (p.at != kNever && p.at >= out_.endTime)
                    return failAt(p.source, p.line, "picture '" + p.name + "' is taken after the run ends");
                // Uses the shortest refresh period, the earliest such a refresh could be out. Only
                // a picture that cannot be reached even at that rate is refused.
                if (p.at == kNever && Time(p.frame) * kRefreshPeriodMin >= out_.endTime)
                    return failAt(p.source, p.line, "picture '" + p.name + "' waits for refresh " + std::to_string(p.frame) +
                                ", which cannot be out before the run ends at " + std::to_string(out_.endTime / ms(1)) +
                                " ms");
            }
            for (const auto& t : out_.touches)
                if (t.at >= out_.endTime) {
                    return failAt(t.source, t.line, "finger event after the run ends");
                }
            for (const auto& f : out_.faults)
                if (f.at >= out_.endTime) {
                    return failAt(f.source, f.line, "fault after the run ends");
                }
        } else {
            // The moment of the last refresh is not known yet, so the latest possible one is used.
            // What passes these checks may still fall after the actual end if refreshes come
            // faster.
            const Time latestEnd = kFirstRefreshLatest + Time(out_.endFrames) * kRefreshPeriodMax;
            for (const auto& p : out_.pictures) {
                if (p.at == kNever && p.frame > out_.endFrames)
                    return failAt(p.source, p.line, "picture '" + p.name + "' waits for refresh " + std::to_string(p.frame) +
                                ", after the run's last (" + std::to_string(out_.endFrames) + ")");
                if (p.at != kNever && p.at >= latestEnd)
                    return failAt(p.source, p.line, "picture '" + p.name + "' is taken after refresh " + std::to_string(out_.endFrames) +
                                " ends the run");
            }
            for (const auto& t : out_.touches)
                if (t.at >= latestEnd) {
                    return failAt(t.source, t.line, "finger event after refresh " + std::to_string(out_.endFrames) + " ends the run");
                }
            for (const auto& f : out_.faults)
                if (f.at >= latestEnd) {
                    return failAt(f.source, f.line, "fault after refresh " + std::to_string(out_.endFrames) + " ends the run");
                }
        }
        return true;
    }

    // The virtual time the next command acts at, in picoseconds from the start.
    Time cursor_ = 0;
    bool ended_ = false;
    bool unplugged_ = false;
    uint64_t stormPulses_ = 0;
    struct Finger {
        bool down = false;
        uint16_t x = 0, y = 0;
    };
    Finger fingers_[kFingers];
    int finger_ = 0; // the finger the command moves
    std::set<std::string> names_;
    // Shared by all files of the scenario, so a position named in an included file can be used
    // after the `include`.
    std::map<std::string, std::pair<uint16_t, uint16_t>> positions_;
    std::vector<size_t> pendingLatency_; // expectations waiting for the first finger's next event
    struct OpenBlock {
        size_t frame; // files_.size() of the file that opened it
        Block block;
    };
    std::vector<OpenBlock> blocks_;
    std::vector<Frame> files_;
    // Lines played by `repeat`, and bytes of the scenario and its includes; both only grow.
    size_t repeated_ = 0, included_ = 0;
    const IncludeReader& reader_;
    Scenario& out_;
    ParseError& error_;
};

} // namespace

std::string ParseError::text() const {
    std::string s = escaped(file);
    if (line > 0) s += ":" + std::to_string(line);
    return s + ": " + escaped(message);
}

bool parseTime(std::string_view s, Time& out) {
    // A number without a unit is in milliseconds. "ms" is matched before "s" because it ends with
    // it too.
    double scale = 1e9; // ms in picoseconds
    if (s.ends_with("us")) {
        scale = 1e6;
        s.remove_suffix(2);
    } else if (s.ends_with("ms")) {
        s.remove_suffix(2);
    } else if (s.ends_with("s")) {
        scale = 1e12;
        s.remove_suffix(1);
    }
    // Digits, at most one point with digits on both sides; no sign, exponent or spaces.
    const size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    auto digits = [](std::string_view d) {
        // At most 12 digits on each side of the point keep the number well within what stod can
        // convert.
        return !d.empty() && d.size() <= 12 && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(whole) || (dot != std::string_view::npos && !digits(frac))) return false;
    const double v = std::stod(std::string(s)) * scale;
    // An hour is 3.6e15 picoseconds, below 2^53, so a double holds each whole picosecond up to it.
    // `out` is not touched on failure.
    if (!(v >= 0) || v > double(kLongestRun)) return false;
    out = Time(std::llround(v));
    return true;
}

std::string where(const Scenario& scenario, uint16_t source, int line) {
    const std::string file = source < scenario.sources.size() ? scenario.sources[source] : std::string("?");
    return escaped(file) + ":" + std::to_string(line);
}

namespace {

// Included files from the file system, read whole up to the budget left.
bool readIncluded(const std::string& path, size_t maxBytes, std::string& text, std::string& error) {
    struct stat st {};
    // Opening a directory as a stream can succeed and fail only at the first read, so it is asked
    // about beforehand to give a clear reason.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        // The last read usually comes up short and sets the fail bit although it delivered bytes,
        // so gcount() tells how much to keep. Data is added to `text`, which the caller passes
        // empty.
        text.append(buf, size_t(in.gcount()));
        if (text.size() > maxBytes) {
            error = "the scenario and its includes are larger than " + std::to_string(kMaxScenarioBytes >> 20) + " MB";
            return false;
        }
    }
    // The loop also ends this way at the end of the file; only the bad bit means that reading
    // itself failed.
    if (in.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

} // namespace

bool parseScenario(std::string_view text, const std::string& file, Scenario& out, ParseError& error) {
    return parseScenario(text, file, readIncluded, out, error);
}

// On failure `out` holds what was read up to the error and is not to be used.
bool parseScenario(std::string_view text, const std::string& file, const IncludeReader& reader, Scenario& out,
                   ParseError& error) {
    return Parser(file, reader, out, error).run(text);
}

bool loadScenario(const std::string& path, Scenario& out, ParseError& error) {
    auto tooLarge = [&] {
        error = ParseError{path, 0, "the scenario is larger than " + std::to_string(kMaxScenarioBytes >> 20) + " MB"};
        return false;
    };
    uint64_t size = 0;
    std::string why;
    const int fd = openRegularFile(path, size, why);
    if (fd < 0) {
        error = ParseError{path, 0, "cannot read the scenario: " + why};
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A file over the budget is refused before any of it is read.
    if (size > kMaxScenarioBytes) return tooLarge();
    // Parsed as it is read, a line at a time: only the line being read is held. At most one byte over
    // the budget is read: a device or a pipe without end must not fill the memory.
    const IncludeReader reader = readIncluded;
    // The parser keeps a reference to the reader, so it needs a named one that lives as long:
    // passing readIncluded directly would leave it with a temporary already destroyed.
    Parser parser(path, reader, out, error);
    std::string pending;
    size_t total = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt a read before any data arrives; that is not an error and the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ParseError{path, 0, std::string("cannot read the scenario: ") + std::strerror(errno)};
            return false;
        }
        if (n == 0) break;
        std::string_view chunk(buf, size_t(n));
        total += chunk.size();
        // Counted before the chunk's lines are parsed, so an `include` among them sees the budget
        // already reduced by it.
        parser.read(chunk.size());
        if (total > kMaxScenarioBytes) return tooLarge();
        for (size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
            std::string_view l = chunk.substr(0, nl);
            if (!pending.empty()) {
                // The line began in an earlier chunk, so its two parts are joined. `l` then points
                // into `pending`, which may be cleared only after the parser is done with the
                // line.
                pending.append(l);
                l = pending;
            }
            if (!parser.line(l)) return false;
            pending.clear();
        }
        // The next read overwrites buf, so the unfinished line at its end has to be copied out.
        pending.append(chunk);
    }
    // The text after the last newline is a line even when empty, and done() runs only if that line
    // was accepted.
    return parser.line(pending) && parser.done();
}

} // namespace twin::runner
