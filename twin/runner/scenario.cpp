#include "scenario.hpp"
#include "suggest.hpp"
#include "twin/input_file.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace twin::runner {

namespace {

constexpr Time kDefaultHold = ms(100);
constexpr Time kDefaultTail = ms(200);
constexpr Time kStepInterval = ms(16);
constexpr Time kLongestRun = ms(3'600'000); // an hour of virtual time is far beyond any useful run
constexpr size_t kShownWord = 40;            // longer words are cut in error lines

} // namespace

// Bytes an error line may show as they are; everything else becomes \xNN (a NUL would cut the line, an
// escape sequence would reach the terminal).
static bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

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
    if (word.size() <= kShownWord) return escaped(word);
    return escaped(word.substr(0, kShownWord)) + "... (" + std::to_string(word.size()) + " bytes)";
}

namespace {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Well-formed (as parseTime takes it), but more than the hour a run may last.
bool timeTooLong(std::string_view s) {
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

bool parseUnsigned(std::string_view s, uint64_t& out) {
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

class Parser {
public:
    Parser(const std::string& file, Scenario& out, ParseError& error) : file_(file), out_(out), error_(error) {}

    bool run(std::string_view text) {
        begin();
        size_t start = 0;
        for (;;) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            if (!line(text.substr(start, end - start))) return false;
            if (end == text.size()) break;
            start = end + 1;
        }
        return finish();
    }

    // A scenario a line at a time (the text after the last newline is a line too), then finish().
    void begin() { out_ = Scenario{}; }
    bool line(std::string_view l) {
        ++line_;
        if (const size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
        if (!command(words(l))) return false;
        if (out_.touches.size() > kMaxFingerSteps)
            return fail("more than " + std::to_string(kMaxFingerSteps) + " finger steps in the scenario");
        if (out_.pictures.size() > kMaxPictures)
            return fail("more than " + std::to_string(kMaxPictures) + " pictures in the scenario");
        if (out_.faults.size() > kMaxFaults)
            return fail("more than " + std::to_string(kMaxFaults) + " faults in the scenario");
        return true;
    }
    bool done() { return finish(); }

private:
    bool fail(std::string message) {
        error_ = ParseError{file_, line_, std::move(message)};
        return false;
    }

    bool time(std::string_view s, Time& t) {
        if (parseTime(s, t)) return true;
        if (timeTooLong(s)) return fail("time '" + shown(s) + "' is beyond an hour of run");
        return fail("malformed time '" + shown(s) + "' (a number with us, ms or s)");
    }

    bool coord(std::string_view s, int limit, const char* axis, uint16_t& v) {
        uint64_t n = 0;
        if (!parseUnsigned(s, n)) return fail(std::string("malformed ") + axis + " '" + shown(s) + "'");
        if (n >= uint64_t(limit))
            return fail(std::string(axis) + " " + shown(s) + " is off the panel (0.." + std::to_string(limit - 1) +
                        ")");
        v = uint16_t(n);
        return true;
    }

    bool point(const std::vector<std::string_view>& w, uint16_t& x, uint16_t& y) {
        if (w.size() < 3) return fail("'" + shown(w[0]) + "' needs X and Y");
        return coord(w[1], kPanelWidth, "x", x) && coord(w[2], kPanelHeight, "y", y);
    }

    bool advance(Time by) {
        if (by > kLongestRun || cursor_ + by > kLongestRun) return fail("time beyond an hour of run");
        cursor_ += by;
        return true;
    }

    void touch(TouchStep::Kind k, Time at, uint16_t x, uint16_t y) {
        out_.touches.push_back(TouchStep{k, at, x, y, line_});
    }

    // Optional trailing "hold TIME".
    bool hold(const std::vector<std::string_view>& w, size_t from, Time& t) {
        t = kDefaultHold;
        if (w.size() == from) return true;
        if (w.size() != from + 2 || w[from] != "hold") return fail("expected 'hold TIME' after the point");
        return time(w[from + 1], t);
    }

    bool tap(uint16_t x, uint16_t y, Time holdFor) {
        if (down_) return fail("the finger is already down");
        touch(TouchStep::Down, cursor_, x, y);
        if (!advance(holdFor)) return false;
        touch(TouchStep::Up, cursor_, x, y);
        return true;
    }

    bool command(const std::vector<std::string_view>& w) {
        if (w.empty()) return true;
        if (ended_) return fail("nothing may follow 'run'");
        const std::string_view c = w[0];
        if (c == "at") {
            Time t = 0;
            if (w.size() != 2) return fail("'at' takes one time");
            if (!time(w[1], t)) return false;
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
        if (c == "down") {
            uint16_t x, y;
            if (w.size() != 3) return fail("'down' takes X and Y");
            if (!point(w, x, y)) return false;
            if (down_) return fail("the finger is already down");
            down_ = true;
            x_ = x;
            y_ = y;
            touch(TouchStep::Down, cursor_, x, y);
            return true;
        }
        if (c == "move") return move(w);
        if (c == "up") {
            if (w.size() != 1) return fail("'up' takes nothing");
            if (!down_) return fail("'up' with no finger down");
            down_ = false;
            touch(TouchStep::Up, cursor_, x_, y_);
            return true;
        }
        if (c == "tap") {
            uint16_t x, y;
            Time t;
            return point(w, x, y) && hold(w, 3, t) && tap(x, y, t);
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
        return fail("unknown command '" + shown(c) + "'" +
                    didYouMean(c, {"at", "wait", "down", "move", "up", "tap", "press", "picture", "trace", "run", "touch", "pin"}));
    }

    bool move(const std::vector<std::string_view>& w) {
        uint16_t x, y;
        if (!point(w, x, y)) return false;
        if (!down_) return fail("'move' with no finger down");
        Time over = 0;
        uint64_t steps = 0;
        for (size_t i = 3; i < w.size(); i += 2) {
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
        if (steps == 0) steps = over == 0 ? 1 : std::max<uint64_t>(1, (over + kStepInterval - 1) / kStepInterval);
        const Time start = cursor_;
        const int x0 = x_, y0 = y_;
        if (!advance(over)) return false;
        for (uint64_t i = 1; i <= steps; ++i) {
            const double f = double(i) / double(steps);
            const Time at = start + Time(std::llround(double(over) * f));
            touch(TouchStep::Move, at, uint16_t(std::lround(x0 + (x - x0) * f)), uint16_t(std::lround(y0 + (y - y0) * f)));
        }
        x_ = x;
        y_ = y;
        return true;
    }

    bool picture(const std::vector<std::string_view>& w) {
        if (w.size() < 2) return fail("'picture' needs a name");
        const std::string_view name = w[1];
        for (char ch : name)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_'))
                return fail("picture name '" + shown(name) + "' may hold only letters, digits, - and _");
        if (name.size() > 64) return fail("picture name longer than 64 characters");
        if (!names_.insert(std::string(name)).second) return fail("a second picture named '" + shown(name) + "'");
        PictureRequest p;
        p.name = std::string(name);
        p.at = cursor_;
        p.line = line_;
        size_t i = 2;
        if (i < w.size() && w[i] == "frame") {
            if (i + 1 >= w.size() || !parseUnsigned(w[i + 1], p.frame) || p.frame == 0 || p.frame > 1'000'000)
                return fail("'frame' needs a refresh number (1..1000000)");
            p.at = kNever;
            i += 2;
        }
        if (i < w.size() && w[i] == "lit") {
            p.lit = true;
            ++i;
        }
        if (!expectedPicture(w, i, p)) return false;
        if (i != w.size())
            return fail("unexpected '" + shown(w[i]) + "' (picture NAME [frame N] [lit] [expect FILE])");
        out_.pictures.push_back(std::move(p));
        return true;
    }

    // Expected pictures: a trailing "expect FILE" names the reference the picture must equal. A relative
    // FILE is found beside the scenario.
    bool expectedPicture(const std::vector<std::string_view>& w, size_t& i, PictureRequest& p) {
        if (i >= w.size() || w[i] != "expect") return true;
        if (i + 1 >= w.size()) return fail("'expect' needs a picture file");
        for (const char ch : w[i + 1])
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
                return fail("expected picture '" + shown(w[i + 1]) + "' has a control byte in its name");
        const std::filesystem::path file{std::string(w[i + 1])};
        if (file.extension() != ".png") return fail("expected picture '" + shown(file.string()) + "' is not a .png file");
        p.expect = file.is_absolute() ? file.string() : (std::filesystem::path(file_).parent_path() / file).string();
        i += 2;
        return true;
    }

    bool pin(std::string_view s, PinRef& out) {
        uint64_t index = 0;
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
            for (const PinRef& q : out_.tracePins)
                if (q.port == p.port && q.index == p.index) return fail("pin " + p.name() + " is already traced");
            out_.tracePins.push_back(p);
        }
        return true;
    }

    // Fault injection. Timed faults start at the cursor and do not move it, so fingers can act during
    // them.
    FaultStep& fault(FaultStep::Kind kind) {
        FaultStep f;
        f.kind = kind;
        f.at = cursor_;
        f.until = cursor_;
        f.line = line_;
        out_.faults.push_back(f);
        return out_.faults.back();
    }

    // "for TIME" at w[i] (optional when `optional`); `until` = cursor + TIME.
    bool lasting(const std::vector<std::string_view>& w, size_t i, bool optional, Time& until, const char* form) {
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
            if (period < kShortestStormPeriod) return fail("storm period " + shown(w[3]) + " is below 2us");
            if (!lasting(w, 4, false, until, "'touch int storm PERIOD for TIME'")) return false;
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
            if (!parseUnsigned(w[1], out_.endFrames) || out_.endFrames == 0 || out_.endFrames > 100'000)
                return fail("malformed frame count '" + shown(w[1]) + "' (1..100000)");
        } else if (w.size() == 2) {
            Time t = 0;
            if (!time(w[1], t) || !advance(t)) return false;
            if (t == 0) return fail("'run' needs a time above zero");
            out_.endTime = cursor_;
        } else {
            return fail("'run' takes a time or 'N frames'");
        }
        ended_ = true;
        return true;
    }

    // What the run's end makes unreachable is refused now, not after the whole run.
    bool finish() {
        if (out_.endFrames == 0 && out_.endTime == 0) {
            out_.endTime = cursor_ + kDefaultTail;
            if (out_.endTime > kLongestRun)
                return fail("the run would end " + std::to_string(kDefaultTail / ms(1)) +
                            " ms after the last command, beyond an hour (add 'run TIME' within it)");
        }
        if (out_.endFrames == 0) {
            for (const auto& p : out_.pictures) {
                line_ = p.line;
                if (p.at != kNever && p.at >= out_.endTime)
                    return fail("picture '" + p.name + "' is taken after the run ends");
                if (p.at == kNever && Time(p.frame) * kRefreshPeriodMin >= out_.endTime)
                    return fail("picture '" + p.name + "' waits for refresh " + std::to_string(p.frame) +
                                ", which cannot be out before the run ends at " + std::to_string(out_.endTime / ms(1)) +
                                " ms");
            }
            for (const auto& t : out_.touches)
                if (t.at >= out_.endTime) {
                    line_ = t.line;
                    return fail("finger event after the run ends");
                }
            for (const auto& f : out_.faults)
                if (f.at >= out_.endTime) {
                    line_ = f.line;
                    return fail("fault after the run ends");
                }
        } else {
            const Time latestEnd = kFirstRefreshLatest + Time(out_.endFrames) * kRefreshPeriodMax;
            for (const auto& p : out_.pictures) {
                line_ = p.line;
                if (p.at == kNever && p.frame > out_.endFrames)
                    return fail("picture '" + p.name + "' waits for refresh " + std::to_string(p.frame) +
                                ", after the run's last (" + std::to_string(out_.endFrames) + ")");
                if (p.at != kNever && p.at >= latestEnd)
                    return fail("picture '" + p.name + "' is taken after refresh " + std::to_string(out_.endFrames) +
                                " ends the run");
            }
            for (const auto& t : out_.touches)
                if (t.at >= latestEnd) {
                    line_ = t.line;
                    return fail("finger event after refresh " + std::to_string(out_.endFrames) + " ends the run");
                }
            for (const auto& f : out_.faults)
                if (f.at >= latestEnd) {
                    line_ = f.line;
                    return fail("fault after refresh " + std::to_string(out_.endFrames) + " ends the run");
                }
        }
        return true;
    }

    const std::string& file_;
    Scenario& out_;
    ParseError& error_;
    int line_ = 0;
    Time cursor_ = 0;
    bool down_ = false;
    bool ended_ = false;
    bool unplugged_ = false;
    uint64_t stormPulses_ = 0;
    uint16_t x_ = 0, y_ = 0;
    std::set<std::string> names_;
};

} // namespace

std::string ParseError::text() const {
    std::string s = escaped(file);
    if (line > 0) s += ":" + std::to_string(line);
    return s + ": " + escaped(message);
}

bool parseTime(std::string_view s, Time& out) {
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
        return !d.empty() && d.size() <= 12 && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(whole) || (dot != std::string_view::npos && !digits(frac))) return false;
    const double v = std::stod(std::string(s)) * scale;
    if (!(v >= 0) || v > double(kLongestRun)) return false;
    out = Time(std::llround(v));
    return true;
}

bool parseScenario(std::string_view text, const std::string& file, Scenario& out, ParseError& error) {
    return Parser(file, out, error).run(text);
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
    Parser parser(path, out, error);
    parser.begin();
    std::string pending;
    size_t total = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ParseError{path, 0, std::string("cannot read the scenario: ") + std::strerror(errno)};
            return false;
        }
        if (n == 0) break;
        std::string_view chunk(buf, size_t(n));
        total += chunk.size();
        if (total > kMaxScenarioBytes) return tooLarge();
        for (size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
            std::string_view l = chunk.substr(0, nl);
            if (!pending.empty()) {
                pending.append(l);
                l = pending;
            }
            if (!parser.line(l)) return false;
            pending.clear();
        }
        pending.append(chunk);
    }
    return parser.line(pending) && parser.done();
}

} // namespace twin::runner
