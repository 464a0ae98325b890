// The runner's scenario parser on arbitrary text. Besides the sanitizers' checks: a parse either fails
// with a message on a line of the text (or of a file it included), or gives a scenario that keeps the
// language's promises (finger steps in time order, down / move / up in a valid sequence for each finger,
// points on the panel, every step and picture before the end of the run, unique picture names, latency
// expectations bound to a first finger's event); parsing the same text again gives the same result.
// Includes come from a table: a fixed part, the input itself (a cycle) and a name that cannot be read.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "scenario.hpp"

using namespace twin::runner;

namespace {

// Compares two parse results field by field and stops at the first difference. Masks and trace
// pins count only by their number, so two scenarios that differ just in the content of a mask or
// in which pin is traced still compare equal. A field added to the scenario is covered only once
// it is compared here.
bool sameScenario(const Scenario& a, const Scenario& b)
{
    // Sizes come first because the loops below index b with a's bounds. The expectations get the
    // same test just before their own loop.
    if (a.touches.size() != b.touches.size() || a.pictures.size() != b.pictures.size() ||
        a.tracePins.size() != b.tracePins.size() || a.endTime != b.endTime || a.endFrames != b.endFrames) {
        return false;
    }
    for (size_t i = 0; i < a.touches.size(); ++i) {
        const TouchStep& s = a.touches[i];
        const TouchStep& t = b.touches[i];
        if (s.kind != t.kind || s.at != t.at || s.x != t.x || s.y != t.y || s.line != t.line || s.source != t.source ||
            s.finger != t.finger) {
            return false;
        }
    }
    for (size_t i = 0; i < a.pictures.size(); ++i) {
        const PictureRequest& p = a.pictures[i];
        const PictureRequest& q = b.pictures[i];
        if (p.name != q.name || p.at != q.at || p.frame != q.frame || p.lit != q.lit || p.expect != q.expect ||
            p.masks.size() != q.masks.size() || p.tolerance != q.tolerance) {
            return false;
        }
    }
    if (a.expectations.size() != b.expectations.size() || a.sources != b.sources) return false;
    for (size_t i = 0; i < a.expectations.size(); ++i) {
        const Expectation& e = a.expectations[i];
        const Expectation& f = b.expectations[i];
        if (e.kind != f.kind || e.at != f.at || e.until != f.until || e.text != f.text || e.limit != f.limit ||
            e.event != f.event || e.value != f.value || e.line != f.line) {
            return false;
        }
    }
    return true;
}

// Counts line feeds plus one, so empty text has one line and "a\nb\n" has three: an error reported
// at the very end, after a final line feed, still falls within the count.
size_t linesOf(std::string_view text)
{
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Five lines, each ended by a line feed, so linesOf gives 6 as the highest line number accepted
// for this part.
const char* const kPart = "let here = 10 20\nrepeat 2 {\n  tap here hold 5ms\n}\nexpect console \"x\" within 1s\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t lines = linesOf(text);
    // The lambda holds a view, not a copy, of the input; it stays valid because the fuzzer's
    // buffer outlives both parses. Its answers depend only on the path and the size limit, which
    // the comparison of the two parses relies on.
    const IncludeReader reader = [text](const std::string& path, size_t maxBytes, std::string& out, std::string& error) {
        if (path == "part.scn") out = kPart;
        else if (path == "self.scn") out = std::string(text);
        else {
            error = "No such file or directory";
            return false;
        }
        if (out.size() > maxBytes) {
            error = "too large";
            return false;
        }
        return true;
    };

    Scenario s;
    ParseError e;
    const bool ok = parseScenario(text, "fuzz.scn", reader, s, e);
    if (!ok) {
        // The main text and "self.scn" are the same bytes and share one line count; only the fixed
        // part has its own.
        const size_t fileLines = e.file == "part.scn" ? linesOf(kPart) : lines;
        FUZZ_CHECK(e.line >= 1 && size_t(e.line) <= fileLines, "error line %d of %zu", e.line, fileLines);
        FUZZ_CHECK(!e.message.empty(), "empty message");
        FUZZ_CHECK(e.file == "fuzz.scn" || e.file == "part.scn" || e.file == "self.scn", "file '%s'", e.file.c_str());
    } else {
        // One flag per finger, since the steps of all fingers are interleaved in a single list
        // ordered by time. A finger still down after the last step is accepted.
        bool downs[kFingers] = {};
        twin::Time last = 0;
        for (const TouchStep& t : s.touches) {
            // Equal times pass, so several steps may share one instant.
            FUZZ_CHECK(t.at >= last, "step of line %d goes back in time", t.line);
            last = t.at;
            FUZZ_CHECK(t.x < kPanelWidth && t.y < kPanelHeight, "step (%u, %u) off the panel", t.x, t.y);
            // Must precede the lookup in the sources on the next line, just as the finger's range
            // check must precede the indexing of downs.
            FUZZ_CHECK(t.source < s.sources.size(), "step of line %d from source %u", t.line, t.source);
            const size_t fileLines = s.sources[t.source] == "part.scn" ? linesOf(kPart) : lines;
            FUZZ_CHECK(t.line >= 1 && size_t(t.line) <= fileLines, "step line %d", t.line);
            FUZZ_CHECK(t.finger < kFingers, "finger %d", t.finger);
            bool& down = downs[t.finger];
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
            // A run whose end is given in frames has no end time to compare with, so the check
            // applies only when endFrames is zero.
            if (s.endFrames == 0) FUZZ_CHECK(t.at < s.endTime, "step of line %d after the end", t.line);
        }
        FUZZ_CHECK(s.endFrames != 0 || s.endTime > 0, "a run without an end");
        std::set<std::string> names;
        for (const PictureRequest& p : s.pictures) {
            // The insertion happens inside the check's condition, so the condition must be
            // evaluated even where a failure would not be reported.
            FUZZ_CHECK(names.insert(p.name).second, "picture name '%s' twice", p.name.c_str());
            FUZZ_CHECK(!p.name.empty() && p.name.size() <= 64, "picture name of %zu characters", p.name.size());
            // Exactly one of the two must be set: a time with frame 0, or kNever with a nonzero
            // frame. With kNever and frame 0 the sides are true and false, and the check fails.
            FUZZ_CHECK((p.at == twin::kNever) == (p.frame != 0), "picture '%s' both timed and framed", p.name.c_str());
            if (s.endFrames == 0 && p.at != twin::kNever) {
                FUZZ_CHECK(p.at < s.endTime, "picture '%s' after the end", p.name.c_str());
            }
        }
        for (const Expectation& x : s.expectations) {
            // kEveryEvent is a marker rather than an index into the touches, so it has to be
            // skipped before the lookup below.
            if (x.kind != Expectation::Latency || x.event == Expectation::kEveryEvent) continue;
            FUZZ_CHECK(x.event < s.touches.size() && s.touches[x.event].finger == 0,
                       "latency expectation of line %d bound to no first-finger event", x.line);
        }
        for (const PinRef& pin : s.tracePins) {
            FUZZ_CHECK(pin.port >= 'A' && pin.port <= 'K' && pin.index >= 0 && pin.index <= 15, "pin %s",
                       pin.name().c_str());
        }
    }

    Scenario again;
    ParseError e2;
    // This call also fills again and e2 for the comparisons below. Both start out fresh, so
    // nothing from the first parse can hide a difference.
    FUZZ_CHECK(parseScenario(text, "fuzz.scn", reader, again, e2) == ok, "second parse differs in its verdict");
    if (ok) {
        FUZZ_CHECK(sameScenario(s, again), "second parse gives another scenario");
    } else {
        FUZZ_CHECK(e2.text() == e.text(), "second parse gives another error");
    }
    return 0;
}
