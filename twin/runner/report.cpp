/*
 * Turns a finished run into two accounts: a JSON report handed piece by piece to the caller's
 * output function, and a few lines of text for a terminal. Both are computed from the same
 * observer, board, scenario and run facts, and each works out the latency figures for itself.
 * Small builders make one JSON record per frame, touch event or panel change, and a layout routine
 * turns a record into a single line. The report walks the frames twice: first to gather the
 * summaries that stand near the top, then to write the records themselves. Touch latencies are
 * looked up through a small cursor that is cheapest when events are asked for in ascending order.
 */
#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "devices/dma2d.hpp"
#include "devices/gt911_board.hpp"
#include "devices/ltdc.hpp"

// The commit the build comes from (a generated source of its own, see CMakeLists.txt).
extern const char* const twinSourceCommit;

namespace twin::runner {

namespace {

using Json = nlohmann::ordered_json;

// A figure rounded to `decimals` places, as the report has always shown it; never nan or inf (null).
Json num(double v, int decimals = 3) {
    // JSON has no nan or inf, so such a figure becomes null. Otherwise 2.34567 with 3 decimals is
    // scaled to 2345.67, rounded to 2346 and scaled back to 2.346.
    if (!std::isfinite(v)) return nullptr;
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(v * scale) / scale;
    // Whole figures are stored as integers so that they print without a decimal point. The limit
    // lies just under 2^53, up to which a double holds integers exactly; a larger figure stays a
    // double.
    if (decimals == 0 && std::fabs(r) < 9e15) return int64_t(r);
    return r;
}

// When the report was written, in UTC (ISO 8601).
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    // gmtime_r fills this local struct instead of the static one that gmtime shares between
    // callers.
    std::tm t{};
    gmtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
    return buf;
}

// Text for the terminal summary. Unlike num it keeps trailing zeros, so 2.5 with 2 decimals gives
// "2.50". A result of more than 63 characters is cut to fit the buffer.
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

const char* kindName(TouchStep::Kind k) {
    switch (k) {
    case TouchStep::Down: return "down";
    case TouchStep::Move: return "move";
    default: return "up";
    }
}

// Top-level keys one per line, lists of records one record per line, each record on one line: a layout
// both people and line-based tools can read. Escaping and numbers are the library's.
void layout(const Json& j, int depth, std::string& o) {
    if (j.is_object()) {
        if (j.empty()) {
            o += "{}";
            return;
        }
        // Only the object at depth 0 is spread over several lines. Nested objects stay on one
        // line, except where they hold a list of records, which still breaks the line.
        const bool open = depth == 0;
        o += open ? "{\n" : "{";
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            if (!first) o += open ? ",\n" : ", ";
            first = false;
            if (open) o += "  ";
            o += Json(key).dump() + ": ";
            layout(value, depth + 1, o);
        }
        o += open ? "\n}" : "}";
    } else if (j.is_array()) {
        // The first element alone decides the layout, so a list is expected to hold either records
        // or plain values throughout. The empty test comes first because front() needs an element.
        const bool records = !j.empty() && j.front().is_object();
        o += records ? "[\n" : "[";
        for (size_t i = 0; i < j.size(); ++i) {
            // A list at depth 1 puts its records 4 spaces in and its closing bracket 2 in; at
            // depth 2, such as the log inside electrical_rules, these are 6 and 4.
            if (records) o += std::string(size_t(depth) * 2 + 2, ' ');
            layout(j[i], depth + 1, o);
            if (i + 1 < j.size()) o += records ? ",\n" : ", ";
        }
        if (records) o += "\n" + std::string(size_t(depth) * 2, ' ');
        o += "]";
    } else {
        // The -1 asks for compact output. With the replace handler, bytes that are not valid UTF-8
        // become the replacement character; the default handler would throw and end the report.
        o += j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

} // namespace

// ---- touch-to-panel latency ----
EventLatencies::EventLatencies(const Scenario& scenario, const Observer& observer)
    : touches_(scenario.touches), index_(observer.touchLatencyIndex()) {}

// The index i must be within the scenario's touches. The cursor next_ holds the first press or
// lift of the first finger after i and is kept between calls: for down, move, move, up, the calls
// for 0, 1 and 2 all use 3, found once. A forward walk over all events therefore passes over the
// list only once.
TouchLatency EventLatencies::of(size_t i) {
    // Each event's effect must come before the next press or lift has been read.
    if (i < last_) next_ = 0; // walked backwards: look again from here
    // Recorded on every call, since the cursor is valid only while i does not fall. Between last_
    // and next_ there is no bounding event, so the same bound holds for each index in that
    // stretch.
    last_ = i;
    // The cursor has been reached or passed, or was reset to 0, so the search starts again just
    // after i.
    if (next_ <= i) {
        next_ = i + 1;
        // Other fingers than the first never reach the GUI: only the first finger's press or lift bounds.
        while (next_ < touches_.size() && (touches_[next_].kind == TouchStep::Move || touches_[next_].finger != 0)) ++next_;
    }
    // With no later press or lift the cursor stands at the end of the list, and kNever leaves the
    // event's effect without an upper bound.
    return index_.of(touches_[i].at, next_ < touches_.size() ? touches_[next_].at : kNever);
}

// Gathers one latency for each first-finger event whose effect was shown, then sorts them for the
// percentiles. The events figure counts every touch step, other fingers included, so it can exceed
// the number that could have a latency at all.
LatencyStats latencyStats(const Scenario& scenario, const Observer& observer) {
    LatencyStats s;
    const auto& touches = scenario.touches;
    EventLatencies latencies(scenario, observer);
    s.events = touches.size();
    std::vector<double> v;
    double worst = 0;
    for (size_t i = 0; i < touches.size(); ++i) {
        if (touches[i].finger != 0) continue; // the firmware follows the first finger alone
        // Remembers the first press whether or not it changed the panel; the terminal summary
        // compares it with the worst event.
        if (!s.anyDown && touches[i].kind == TouchStep::Down) {
            s.anyDown = true;
            s.firstDown = i;
        }
        const TouchLatency l = latencies.of(i);
        if (!l.shown) continue;
        v.push_back(toMs(l.scannedAt - touches[i].at));
        // The first sample is taken even when it is 0 ms, which would not exceed the starting
        // value. On a tie the earlier event stays the worst. The index has to be noted here,
        // because sorting later loses the link between a value and its event.
        if (v.size() == 1 || v.back() > worst) {
            s.worst = i;
            worst = v.back();
        }
    }
    s.withChange = v.size();
    // Without samples the figures keep their initial values. Leaving here also protects rank,
    // whose index would wrap around on an empty list.
    if (v.empty()) return s;
    double sum = 0;
    for (double x : v) sum += x;
    s.meanMs = sum / double(v.size());
    std::sort(v.begin(), v.end());
    // Nearest rank: the smallest value with at least p of all values at or below it.
    auto rank = [&](double p) { return v[std::min(v.size(), size_t(std::ceil(p * double(v.size())))) - 1]; };
    s.minMs = v.front();
    s.p50Ms = rank(0.50);
    s.p95Ms = rank(0.95);
    s.maxMs = v.back();
    return s;
}

// Being shown on the panel and being carried by a touch report are tested separately, so one group
// can be null while the other has figures. All five keys are written either way. The latency is
// relative to the event, the captured and read times are not.
static void addLatencyFields(Json& e, const TouchLatency& l, Time at) {
    e["latency_ms"] = l.shown ? num(toMs(l.scannedAt - at)) : Json(nullptr);
    e["shown_in_refresh"] = l.shown ? Json(l.refresh) : Json(nullptr);
    e["report_captured_ms"] = l.carried ? num(toMs(l.capturedAt)) : Json(nullptr);
    e["report_read_ms"] = l.carried ? num(toMs(l.readAt)) : Json(nullptr);
    e["read_by_frame"] = l.carried ? Json(l.frame) : Json(nullptr);
}
// ---- end of touch-to-panel latency ----

// ---- the per-frame, per-event and per-change records (one line each in report.json) ----
namespace {

// Count, min, mean and max of a figure over the frames.
struct Spread {
    size_t count = 0;
    double min = 0, max = 0, sum = 0;
    // Returns its argument so that a figure can be added and written in one expression. The count
    // test makes the first value both min and max; otherwise the initial 0 would remain as a false
    // minimum.
    double add(double v) {
        min = count == 0 ? v : std::min(min, v);
        max = count == 0 ? v : std::max(max, v);
        sum += v;
        ++count;
        return v;
    }
    Json json() const {
        // With no values this gives a count of 0 and zeros for the rest, not null, so readers must
        // look at count first.
        return {{"count", count}, {"min", num(min)}, {"mean", num(count ? sum / double(count) : 0.0)}, {"max", num(max)}};
    }
};

// The figures summed up over the frames, gathered while their records are built.
struct FrameSpreads {
    // Their counts can differ: a frame whose next refresh signal is not later than its start adds
    // no period, and one without a processor mark adds neither render nor waiting time.
    Spread period, render, waiting;
};

// One frame's record; with `spreads`, its figures are added to them.
Json frameRecord(const FrameRecord& f, const Observer& observer, const RunFacts& facts, FrameSpreads* spreads = nullptr) {
    // A throwaway target, so the code below can add its figures without testing the pointer each
    // time.
    FrameSpreads unused;
    FrameSpreads& sp = spreads != nullptr ? *spreads : unused;
    Json dirty = Json::array();
    for (const auto& a : f.dirty) dirty.push_back({a.x, a.y, a.w, a.h});
    // An end that is not after the start means there is no DMA2D end to show, and the record gets
    // null.
    const bool hasEnd = f.end > f.start;
    Json fr;
    fr["refresh"] = f.refresh;
    fr["start_ms"] = num(toMs(f.start));
    // From the refresh signal to the next: the frame's period (the next signal is the frame's end).
    const Time next = observer.refreshSignal(f.refresh + 1);
    fr["period_ms"] = next > f.start ? num(sp.period.add(toMs(next - f.start))) : Json(nullptr);
    fr["dma2d_end_ms"] = hasEnd ? num(toMs(f.end - f.start)) : Json(nullptr); // its last DMA2D activity
    fr["dma2d_busy_ms"] = num(toMs(f.dmaBusy));
    // The image's processor over the frame's period: busy, in recognised waits, in interrupts. The
    // native twin runs the firmware on the host and leaves processor time out.
    const auto mark = facts.processorMarks.find(f.refresh);
    // Marks hold running totals, so a frame's share is the difference between its own mark and the
    // next refresh's. If that next mark is absent, as for the last frame, the totals at the end of
    // the run close the span.
    if (mark != facts.processorMarks.end()) {
        const auto after = facts.processorMarks.find(f.refresh + 1);
        const ProcessorMark& end = after != facts.processorMarks.end() ? after->second : facts.processorEnd;
        const Time span = end.at - mark->second.at, irq = end.interrupt - mark->second.interrupt,
                   wait = end.waiting - mark->second.waiting;
        // Busy is what remains of the span: 16 ms with 1 ms in interrupts and 10 ms waiting leaves
        // 5 ms.
        const Time busy = span - irq - wait;
        fr["processor"] = {{"busy_ms", num(toMs(busy))}, {"waiting_ms", num(toMs(wait))},
                           {"interrupt_ms", num(toMs(irq))}};
        // A sum of work rather than an elapsed time. With 5 ms busy, 1 ms in interrupts and 3 ms
        // of DMA2D it is 9 ms; recognised waits are left out and reported on their own.
        fr["render_ms"] = num(sp.render.add(toMs(busy + irq + f.dmaBusy)));
        fr["waiting_ms"] = num(sp.waiting.add(toMs(wait)));
    } else {
        fr["processor"] = nullptr;
        fr["render_ms"] = nullptr;
        fr["waiting_ms"] = nullptr;
    }
    fr["dma2d_transfers"] = f.dmaTransfers;
    fr["dma2d_pixels"] = f.dmaPixels;
    fr["pixels_changed"] = f.pixelsChanged;
    fr["dirty"] = std::move(dirty);
    fr["torn"] = f.torn;
    // Frames without cycle figures have no cpu key at all, unlike processor above, which is then
    // null.
    if (const auto cpu = facts.frameCpu.find(f.refresh); cpu != facts.frameCpu.end()) {
        Json top = Json::array();
        for (const auto& [name, cycles] : cpu->second.top) top.push_back({{"function", name}, {"cycles", cycles}});
        fr["cpu"] = {{"cycles", cpu->second.cycles}, {"top", std::move(top)}};
    }
    return fr;
}

} // namespace

// Gives the same text as the frame's entry in the report's frames list, without the indentation
// and comma around it. It passes no spreads, so calling it does not affect any summary.
std::string frameRecordText(const FrameRecord& f, const Observer& observer, const RunFacts& facts) {
    std::string o;
    layout(frameRecord(f, observer, facts), 2, o);
    return o;
}

namespace {

Json eventRecord(const TouchStep& t, const TouchLatency& l) {
    Json e;
    e["kind"] = kindName(t.kind);
    e["at_ms"] = num(toMs(t.at));
    e["x"] = t.x;
    e["y"] = t.y;
    e["scenario_line"] = t.line;
    if (t.source != 0) e["scenario_file"] = t.source; // index into scenario_files
    // Fingers count from 0 in the scenario and from 1 in the report, so finger 1 is written as 2.
    // The key is present only for fingers other than the first, and their records end here without
    // the latency keys.
    if (t.finger != 0) {
        e["finger"] = t.finger + 1;
        return e; // the firmware follows the first finger alone: no latency of its own
    }
    addLatencyFields(e, l, t.at);
    return e;
}

Json changeRecord(const PanelChange& c) {
    Json ch;
    ch["refresh"] = c.refresh;
    ch["first_row"] = c.firstRow;
    ch["last_row"] = c.lastRow;
    ch["frame_start_ms"] = num(toMs(c.frameStart));
    ch["scanned_ms"] = num(toMs(c.firstRowScanned));
    return ch;
}

// report.json's top level as it is written: each key's value laid out and handed on at once, and the
// long lists of records one record at a time, so no more than one record is ever held as text.
class TopLevel {
public:
    // Calls must come in file order: any number of field and records calls, then end once. The
    // opening brace is written with the first key, so nothing is put out before then.
    explicit TopLevel(const ReportOut& out) : out_(out) {}
    void field(const std::string& key, const Json& value) {
        std::string o;
        layout(value, 1, o);
        open(key);
        put(o);
    }
    // `n` records, the i-th made by record(i).
    template <class Record> void records(const std::string& key, size_t n, Record record) {
        open(key);
        if (n == 0) return put("[]");
        put("[\n");
        std::string o;
        // Stops building records as soon as the output has refused a piece.
        for (size_t i = 0; i < n && ok_; ++i) {
            // The 4 spaces and the closing bracket 2 in match what layout writes for a list at
            // depth 1, so a streamed list looks like one built in memory. Assigning keeps the
            // string's storage for the next record.
            o.assign(4, ' ');
            layout(record(i), 2, o);
            o += i + 1 < n ? ",\n" : "\n  ]";
            put(o);
        }
    }
    bool end() {
        // Closes the object, or writes an empty one if no key was added. The result is true only
        // if every piece was accepted.
        put(first_ ? "{}\n" : "\n}\n");
        return ok_;
    }

private:
    void open(const std::string& key) {
        // The separator goes before each key instead of after each value, so no caller needs to
        // know which key is last.
        put(first_ ? "{\n  " : ",\n  ");
        first_ = false;
        put(Json(key).dump() + ": ");
    }
    // One refusal is final: ok_ stays false, later pieces are dropped, and end reports the
    // failure.
    void put(std::string_view s) {
        if (ok_) ok_ = out_(s);
    }
    // Held by reference, so the output function must outlive this object.
    const ReportOut& out_;
    bool first_ = true, ok_ = true;
};

} // namespace

// Builds the short keys in memory, streams the long lists, and returns false if the output refused
// any piece. Keys that depend on an option or on the kind of run are left out or null when they do
// not apply.
bool writeReportJson(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts,
                     const ReportOut& out) {
    // Each of these three pointers may be null; the device's figures then fall back to 0, an empty
    // list or "absent".
    Ltdc* ltdc = observer.ltdc();
    Dma2d* dma = observer.dma2d();
    TouchPanel* touch = observer.touch();
    const double simSeconds = toMs(board.now()) / 1000.0;

    // The frames' summaries come before their records: gathered from the records, built once here.
    FrameSpreads spreads;
    size_t tornFrames = 0;
    // Processor marks decide whether render and waiting times are given. The image section further
    // down depends on a flag of its own, facts.image.present.
    const bool image = !facts.processorMarks.empty();
    for (const auto& f : observer.frames()) {
        // The returned record is dropped; the call is made for what it adds to spreads. The
        // records written later are built without spreads, so no frame is counted twice.
        frameRecord(f, observer, facts, &spreads);
        tornFrames += f.torn;
    }

    const LatencyStats ls = latencyStats(scenario, observer);

    Json pictures = Json::array();
    for (const auto& p : facts.pictures) {
        Json pic;
        pic["name"] = p.name;
        pic["file"] = p.file;
        pic["at_ms"] = num(toMs(p.at));
        pic["after_refresh"] = p.refresh;
        pic["backlight"] = num(p.backlight);
        // Only a picture compared with a reference gets the expected block. Its box is null when
        // no pixel differs.
        if (!p.reference.empty()) {
            Json& e = pic["expected"];
            e["reference"] = p.reference;
            e["verdict"] = p.verdict;
            e["differing_pixels"] = p.differing;
            e["box"] = p.differing ? Json{p.box.x, p.box.y, p.box.w, p.box.h} : Json(nullptr);
            e["diff"] = p.diffFile.empty() ? Json(nullptr) : Json(p.diffFile);
            if (!p.update.empty()) e["update"] = p.update;
        }
        pictures.push_back(std::move(pic));
    }

    Json diags = Json::array();
    for (const auto& d : board.diagnostics()) diags.push_back(d);
    const auto& k = board.counters();

    // ordered_json keeps keys in the order they were added, so the order of the statements below
    // is the order of the keys in the file.
    Json r;
    r["format_version"] = kReportFormatVersion;
    r["firmware_commit"] = twinSourceCommit;
    r["date"] = utcNow();
    r["scenario"] = facts.scenarioPath;
    r["simulated_ms"] = num(toMs(board.now()));
    r["wall_seconds"] = num(facts.wallSeconds);
    // Null rather than a division by zero when no wall time was measured; the processor-time
    // figure below is guarded in the same way.
    r["simulated_seconds_per_wall_second"] = facts.wallSeconds > 0 ? num(simSeconds / facts.wallSeconds) : Json(nullptr);
    // Twin speed in processor time (load-independent).
    r["cpu_seconds"] = num(facts.cpuSeconds);
    r["simulated_seconds_per_cpu_second"] = facts.cpuSeconds > 0 ? num(simSeconds / facts.cpuSeconds) : Json(nullptr);
    // ordered_json keeps its members in a vector, so adding another key to r can move them. This
    // reference, like d2d, latency, bus, electrical and c below, may be used only until the next
    // key is added to r.
    Json& display = r["display"];
    display["refresh_hz"] = num(ltdc ? ltdc->refreshHz() : 0.0);
    display["refresh_hz_measured"] = num(observer.measuredRefreshHz());
    display["pixel_clock_hz"] = num(ltdc ? ltdc->pixelClockHz() : 0.0, 0);
    display["refreshes"] = ltdc ? ltdc->refreshes() : 0;
    display["line_interrupts"] = ltdc ? ltdc->lineInterrupts() : 0;
    display["torn_refreshes"] = ltdc ? ltdc->tornRefreshes() : 0;
    display["torn_frames"] = tornFrames;
    display["read_errors"] = ltdc ? ltdc->readErrors() : 0;
    display["backlight"] = num(board.tim2().backlight());
    r["frames_rendered"] = observer.frames().size();
    r["frame_period_ms"] = spreads.period.json();
    // Render time: the processor's (busy and interrupts) and the DMA2D's; waiting: the recognised waits.
    r["render_time_ms"] = image ? spreads.render.json() : Json(nullptr);
    r["waiting_ms"] = image ? spreads.waiting.json() : Json(nullptr);
    if (!image) r["processor_time_note"] = kNoProcessorTime;
    Json& d2d = r["dma2d"];
    d2d["transfers"] = dma ? dma->transfersCompleted() : 0;
    d2d["busy_ms"] = num(dma ? toMs(dma->busyTime()) : 0.0);
    d2d["pixels_written"] = dma ? dma->pixelsWritten() : 0;
    d2d["config_errors"] = dma ? dma->configErrors() : 0;
    d2d["bus_errors"] = dma ? dma->busErrors() : 0;
    Json& latency = r["touch_latency_ms"];
    latency["events"] = ls.events;
    latency["shown"] = ls.withChange;
    latency["min"] = num(ls.minMs);
    latency["p50"] = num(ls.p50Ms);
    latency["p95"] = num(ls.p95Ms);
    latency["max"] = num(ls.maxMs);
    latency["mean"] = num(ls.meanMs);
    // Null keeps "no event" apart from index 0, which is a valid event.
    latency["worst_event"] = ls.withChange ? Json(ls.worst) : Json(nullptr);          // index into touch_events
    latency["first_touch_event"] = ls.anyDown ? Json(ls.firstDown) : Json(nullptr);  // start-up reports dropped
    Json& bus = r["bus"];
    bus["register_reads"] = k.reads;
    bus["register_writes"] = k.writes;
    bus["wait_hints"] = k.waitHints;
    bus["unmapped_accesses"] = k.unmapped;
    bus["unclocked_accesses"] = k.unclocked;
    bus["time_jumps"] = k.jumps;
    bus["touch_controller"] = touch ? touch->report() : std::string("absent");
    bus["touch_sda_contentions"] = touch ? touch->sdaContentions() : 0;
    bus["touch_int_contentions"] = touch ? touch->intContentions() : 0;
    // The bus's 400 kHz timing minimums the touch controller saw missed, by kind.
    Json timing = Json::object();
    // Every kind gets a key even when its count is 0, so the set of keys does not depend on the
    // run.
    for (int kind = 0; kind < Gt911::kTimingKinds; ++kind)
        timing[Gt911::timingName(Gt911::Timing(kind))] = touch ? touch->controller().counters().timing[size_t(kind)] : 0;
    bus["touch_timing_violations"] = touch ? touch->controller().counters().timingViolations : 0;
    bus["touch_timing_by_kind"] = std::move(timing);
    bus["touch_timing_log"] = touch ? Json(touch->controller().timingLog()) : Json::array();
    bus["diagnostics"] = std::move(diags);
    const ElectricalRules& rules = board.electrical();
    Json& electrical = r["electrical_rules"];
    electrical["violations"] = rules.total();
    Json byRule = Json::object();
    // Lists each known rule, including those never violated, with its count.
    for (const ElectricalRule& rule : electricalRules()) byRule[rule.key] = rules.count(rule.key);
    electrical["by_rule"] = std::move(byRule);
    Json ruleLog = Json::array();
    for (const RuleViolation& v : rules.log()) {
        Json e;
        e["at_ms"] = num(toMs(v.at));
        e["rule"] = v.rule->key;
        e["text"] = v.text;
        ruleLog.push_back(std::move(e));
    }
    electrical["log"] = std::move(ruleLog);
    r["pictures"] = std::move(pictures);
    if (!facts.picturesNotTaken.empty()) r["pictures_not_taken"] = facts.picturesNotTaken;
    if (scenario.sources.size() > 1) r["scenario_files"] = scenario.sources;
    if (!facts.expectations.empty()) {
        Json list = Json::array();
        // An empty failure text is what marks an expectation as met; there is no separate flag.
        for (const ExpectationResult& x : facts.expectations)
            list.push_back(Json{{"where", x.where}, {"what", x.what}, {"met", x.failure.empty()},
                                {"failure", x.failure.empty() ? Json(nullptr) : Json(x.failure)}});
        r["expectations"] = std::move(list);
    }
    if (facts.checks.enabled) {
        Json& c = r["checks"];
        c["refreshes_checked"] = facts.checks.refreshes;
        c["max_quiet_refreshes"] = facts.checks.maxQuietRefreshes;
        c["longest_quiet_refreshes"] = facts.checks.longestQuiet;
        c["anomalies"] = facts.checks.anomalies;
        c["first_anomalies"] = facts.checks.first;
    }
    r["trace"] = facts.tracePath.empty() ? Json(nullptr) : Json(facts.tracePath);
    // The long lists come next, written a record at a time; then what follows them.
    Json tail = Json::object();
    if (facts.image.present) { // the image twin's own account (absent for the native twin)
        const ImageFacts& im = facts.image;
        Json& i = tail["image"];
        i["elf"] = im.elf;
        i["instructions"] = im.instructions;
        i["cycles"] = im.cycles;
        i["exceptions_entered"] = im.exceptions;
        i["idle_jumps"] = im.idleJumps;
        i["stack_top"] = im.stackTop;
        i["stack_reserved_bytes"] = im.stackReserved;
        i["stack_high_water_bytes"] = im.stackHighWater;
        i["lowest_sp"] = im.lowestSp;
        i["heap_used_bytes"] = im.heapUsed;
        i["heap_available_bytes"] = im.heapAvailable;
        i["faults"] = im.faults;
        if (!facts.profilePath.empty()) i["profile"] = {{"file", facts.profilePath}, {"cycles", facts.profileCycles}};
        if (!facts.coveragePath.empty()) i["coverage"] = facts.coveragePath;
    }

    TopLevel doc(out);
    for (const auto& [key, value] : r.items()) doc.field(key, value);
    const auto& touches = scenario.touches;
    // A fresh cursor for the streamed list. The records are asked for with rising i, so it only
    // moves forward.
    EventLatencies latencies(scenario, observer);
    doc.records("touch_events", touches.size(), [&](size_t i) { return eventRecord(touches[i], latencies.of(i)); });
    const auto& changes = observer.panelChanges();
    doc.records("panel_changes", changes.size(), [&](size_t i) { return changeRecord(changes[i]); });
    const auto& frames = observer.frames();
    doc.records("frames", frames.size(), [&](size_t i) { return frameRecord(frames[i], observer, facts); });
    for (const auto& [key, value] : tail.items()) doc.field(key, value);
    return doc.end();
}

// The worst latency's event and scenario line (the path escaped for a terminal); the first touch after
// power-up waits longer by design.
static std::string worstLatencyLine(const Scenario& scenario, const LatencyStats& ls, const std::string& path) {
    // Needs at least one measured latency, since the worst index means nothing otherwise; the
    // caller tests withChange first.
    const TouchStep& t = scenario.touches[ls.worst];
    // Source 0 is the scenario given by path, so that path is printed. An event from another
    // source is named through the scenario's own list, unless that list is empty.
    const std::string at = t.source == 0 || scenario.sources.empty() ? escaped(path) + ":" + std::to_string(t.line)
                                                                     : where(scenario, t.source, t.line);
    std::string s = "  worst latency: " + fixed(ls.maxMs, 1) + " ms, the " + kindName(t.kind) + " at " +
                    fixed(toMs(t.at), 3) + " ms (" + at + ")";
    if (ls.anyDown && ls.worst == ls.firstDown)
        s += ", the first touch after start-up: the touch driver drops its first reports after power-up";
    return s + "\n";
}

// --update-expected: how many references were rewritten, and each one's account.
static std::string updateSummary(const std::vector<PictureTaken>& pictures) {
    // Written means new plus changed: 1 new, 2 changed and 3 equal print as "3 written (1 new, 2
    // changed), 3 already equal". Pictures with a verdict other than updated are skipped.
    size_t n = 0, changed = 0, equal = 0;
    std::string each;
    for (const auto& p : pictures) {
        if (p.verdict != "updated") continue;
        changed += p.update == "changed";
        n += p.update == "new";
        equal += p.update == "equal";
        each += "    " + p.reference + ": " +
                (p.update == "new"       ? std::string("new")
                 : p.update == "changed" ? "changed (" + std::to_string(p.differing) + " pixels differed)"
                                         : std::string("already equal, left as it was")) +
                "\n";
    }
    return "  expected pictures: " + std::to_string(n + changed) + " written (" + std::to_string(n) + " new, " +
           std::to_string(changed) + " changed), " + std::to_string(equal) + " already equal\n" + each;
}

// Builds the text line by line, each ending in a newline. Lines whose device or figures are absent
// are mostly left out instead of being shown as zeros.
std::string summaryText(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts) {
    Ltdc* ltdc = observer.ltdc();
    const LatencyStats ls = latencyStats(scenario, observer);
    size_t tornFrames = 0;
    for (const auto& f : observer.frames()) tornFrames += f.torn;
    std::string s;
    s += "  display: " + fixed(ltdc ? ltdc->refreshHz() : 0.0, 2) + " Hz refresh (measured " +
         fixed(observer.measuredRefreshHz(), 2) + " Hz), " + std::to_string(observer.frames().size()) +
         " frames rendered in " + fixed(toMs(board.now()), 0) + " ms simulated\n";
    s += "  tears: " + std::to_string(ltdc ? ltdc->tornRefreshes() : 0) + " torn refreshes, " +
         std::to_string(tornFrames) + " frames with torn dirty rows\n";
    if (ls.withChange)
        s += "  touch-to-panel latency: " + fixed(ls.minMs, 1) + " / " + fixed(ls.p50Ms, 1) + " / " + fixed(ls.p95Ms, 1) +
             " / " + fixed(ls.maxMs, 1) + " ms (min / p50 / p95 / max) over " + std::to_string(ls.withChange) + " of " +
             std::to_string(ls.events) + " finger events that changed the panel\n";
    // The else below belongs to this test, not to the one before it, so exactly one of the two
    // outcomes is printed.
    if (ls.withChange) s += worstLatencyLine(scenario, ls, facts.scenarioPath);
    else
        s += "  touch-to-panel latency: no finger event changed the panel (" + std::to_string(ls.events) +
             " events)\n";
    size_t verdicts[4] = {};
    const char* const names[4] = {"match", "differ", "missing", "updated"};
    // Counts verdicts by their position in names; the tests below rely on that order, with index 3
    // for updated.
    for (const auto& p : facts.pictures)
        for (int i = 0; i < 4; ++i) verdicts[i] += p.verdict == names[i];
    // One updated picture is enough to switch to the update account, which then replaces the
    // match, differ and missing counts.
    if (verdicts[3] != 0) s += updateSummary(facts.pictures);
    else if (verdicts[0] + verdicts[1] + verdicts[2] != 0)
        s += "  expected pictures: " + std::to_string(verdicts[0]) + " match, " + std::to_string(verdicts[1]) +
             " differ, " + std::to_string(verdicts[2]) + " missing\n";
    if (facts.checks.enabled)
        s += "  checks: " + std::to_string(facts.checks.refreshes) + " refreshes checked, " +
             std::to_string(facts.checks.anomalies) + " anomalies (at most " +
             std::to_string(facts.checks.longestQuiet) + " refreshes in a row without a frame)\n";
    if (facts.processorMarks.empty())
        s += std::string("  processor time: ") + kNoProcessorTime + "\n";
    else {
        // Differences from the first mark leave out everything before the first refresh. This
        // relies on processorMarks iterating in refresh order.
        const Time all = facts.processorEnd.at - facts.processorMarks.begin()->second.at;
        const Time irq = facts.processorEnd.interrupt - facts.processorMarks.begin()->second.interrupt;
        const Time wait = facts.processorEnd.waiting - facts.processorMarks.begin()->second.waiting;
        // Guards the divisions. Of 1000 ms with 50 in interrupts and 700 waiting, 250 remain,
        // giving 25.00 % busy, 70.00 % waiting and 5.00 % in interrupts.
        if (all > 0)
            s += "  processor time from the first refresh: " + fixed(100.0 * double(all - irq - wait) / double(all), 2) +
                 " % busy, " + fixed(100.0 * double(wait) / double(all), 2) + " % waiting, " +
                 fixed(100.0 * double(irq) / double(all), 2) + " % in interrupts\n";
    }
    const double simSeconds = toMs(board.now()) / 1000.0;
    // Both times must be positive for this line, whereas the JSON report guards each ratio on its
    // own.
    if (facts.wallSeconds > 0 && facts.cpuSeconds > 0)
        s += "  twin speed: " + fixed(simSeconds / facts.cpuSeconds, 1) + " simulated seconds per processor second, " +
             fixed(simSeconds / facts.wallSeconds, 1) + " per wall-clock second\n";
    if (const TouchPanel* touch = observer.touch()) {
        const Gt911& dev = touch->controller();
        const uint64_t timing = dev.counters().timingViolations;
        s += "  touch bus: " + std::to_string(touch->sdaContentions()) + " SDA contentions, " + std::to_string(timing) +
             " timing violations" + (timing ? " (" + dev.timingText() + ")" : std::string()) + "\n";
    }
    const ElectricalRules& rules = board.electrical();
    s += "  electrical rules: " + std::to_string(rules.total()) + " violations" +
         (rules.total() ? " (" + rules.countsText() + ", see report.json)" : std::string()) + "\n";
    if (facts.image.present) {
        const ImageFacts& im = facts.image;
        s += "  image: " + std::to_string(im.instructions) + " instructions in " + std::to_string(im.cycles) +
             " cycles, stack high-water " +
             std::to_string(im.stackHighWater) + " bytes (reserved " + std::to_string(im.stackReserved) +
             "), heap " + std::to_string(im.heapUsed) + " bytes used of " + std::to_string(im.heapAvailable) + ", " +
             std::to_string(im.faults.size()) + " faults\n";
        // The line above gives only the number of faults; each one follows here in full.
        for (const auto& f : im.faults) s += "  fault: " + f + "\n";
    }
    if (!board.diagnostics().empty())
        s += "  bus diagnostics: " + std::to_string(board.diagnostics().size()) + " (see report.json)\n";
    return s;
}

} // namespace twin::runner
