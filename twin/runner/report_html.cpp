#include "report_html.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace twin::runner {

namespace {

std::string base64(const std::string& in) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
    }
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return bool(in) || in.eof();
}

// JSON inside a <script> element: "</" would end the element early; "<\/" means the same in JSON.
std::string scriptSafe(std::string s) {
    for (size_t at = 0; (at = s.find("</", at)) != std::string::npos; at += 3) s.replace(at, 2, "<\\/");
    return s;
}

const char* const kStyle = R"CSS(
body { font: 14px/1.4 sans-serif; margin: 16px 24px; color: #222; background: #fafafa; }
h1 { font-size: 20px; margin: 0 0 4px; } h2 { font-size: 16px; margin: 22px 0 6px; }
table.figures { border-collapse: collapse; } table.figures td { padding: 2px 10px 2px 0; }
table.figures td.figure { text-align: right; font-variant-numeric: tabular-nums; font-weight: bold; }
svg { background: #fff; border: 1px solid #ddd; } svg text { font: 11px sans-serif; fill: #444; }
.pictures { display: flex; flex-wrap: wrap; gap: 12px; }
.pictures figure { margin: 0; } .pictures img { width: 341px; height: 200px; border: 1px solid #ccc; }
.pictures figcaption { font-size: 12px; } .differ { color: #c00; font-weight: bold; } .match { color: #070; }
.legend span { margin-right: 14px; } .key { display: inline-block; width: 10px; height: 10px; margin-right: 4px; }
)CSS";

// Draws everything from the embedded JSON; the title says whether it got to the end.
const char* const kScript = R"JS(
window.onerror = function (msg, src, line) { document.title = 'report error: ' + msg + ' (line ' + line + ')'; };
(function () {
  const r = JSON.parse(document.getElementById('report-data').textContent);
  const images = JSON.parse(document.getElementById('picture-data').textContent);
  const NS = 'http://www.w3.org/2000/svg';
  function el(tag, attrs, parent, text) {
    const e = document.createElementNS(NS, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function fmt(v, d) { return v === null || v === undefined ? '-' : Number(v).toFixed(d); }
  function get(path) { return path.split('.').reduce((o, k) => (o === null || o === undefined ? o : o[k]), r); }

  document.getElementById('scenario').textContent = r.scenario;
  // Figures straight from the report, and the few derived here.
  const busyShare = r.simulated_ms > 0 ? 100 * r.dma2d.busy_ms / r.simulated_ms : 0;
  let changed = 0; for (const f of r.frames) changed += f.pixels_changed;
  const rows = [
    ['display refresh (Hz)', 'display.refresh_hz', 3], ['measured refresh (Hz)', 'display.refresh_hz_measured', 3],
    ['simulated time (ms)', 'simulated_ms', 3], ['frames rendered', 'frames_rendered', 0],
    ['frame duration min (ms)', 'frame_duration_ms.min', 3], ['frame duration mean (ms)', 'frame_duration_ms.mean', 3],
    ['frame duration max (ms)', 'frame_duration_ms.max', 3], ['DMA2D busy (ms)', 'dma2d.busy_ms', 3],
    ['DMA2D transfers', 'dma2d.transfers', 0], ['torn refreshes', 'display.torn_refreshes', 0],
    ['finger events', 'touch_latency_ms.events', 0], ['finger events shown', 'touch_latency_ms.shown', 0],
    ['latency min (ms)', 'touch_latency_ms.min', 3], ['latency mean (ms)', 'touch_latency_ms.mean', 3],
    ['latency max (ms)', 'touch_latency_ms.max', 3],
    ['twin speed (simulated s per wall s)', 'simulated_seconds_per_wall_second', 3],
  ];
  const table = document.getElementById('figures');
  function row(label, value, key, derived) {
    const tr = table.insertRow();
    tr.insertCell().textContent = label;
    const td = tr.insertCell();
    td.className = 'figure';
    td.setAttribute(derived ? 'data-derived' : 'data-key', key);
    td.textContent = value;
  }
  for (const [label, key, d] of rows) row(label, fmt(get(key), d), key, false);
  row('DMA2D busy share (%)', fmt(busyShare, 2), 'dma2d_busy_share_percent', true);
  row('frame-buffer pixels changed', String(changed), 'pixels_changed_total', true);

  // The timeline: three lanes over simulated time, finger events and pictures across all of them.
  const W = 1100, left = 70, right = 20, laneH = 110, gap = 26, top = 20;
  const lanes = [
    {title: 'frame duration (ms)', cls: 'frame-duration', value: f => f.duration_ms || 0, colour: '#3a6ea5'},
    {title: 'DMA2D busy (ms)', cls: 'dma2d-busy', value: f => f.dma2d_busy_ms, colour: '#d9822b'},
    {title: 'changed pixels', cls: 'pixels-changed', value: f => f.pixels_changed, colour: '#5a9e4b'},
  ];
  const H = top + lanes.length * (laneH + gap) + 30;
  const span = Math.max(r.simulated_ms, 1);
  const x = t => left + (W - left - right) * t / span;
  const tl = el('svg', {width: W, height: H, id: 'timeline', 'data-frames': r.frames.length,
                        'data-touch-events': r.touch_events.length}, document.getElementById('timeline-box'));
  // A frame's bar is as wide as the refresh period, at least a pixel.
  const period = r.display.refresh_hz > 0 ? 1000 / r.display.refresh_hz : 33;
  const barW = Math.max(1, x(period) - x(0) - 1);
  lanes.forEach((lane, i) => {
    const y0 = top + i * (laneH + gap);
    let max = 0; for (const f of r.frames) max = Math.max(max, lane.value(f));
    if (max <= 0) max = 1;
    el('text', {x: left, y: y0 - 5}, tl, lane.title + ' (max ' + (Number.isInteger(max) ? max : max.toFixed(3)) + ')');
    el('line', {x1: left, y1: y0 + laneH, x2: W - right, y2: y0 + laneH, stroke: '#999'}, tl);
    el('text', {x: left - 6, y: y0 + 8, 'text-anchor': 'end'}, tl, Number.isInteger(max) ? max : max.toFixed(1));
    el('text', {x: left - 6, y: y0 + laneH, 'text-anchor': 'end'}, tl, '0');
    for (const f of r.frames) {
      const h = laneH * lane.value(f) / max;
      el('rect', {class: lane.cls, x: x(f.start_ms), y: y0 + laneH - h, width: barW, height: h,
                  fill: f.torn ? '#c00' : lane.colour, 'data-refresh': f.refresh}, tl)
        .appendChild(el('title', {}, null, 'refresh ' + f.refresh + ' at ' + f.start_ms + ' ms: ' + lane.value(f)));
    }
  });
  const bottom = top + lanes.length * (laneH + gap) - gap;
  const colours = {down: '#2a9d2a', move: 'rgba(80,80,220,0.35)', up: '#e07000'};
  for (const e of r.touch_events) {
    el('line', {class: 'touch-marker', 'data-kind': e.kind, x1: x(e.at_ms), x2: x(e.at_ms), y1: top - 4, y2: bottom,
                stroke: colours[e.kind], 'stroke-width': e.kind === 'move' ? 1 : 1.5}, tl)
      .appendChild(el('title', {}, null, e.kind + ' at ' + e.at_ms + ' ms (' + e.x + ', ' + e.y + '), latency ' +
                                         fmt(e.latency_ms, 3) + ' ms'));
  }
  for (const p of r.pictures) {
    el('path', {class: 'picture-marker', d: 'M' + x(p.at_ms) + ' ' + (bottom + 2) + ' l-5 9 h10 z', fill: '#333'}, tl);
    el('text', {x: x(p.at_ms) + 6, y: bottom + 11}, tl, p.name);
  }
  for (let t = 0; t <= span; t += span > 5000 ? 1000 : span > 1500 ? 500 : 100) {
    el('text', {x: x(t), y: H - 4, 'text-anchor': 'middle'}, tl, t + ' ms');
    el('line', {x1: x(t), x2: x(t), y1: bottom, y2: bottom + 4, stroke: '#999'}, tl);
  }

  // Latency distribution: finger events that changed the panel, in bins of binMs.
  const lat = r.touch_events.map(e => e.latency_ms).filter(v => v !== null && v !== undefined);
  const binMs = 5;
  const nBins = Math.max(1, Math.ceil((lat.length ? Math.max(...lat) : 0) / binMs + 1e-9));
  const counts = new Array(nBins).fill(0);
  for (const v of lat) counts[Math.min(nBins - 1, Math.floor(v / binMs))]++;
  const HW = 700, HH = 240, hl = 50, hb = 40;
  const hs = el('svg', {width: HW, height: HH, id: 'latency', 'data-bin-ms': binMs, 'data-events': lat.length},
                document.getElementById('latency-box'));
  const cmax = Math.max(1, ...counts);
  const bw = (HW - hl - 20) / nBins;
  counts.forEach((c, i) => {
    const h = (HH - hb - 20) * c / cmax;
    el('rect', {class: 'latency-bin', 'data-from': i * binMs, 'data-count': c, x: hl + i * bw + 1, y: HH - hb - h,
                width: Math.max(1, bw - 2), height: h, fill: '#7a5fa8'}, hs)
      .appendChild(el('title', {}, null, (i * binMs) + '..' + ((i + 1) * binMs) + ' ms: ' + c));
    if (nBins <= 40 || i % 5 === 0) el('text', {x: hl + i * bw, y: HH - hb + 14, 'text-anchor': 'middle'}, hs, i * binMs);
  });
  el('text', {x: hl - 6, y: 24, 'text-anchor': 'end'}, hs, cmax);
  el('text', {x: hl - 6, y: HH - hb, 'text-anchor': 'end'}, hs, '0');
  el('text', {x: HW / 2, y: HH - 8, 'text-anchor': 'middle'}, hs,
     'touch-to-panel latency (ms), ' + lat.length + ' of ' + r.touch_events.length + ' finger events changed the panel');

  // The pictures, with their expected-picture verdicts and differences.
  const box = document.getElementById('pictures');
  function figure(src, caption, cls) {
    const f = document.createElement('figure');
    const img = document.createElement('img');
    img.src = src; img.alt = caption;
    f.appendChild(img);
    const c = document.createElement('figcaption');
    c.textContent = caption;
    if (cls) c.className = cls;
    f.appendChild(c);
    box.appendChild(f);
  }
  for (const p of r.pictures) {
    let caption = p.name + ' at ' + p.at_ms + ' ms (after refresh ' + p.after_refresh + ')';
    let cls = '';
    if (p.expected) {
      caption += ': ' + p.expected.verdict;
      cls = p.expected.verdict === 'match' || p.expected.verdict === 'updated' ? 'match' : 'differ';
    }
    figure(images[p.file], caption, cls);
    if (p.expected && p.expected.diff && images[p.expected.diff])
      figure(images[p.expected.diff], p.name + ': ' + p.expected.differing_pixels + ' pixels differ from ' +
             p.expected.reference, 'differ');
  }
  if (!r.pictures.length) box.textContent = 'no pictures in this run';
  document.title = 'report ok';
})();
)JS";

std::string htmlText(const std::string& s) {
    std::string o;
    for (const char c : s) {
        if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '&') o += "&amp;";
        else o += c;
    }
    return o;
}

// With --profile: a table of each frame's processor cycles and the functions that spent most of them.
std::string processorSection(const nlohmann::json& r) {
    std::string rows;
    for (const auto& f : r.value("frames", nlohmann::json::array())) {
        if (!f.contains("cpu")) continue;
        const uint64_t cycles = f["cpu"].value("cycles", uint64_t(0));
        std::string top;
        for (const auto& t : f["cpu"].value("top", nlohmann::json::array())) {
            const uint64_t n = t.value("cycles", uint64_t(0));
            char share[32];
            std::snprintf(share, sizeof share, " %.1f%%", cycles ? 100.0 * double(n) / double(cycles) : 0.0);
            top += (top.empty() ? "" : "<br>") + htmlText(t.value("function", std::string())) + share;
        }
        char head[96];
        std::snprintf(head, sizeof head, "<tr><td>%llu</td><td>%.3f</td><td class=\"figure\">%llu</td><td>",
                      static_cast<unsigned long long>(f.value("refresh", uint64_t(0))), f.value("start_ms", 0.0),
                      static_cast<unsigned long long>(cycles));
        rows += head + top + "</td></tr>\n";
    }
    if (rows.empty()) return {};
    return "<h2>Processor time per frame</h2>\n<table class=\"figures\" id=\"frame-cpu\">\n<tr><th>refresh</th>"
           "<th>start (ms)</th><th>cycles</th><th>most exclusive cycles</th></tr>\n" + rows + "</table>\n";
}

} // namespace

bool reportHtml(const std::string& json, const std::string& dir, std::string& html, std::string& error) {
    const nlohmann::json r = nlohmann::json::parse(json, nullptr, false);
    if (r.is_discarded() || !r.is_object()) {
        error = "report.html: the report does not parse";
        return false;
    }
    nlohmann::json images = nlohmann::json::object();
    auto embed = [&](const nlohmann::json& file) {
        if (!file.is_string()) return true;
        std::string bytes;
        const std::string name = file.get<std::string>();
        if (!readFile(dir + "/" + name, bytes)) {
            error = "report.html: cannot read " + dir + "/" + name;
            return false;
        }
        images[name] = "data:image/png;base64," + base64(bytes);
        return true;
    };
    for (const auto& p : r.value("pictures", nlohmann::json::array())) {
        if (!embed(p.value("file", nlohmann::json()))) return false;
        if (p.contains("expected") && !embed(p["expected"].value("diff", nlohmann::json()))) return false;
    }
    html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>report loading</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Twin run: <span id=\"scenario\"></span></h1>\n";
    html += "<h2>Figures</h2>\n<table class=\"figures\" id=\"figures\"></table>\n";
    html += "<h2>Timeline</h2>\n<div class=\"legend\"><span><i class=\"key\" style=\"background:#2a9d2a\"></i>finger "
            "down</span><span><i class=\"key\" style=\"background:#8080dc\"></i>move</span><span><i class=\"key\" "
            "style=\"background:#e07000\"></i>up</span><span><i class=\"key\" style=\"background:#c00\"></i>torn "
            "frame</span><span>&#9650; picture</span></div>\n<div id=\"timeline-box\"></div>\n";
    html += "<h2>Touch-to-panel latency</h2>\n<div id=\"latency-box\"></div>\n";
    html += processorSection(r);
    html += "<h2>Pictures</h2>\n<div class=\"pictures\" id=\"pictures\"></div>\n";
    html += "<script type=\"application/json\" id=\"report-data\">" + scriptSafe(json) + "</script>\n";
    html += "<script type=\"application/json\" id=\"picture-data\">" + scriptSafe(images.dump()) + "</script>\n";
    html += "<script>";
    html += kScript;
    html += "</script>\n</body>\n</html>\n";
    return true;
}

} // namespace twin::runner
