#include "scenario.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace twin::runner {

namespace {

constexpr Time kDefaultHold = ms(100);
constexpr Time kDefaultTail = ms(200);
constexpr Time kStepInterval = ms(16);
constexpr Time kLongestRun = ms(3'600'000); // an hour of virtual time is far beyond any useful run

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

bool parseUnsigned(std::string_view s, uint64_t& out) {
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

class Parser {
public:
    Parser(const std::string& file, Scenario& out, ParseError& error) : file_(file), out_(out), error_(error) {}

    bool run(std::string_view text) {
        out_ = Scenario{};
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ++line_;
            std::string_view l = text.substr(start, end - start);
            if (const size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
            if (!command(words(l))) return false;
            if (end == text.size()) break;
            start = end + 1;
        }
        return finish();
    }

private:
    bool fail(std::string message) {
        error_ = ParseError{file_, line_, std::move(message)};
        return false;
    }

    bool time(std::string_view s, Time& t) {
        if (!parseTime(s, t)) return fail("malformed time '" + std::string(s) + "' (a number with us, ms or s)");
        return true;
    }

    bool coord(std::string_view s, int limit, const char* axis, uint16_t& v) {
        uint64_t n = 0;
        if (!parseUnsigned(s, n)) return fail(std::string("malformed ") + axis + " '" + std::string(s) + "'");
        if (n >= uint64_t(limit))
            return fail(std::string(axis) + " " + std::string(s) + " is off the panel (0.." + std::to_string(limit - 1) +
                        ")");
        v = uint16_t(n);
        return true;
    }

    bool point(const std::vector<std::string_view>& w, uint16_t& x, uint16_t& y) {
        if (w.size() < 3) return fail("'" + std::string(w[0]) + "' needs X and Y");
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
            if (t < cursor_) return fail("'at " + std::string(w[1]) + "' goes back in time");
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
        return fail("unknown command '" + std::string(c) + "'");
    }

    bool move(const std::vector<std::string_view>& w) {
        uint16_t x, y;
        if (!point(w, x, y)) return false;
        if (!down_) return fail("'move' with no finger down");
        Time over = 0;
        uint64_t steps = 0;
        for (size_t i = 3; i < w.size(); i += 2) {
            if (i + 1 >= w.size()) return fail("'" + std::string(w[i]) + "' needs a value");
            if (w[i] == "over") {
                if (!time(w[i + 1], over)) return false;
            } else if (w[i] == "steps") {
                if (!parseUnsigned(w[i + 1], steps) || steps == 0 || steps > 10000)
                    return fail("malformed step count '" + std::string(w[i + 1]) + "' (1..10000)");
            } else {
                return fail("unexpected '" + std::string(w[i]) + "' (over TIME, steps N)");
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
                return fail("picture name '" + std::string(name) + "' may hold only letters, digits, - and _");
        if (name.size() > 64) return fail("picture name longer than 64 characters");
        if (!names_.insert(std::string(name)).second) return fail("a second picture named '" + std::string(name) + "'");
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
            return fail("unexpected '" + std::string(w[i]) + "' (picture NAME [frame N] [lit] [expect FILE])");
        out_.pictures.push_back(std::move(p));
        return true;
    }

    // Expected pictures: a trailing "expect FILE" names the reference the picture must equal. A relative
    // FILE is found beside the scenario.
    bool expectedPicture(const std::vector<std::string_view>& w, size_t& i, PictureRequest& p) {
        if (i >= w.size() || w[i] != "expect") return true;
        if (i + 1 >= w.size()) return fail("'expect' needs a picture file");
        const std::filesystem::path file{std::string(w[i + 1])};
        if (file.extension() != ".png") return fail("expected picture '" + file.string() + "' is not a .png file");
        p.expect = file.is_absolute() ? file.string() : (std::filesystem::path(file_).parent_path() / file).string();
        i += 2;
        return true;
    }

    bool trace(const std::vector<std::string_view>& w) {
        if (w.size() < 2) return fail("'trace' needs pins (PA0 .. PK15)");
        for (size_t i = 1; i < w.size(); ++i) {
            const std::string_view s = w[i];
            uint64_t index = 0;
            if (s.size() < 3 || s[0] != 'P' || s[1] < 'A' || s[1] > 'K' || !parseUnsigned(s.substr(2), index) ||
                index > 15)
                return fail("malformed pin '" + std::string(s) + "' (PA0 .. PK15)");
            out_.tracePins.push_back(PinRef{s[1], int(index)});
        }
        return true;
    }

    bool runFor(const std::vector<std::string_view>& w) {
        if (w.size() == 3 && w[2] == "frames") {
            if (!parseUnsigned(w[1], out_.endFrames) || out_.endFrames == 0 || out_.endFrames > 100'000)
                return fail("malformed frame count '" + std::string(w[1]) + "' (1..100000)");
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

    bool finish() {
        if (out_.endFrames == 0 && out_.endTime == 0) out_.endTime = cursor_ + kDefaultTail;
        if (out_.endFrames == 0) {
            for (const auto& p : out_.pictures)
                if (p.at != kNever && p.at >= out_.endTime) {
                    line_ = p.line;
                    return fail("picture '" + p.name + "' is taken after the run ends");
                }
            for (const auto& t : out_.touches)
                if (t.at >= out_.endTime) {
                    line_ = t.line;
                    return fail("finger event after the run ends");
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
    uint16_t x_ = 0, y_ = 0;
    std::set<std::string> names_;
};

} // namespace

std::string ParseError::text() const {
    std::string s = file;
    if (line > 0) s += ":" + std::to_string(line);
    return s + ": " + message;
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
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = ParseError{path, 0, "cannot read the scenario: it is a directory"};
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = ParseError{path, 0, std::string("cannot read the scenario: ") + std::strerror(errno)};
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        error = ParseError{path, 0, "cannot read the scenario"};
        return false;
    }
    return parseScenario(ss.str(), path, out, error);
}

} // namespace twin::runner
