// The runner's scenario parser on arbitrary text. Besides the sanitizers' checks: a parse either fails
// with a message on a line of the text, or gives a scenario that keeps the language's promises (finger
// steps in time order, down / move / up in a valid sequence, points on the panel, every step and picture
// before the end of the run, unique picture names); parsing the same text again gives the same result.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "scenario.hpp"

using namespace twin::runner;

namespace {

bool sameScenario(const Scenario& a, const Scenario& b)
{
    if (a.touches.size() != b.touches.size() || a.pictures.size() != b.pictures.size() ||
        a.tracePins.size() != b.tracePins.size() || a.endTime != b.endTime || a.endFrames != b.endFrames) {
        return false;
    }
    for (size_t i = 0; i < a.touches.size(); ++i) {
        const TouchStep& s = a.touches[i];
        const TouchStep& t = b.touches[i];
        if (s.kind != t.kind || s.at != t.at || s.x != t.x || s.y != t.y || s.line != t.line) return false;
    }
    for (size_t i = 0; i < a.pictures.size(); ++i) {
        const PictureRequest& p = a.pictures[i];
        const PictureRequest& q = b.pictures[i];
        if (p.name != q.name || p.at != q.at || p.frame != q.frame || p.lit != q.lit || p.expect != q.expect) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';

    Scenario s;
    ParseError e;
    const bool ok = parseScenario(text, "fuzz.scn", s, e);
    if (!ok) {
        FUZZ_CHECK(e.line >= 1 && size_t(e.line) <= lines, "error line %d of %zu", e.line, lines);
        FUZZ_CHECK(!e.message.empty(), "empty message");
        FUZZ_CHECK(e.file == "fuzz.scn", "file '%s'", e.file.c_str());
    } else {
        bool down = false;
        twin::Time last = 0;
        for (const TouchStep& t : s.touches) {
            FUZZ_CHECK(t.at >= last, "step of line %d goes back in time", t.line);
            last = t.at;
            FUZZ_CHECK(t.x < kPanelWidth && t.y < kPanelHeight, "step (%u, %u) off the panel", t.x, t.y);
            FUZZ_CHECK(t.line >= 1 && size_t(t.line) <= lines, "step line %d", t.line);
            switch (t.kind) {
            case TouchStep::Down:
                FUZZ_CHECK(!down, "down while down (line %d)", t.line);
                down = true;
                break;
            case TouchStep::Move:
                FUZZ_CHECK(down, "move while up (line %d)", t.line);
                break;
            case TouchStep::Up:
                FUZZ_CHECK(down, "up while up (line %d)", t.line);
                down = false;
                break;
            }
            if (s.endFrames == 0) FUZZ_CHECK(t.at < s.endTime, "step of line %d after the end", t.line);
        }
        FUZZ_CHECK(s.endFrames != 0 || s.endTime > 0, "a run without an end");
        std::set<std::string> names;
        for (const PictureRequest& p : s.pictures) {
            FUZZ_CHECK(names.insert(p.name).second, "picture name '%s' twice", p.name.c_str());
            FUZZ_CHECK(!p.name.empty() && p.name.size() <= 64, "picture name of %zu characters", p.name.size());
            FUZZ_CHECK((p.at == twin::kNever) == (p.frame != 0), "picture '%s' both timed and framed", p.name.c_str());
            if (s.endFrames == 0 && p.at != twin::kNever) {
                FUZZ_CHECK(p.at < s.endTime, "picture '%s' after the end", p.name.c_str());
            }
        }
        for (const PinRef& pin : s.tracePins) {
            FUZZ_CHECK(pin.port >= 'A' && pin.port <= 'K' && pin.index >= 0 && pin.index <= 15, "pin %s",
                       pin.name().c_str());
        }
    }

    Scenario again;
    ParseError e2;
    FUZZ_CHECK(parseScenario(text, "fuzz.scn", again, e2) == ok, "second parse differs in its verdict");
    if (ok) {
        FUZZ_CHECK(sameScenario(s, again), "second parse gives another scenario");
    } else {
        FUZZ_CHECK(e2.text() == e.text(), "second parse gives another error");
    }
    return 0;
}
