#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "devices/dma2d.hpp"
#include "devices/gt911_board.hpp"
#include "devices/ltdc.hpp"

namespace twin::runner {

namespace {

std::string num(double v, int decimals = 3) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string str(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                o += buf;
            } else {
                o += char(c);
            }
        }
    }
    return o + "\"";
}

const char* kindName(TouchStep::Kind k) {
    switch (k) {
    case TouchStep::Down: return "down";
    case TouchStep::Move: return "move";
    default: return "up";
    }
}

// Joins "key": value pairs into an object.
class Obj {
public:
    Obj& add(const std::string& key, const std::string& rawValue) {
        body_ += (body_.empty() ? "" : ", ") + str(key) + ": " + rawValue;
        return *this;
    }
    std::string text() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

std::string list(const std::vector<std::string>& items, const std::string& indent) {
    if (items.empty()) return "[]";
    std::string o = "[\n";
    for (size_t i = 0; i < items.size(); ++i) o += indent + "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    return o + indent + "]";
}

} // namespace

// ---- touch-to-panel latency ----
LatencyStats latencyStats(const Scenario& scenario, const Observer& observer) {
    LatencyStats s;
    std::vector<Time> times;
    for (const auto& t : scenario.touches) times.push_back(t.at);
    // Each event's effect must come before the next press or lift has been read.
    std::vector<Time> until(times.size(), kNever);
    Time next = kNever;
    for (size_t i = times.size(); i-- > 0;) {
        until[i] = next;
        if (scenario.touches[i].kind != TouchStep::Move) next = times[i];
    }
    s.events = times.size();
    s.perEvent = observer.touchLatencies(times, until);
    std::vector<double> v;
    for (size_t i = 0; i < times.size(); ++i)
        if (s.perEvent[i].shown) v.push_back(toMs(s.perEvent[i].scannedAt - times[i]));
    s.withChange = v.size();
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

static std::string latencyEventFields(const TouchLatency& l, Time at) {
    return "\"latency_ms\": " + (l.shown ? num(toMs(l.scannedAt - at)) : std::string("null")) +
           ", \"shown_in_refresh\": " + (l.shown ? std::to_string(l.refresh) : std::string("null")) +
           ", \"report_captured_ms\": " + (l.carried ? num(toMs(l.capturedAt)) : std::string("null")) +
           ", \"report_read_ms\": " + (l.carried ? num(toMs(l.readAt)) : std::string("null")) +
           ", \"read_by_frame\": " + (l.carried ? std::to_string(l.frame) : std::string("null"));
}
// ---- end of touch-to-panel latency ----

std::string reportJson(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts) {
    Ltdc* ltdc = observer.ltdc();
    Dma2d* dma = observer.dma2d();
    TouchPanel* touch = observer.touch();
    const double simSeconds = toMs(board.now()) / 1000.0;

    std::vector<std::string> frames;
    double dMin = 0, dMax = 0, dSum = 0;
    size_t timed = 0, tornFrames = 0;
    for (const auto& f : observer.frames()) {
        std::vector<std::string> dirty;
        for (const auto& a : f.dirty)
            dirty.push_back("[" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " + std::to_string(a.w) + ", " +
                            std::to_string(a.h) + "]");
        std::string dirtyText = "[";
        for (size_t i = 0; i < dirty.size(); ++i) dirtyText += (i ? ", " : "") + dirty[i];
        dirtyText += "]";
        const bool hasEnd = f.end > f.start;
        const double d = hasEnd ? toMs(f.end - f.start) : 0.0;
        if (hasEnd) {
            dMin = timed == 0 ? d : std::min(dMin, d);
            dMax = std::max(dMax, d);
            dSum += d;
            ++timed;
        }
        tornFrames += f.torn;
        frames.push_back(Obj()
                             .add("refresh", std::to_string(f.refresh))
                             .add("start_ms", num(toMs(f.start)))
                             .add("duration_ms", hasEnd ? num(d) : "null")
                             .add("dma2d_busy_ms", num(toMs(f.dmaBusy)))
                             .add("dma2d_transfers", std::to_string(f.dmaTransfers))
                             .add("dma2d_pixels", std::to_string(f.dmaPixels))
                             .add("pixels_changed", std::to_string(f.pixelsChanged))
                             .add("dirty", dirtyText)
                             .add("torn", f.torn ? "true" : "false")
                             .text());
    }

    const LatencyStats ls = latencyStats(scenario, observer);
    std::vector<std::string> events;
    for (size_t i = 0; i < scenario.touches.size(); ++i) {
        const auto& t = scenario.touches[i];
        std::string e = Obj()
                            .add("kind", str(kindName(t.kind)))
                            .add("at_ms", num(toMs(t.at)))
                            .add("x", std::to_string(t.x))
                            .add("y", std::to_string(t.y))
                            .add("scenario_line", std::to_string(t.line))
                            .text();
        e.pop_back();
        events.push_back(e + ", " + latencyEventFields(ls.perEvent[i], t.at) + "}");
    }
    std::vector<std::string> changes;
    for (const auto& c : observer.panelChanges())
        changes.push_back(Obj()
                              .add("refresh", std::to_string(c.refresh))
                              .add("first_row", std::to_string(c.firstRow))
                              .add("last_row", std::to_string(c.lastRow))
                              .add("frame_start_ms", num(toMs(c.frameStart)))
                              .add("scanned_ms", num(toMs(c.firstRowScanned)))
                              .text());

    std::vector<std::string> pictures;
    for (const auto& p : facts.pictures)
        pictures.push_back(Obj()
                               .add("name", str(p.name))
                               .add("file", str(p.file))
                               .add("at_ms", num(toMs(p.at)))
                               .add("after_refresh", std::to_string(p.refresh))
                               .add("backlight", num(p.backlight))
                               .text());

    std::vector<std::string> diags;
    for (const auto& d : board.diagnostics()) diags.push_back(str(d));
    const auto& k = board.counters();

    std::string o = "{\n";
    o += "  \"scenario\": " + str(facts.scenarioPath) + ",\n";
    o += "  \"simulated_ms\": " + num(toMs(board.now())) + ",\n";
    o += "  \"wall_seconds\": " + num(facts.wallSeconds) + ",\n";
    o += "  \"simulated_seconds_per_wall_second\": " +
         (facts.wallSeconds > 0 ? num(simSeconds / facts.wallSeconds) : std::string("null")) + ",\n";
    // ---- twin speed in processor time (load-independent) ----
    o += "  \"cpu_seconds\": " + num(facts.cpuSeconds) + ",\n";
    o += "  \"simulated_seconds_per_cpu_second\": " +
         (facts.cpuSeconds > 0 ? num(simSeconds / facts.cpuSeconds) : std::string("null")) + ",\n";
    o += "  \"display\": " +
         Obj()
             .add("refresh_hz", num(ltdc ? ltdc->refreshHz() : 0.0))
             .add("refresh_hz_measured", num(observer.measuredRefreshHz()))
             .add("pixel_clock_hz", num(ltdc ? ltdc->pixelClockHz() : 0.0, 0))
             .add("refreshes", std::to_string(ltdc ? ltdc->refreshes() : 0))
             .add("line_interrupts", std::to_string(ltdc ? ltdc->lineInterrupts() : 0))
             .add("torn_refreshes", std::to_string(ltdc ? ltdc->tornRefreshes() : 0))
             .add("torn_frames", std::to_string(tornFrames))
             .add("read_errors", std::to_string(ltdc ? ltdc->readErrors() : 0))
             .add("backlight", num(board.tim2().backlight()))
             .text() +
         ",\n";
    o += "  \"frames_rendered\": " + std::to_string(observer.frames().size()) + ",\n";
    o += "  \"frame_duration_ms\": " +
         Obj()
             .add("count", std::to_string(timed))
             .add("min", num(dMin))
             .add("mean", num(timed ? dSum / double(timed) : 0.0))
             .add("max", num(dMax))
             .text() +
         ",\n";
    o += "  \"dma2d\": " +
         Obj()
             .add("transfers", std::to_string(dma ? dma->transfersCompleted() : 0))
             .add("busy_ms", num(dma ? toMs(dma->busyTime()) : 0.0))
             .add("pixels_written", std::to_string(dma ? dma->pixelsWritten() : 0))
             .add("config_errors", std::to_string(dma ? dma->configErrors() : 0))
             .add("bus_errors", std::to_string(dma ? dma->busErrors() : 0))
             .text() +
         ",\n";
    o += "  \"touch_latency_ms\": " +
         Obj()
             .add("events", std::to_string(ls.events))
             .add("shown", std::to_string(ls.withChange))
             .add("min", num(ls.minMs))
             .add("p50", num(ls.p50Ms))
             .add("p95", num(ls.p95Ms))
             .add("max", num(ls.maxMs))
             .add("mean", num(ls.meanMs))
             .text() +
         ",\n";
    o += "  \"bus\": " +
         Obj()
             .add("register_reads", std::to_string(k.reads))
             .add("register_writes", std::to_string(k.writes))
             .add("wait_hints", std::to_string(k.waitHints))
             .add("unmapped_accesses", std::to_string(k.unmapped))
             .add("unclocked_accesses", std::to_string(k.unclocked))
             .add("time_jumps", std::to_string(k.jumps))
             .add("touch_controller", str(touch ? touch->report() : std::string("absent")))
             .add("touch_sda_contentions", std::to_string(touch ? touch->sdaContentions() : 0))
             .add("touch_int_contentions", std::to_string(touch ? touch->intContentions() : 0))
             .add("diagnostics", list(diags, "  "))
             .text() +
         ",\n";
    o += "  \"pictures\": " + list(pictures, "  ") + ",\n";
    o += "  \"trace\": " + (facts.tracePath.empty() ? std::string("null") : str(facts.tracePath)) + ",\n";
    o += "  \"touch_events\": " + list(events, "  ") + ",\n";
    o += "  \"panel_changes\": " + list(changes, "  ") + ",\n";
    o += "  \"frames\": " + list(frames, "  ") + "\n";
    return o + "}\n";
}

std::string summaryText(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts) {
    Ltdc* ltdc = observer.ltdc();
    const LatencyStats ls = latencyStats(scenario, observer);
    size_t tornFrames = 0;
    for (const auto& f : observer.frames()) tornFrames += f.torn;
    std::string s;
    s += "  display: " + num(ltdc ? ltdc->refreshHz() : 0.0, 2) + " Hz refresh (measured " +
         num(observer.measuredRefreshHz(), 2) + " Hz), " + std::to_string(observer.frames().size()) +
         " frames rendered in " + num(toMs(board.now()), 0) + " ms simulated\n";
    s += "  tears: " + std::to_string(ltdc ? ltdc->tornRefreshes() : 0) + " torn refreshes, " +
         std::to_string(tornFrames) + " frames with torn dirty rows\n";
    if (ls.withChange)
        s += "  touch-to-panel latency: " + num(ls.minMs, 1) + " / " + num(ls.p50Ms, 1) + " / " + num(ls.p95Ms, 1) +
             " / " + num(ls.maxMs, 1) + " ms (min / p50 / p95 / max) over " + std::to_string(ls.withChange) + " of " +
             std::to_string(ls.events) + " finger events that changed the panel\n";
    else
        s += "  touch-to-panel latency: no finger event changed the panel (" + std::to_string(ls.events) +
             " events)\n";
    const double simSeconds = toMs(board.now()) / 1000.0;
    if (facts.wallSeconds > 0 && facts.cpuSeconds > 0)
        s += "  twin speed: " + num(simSeconds / facts.cpuSeconds, 1) + " simulated seconds per processor second, " +
             num(simSeconds / facts.wallSeconds, 1) + " per wall-clock second\n";
    if (!board.diagnostics().empty())
        s += "  bus diagnostics: " + std::to_string(board.diagnostics().size()) + " (see report.json)\n";
    return s;
}

} // namespace twin::runner
