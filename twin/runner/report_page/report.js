// Draws the report page from the JSON embedded in it (report.json as written, the pictures as data: URIs,
// the console text). The title ends as "report ok" once everything is drawn, or names the error.
window.onerror = function (msg, src, line) { document.title = 'report error: ' + msg + ' (line ' + line + ')'; };
(function () {
  const r = JSON.parse(document.getElementById('report-data').textContent);
  const images = JSON.parse(document.getElementById('picture-data').textContent);
  const consoleText = JSON.parse(document.getElementById('console-data').textContent);
  const SVG = 'http://www.w3.org/2000/svg';
  function svg(tag, attrs, parent, text) {
    const e = document.createElementNS(SVG, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function html(tag, attrs, parent, text) {
    const e = document.createElement(tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function fmt(v, d) { return v === null || v === undefined ? '-' : Number(v).toFixed(d); }
  function get(path) { return path.split('.').reduce((o, k) => (o === null || o === undefined ? o : o[k]), r); }
  const frames = r.frames || [], events = r.touch_events || [], pictures = r.pictures || [];
  const lat = r.touch_latency_ms || {};

  document.getElementById('scenario').textContent = r.scenario;
  document.getElementById('provenance').textContent = 'report format ' + (r.format_version || 1) +
      (r.firmware_commit ? ', firmware ' + r.firmware_commit : '') + (r.date ? ', written ' + r.date : '');

  // ---- the verdict first: pictures against their references, expectations, checks, image faults ----
  (function () {
    const failed = [];
    for (const p of pictures)
      if (p.expected && (p.expected.verdict === 'differ' || p.expected.verdict === 'missing'))
        failed.push('picture ' + p.name + ': ' + (p.expected.verdict === 'missing' ? 'no reference ' + p.expected.reference
          : p.expected.differing_pixels + ' pixels differ from ' + p.expected.reference));
    for (const e of r.expectations || [])
      if (!e.met) failed.push(e.where + ': expect ' + e.what + ': ' + e.failure);
    const c = r.checks;
    if (c && c.anomalies) {
      failed.push('checks: ' + c.anomalies + ' anomalies in ' + c.refreshes_checked + ' refreshes checked');
      for (const a of c.first_anomalies || []) failed.push('check: ' + a);
      if (c.anomalies > (c.first_anomalies || []).length)
        failed.push('... ' + (c.anomalies - c.first_anomalies.length) + ' more anomalies (report.json has the first ones)');
    }
    for (const f of ((r.image || {}).faults || [])) failed.push('image: ' + f);
    const judged = pictures.some(p => p.expected) || (r.expectations || []).length || c;
    const head = document.getElementById('verdict');
    head.textContent = failed.length ? 'Failed' : judged ? 'Passed' : 'Ran to the end (nothing to judge)';
    head.className = failed.length ? 'failed' : 'passed';
    const listEl = document.getElementById('verdict-list');
    for (const f of failed) html('li', {}, listEl, f);
    if (!failed.length && judged) {
      const n = pictures.filter(p => p.expected).length;
      html('li', {}, listEl, n + ' pictures against their references, ' + (r.expectations || []).length +
           ' expectations' + (c ? ', checks at ' + c.refreshes_checked + ' refreshes' : '') + ': all met');
    }
  })();

  // ---- figures: straight from the report, and the few derived here ----
  function figureRow(table, label, value, key, kind, note) {
    const tr = table.insertRow();
    tr.insertCell().textContent = label;
    const td = tr.insertCell();
    td.className = 'figure';
    td.setAttribute(kind, key);
    td.textContent = value;
    if (note) tr.insertCell().textContent = note;
    return td;
  }
  const busyShare = r.simulated_ms > 0 ? 100 * r.dma2d.busy_ms / r.simulated_ms : 0;
  let changed = 0; for (const f of frames) changed += f.pixels_changed;
  const table = document.getElementById('figures');
  const rows = [
    ['display refresh (Hz)', 'display.refresh_hz', 3], ['measured refresh (Hz)', 'display.refresh_hz_measured', 3],
    ['simulated time (ms)', 'simulated_ms', 3], ['frames rendered', 'frames_rendered', 0],
    ['frame period min (ms)', 'frame_period_ms.min', 3], ['frame period mean (ms)', 'frame_period_ms.mean', 3],
    ['frame period max (ms)', 'frame_period_ms.max', 3],
    ['render time, processor and DMA2D, mean (ms)', 'render_time_ms.mean', 3],
    ['render time, processor and DMA2D, max (ms)', 'render_time_ms.max', 3],
    ['waiting per frame mean (ms)', 'waiting_ms.mean', 3], ['DMA2D busy (ms)', 'dma2d.busy_ms', 3],
    ['DMA2D transfers', 'dma2d.transfers', 0], ['torn refreshes', 'display.torn_refreshes', 0],
    ['torn frames', 'display.torn_frames', 0],
    ['finger events', 'touch_latency_ms.events', 0], ['finger events shown', 'touch_latency_ms.shown', 0],
    ['latency min (ms)', 'touch_latency_ms.min', 3], ['latency p50 (ms)', 'touch_latency_ms.p50', 3],
    ['latency p95 (ms)', 'touch_latency_ms.p95', 3], ['latency mean (ms)', 'touch_latency_ms.mean', 3],
    ['latency max (ms)', 'touch_latency_ms.max', 3],
    ['twin speed (simulated s per wall s)', 'simulated_seconds_per_wall_second', 3],
    ['twin speed (simulated s per processor s)', 'simulated_seconds_per_cpu_second', 3],
  ];
  for (const [label, key, d] of rows) if (typeof get(key) === 'number') figureRow(table, label, fmt(get(key), d), key, 'data-key');
  if (r.processor_time_note) figureRow(table, 'processor time', 'not modelled', 'processor_time_note', 'data-text', r.processor_time_note);
  figureRow(table, 'DMA2D busy share (%)', fmt(busyShare, 2), 'dma2d_busy_share_percent', 'data-derived');
  figureRow(table, 'frame-buffer pixels changed', String(changed), 'pixels_changed_total', 'data-derived');
  const firstTouch = lat.first_touch_event === null || lat.first_touch_event === undefined ? null : events[lat.first_touch_event];
  if (lat.worst_event !== null && lat.worst_event !== undefined && events[lat.worst_event]) {
    const w = events[lat.worst_event];
    figureRow(table, 'worst latency: event', w.kind + ' at ' + w.at_ms + ' ms, scenario line ' + w.scenario_line,
              'touch_latency_ms.worst_event', 'data-text', lat.worst_event === lat.first_touch_event
                ? 'the first touch after start-up: the touch driver drops its first reports after power-up' : '');
  }

  // ---- bus and electrical rules ----
  const busTable = document.getElementById('bus-figures');
  function scalars(obj, prefix) {
    for (const k in obj) {
      const v = obj[k], key = prefix + '.' + k;
      if (typeof v === 'number') {
        // Per-kind counters only when not zero (their total is on its own row).
        if (v === 0 && /\.(by_rule|touch_timing_by_kind)$/.test(prefix)) { quiet.push(k); continue; }
        const td = figureRow(busTable, key.replace(/^[a-z_]+\./, '').replace(/_/g, ' '), String(v), key, 'data-key');
        if (v !== 0 && !/register|wait_hints|time_jumps/.test(k)) td.classList.add('nonzero');
      } else if (typeof v === 'string') {
        figureRow(busTable, key.replace(/^[a-z_]+\./, '').replace(/_/g, ' '), v, key, 'data-text');
      } else if (v && typeof v === 'object' && !Array.isArray(v)) {
        scalars(v, key);
      }
    }
  }
  let quiet = [];
  scalars(r.bus || {}, 'bus');
  if (quiet.length) figureRow(busTable, 'touch bus timing kinds never missed', String(quiet.length), 'quiet-timing', 'data-count', quiet.join(', ').replace(/_/g, ' '));
  quiet = [];
  scalars(r.electrical_rules || {}, 'electrical_rules');
  if (quiet.length) figureRow(busTable, 'electrical rules never broken', String(quiet.length), 'quiet-rules', 'data-count', quiet.join(', ').replace(/_/g, ' '));
  const lists = document.getElementById('bus-lists');
  function list(title, items, line) {
    if (!items || !items.length) return;
    html('h3', {}, lists, title + ' (' + items.length + ')');
    const shown = items.slice(0, 500).map(line);
    if (items.length > 500) shown.push('... ' + (items.length - 500) + ' more in report.json');
    html('pre', {}, lists, shown.join('\n'));
  }
  list('bus diagnostics', (r.bus || {}).diagnostics, String);
  list('touch bus timing log', (r.bus || {}).touch_timing_log, String);
  list('electrical rule violations', (r.electrical_rules || {}).log, e => e.at_ms + ' ms ' + e.rule + ': ' + e.text);

  // ---- the timeline: lanes over simulated time (seconds), zoomed and panned together ----
  const spanS = Math.max(r.simulated_ms, 1) / 1000;
  const xs = frames.map(f => f.start_ms / 1000);
  const ex = events.map(e => e.at_ms / 1000);
  const box = document.getElementById('timeline');
  const width = Math.max(760, Math.min(1600, document.documentElement.clientWidth - 60));
  const charts = [];
  let syncing = false;
  function lowerBound(a, v) { let lo = 0, hi = a.length; while (lo < hi) { const m = (lo + hi) >> 1; if (a[m] < v) lo = m + 1; else hi = m; } return lo; }
  function timeText(v, step) {
    if (step >= 1) return v.toFixed(0) + ' s';
    if (step >= 0.1) return v.toFixed(1) + ' s';
    if (step >= 0.01) return v.toFixed(2) + ' s';
    return (v * 1000).toFixed(0) + ' ms';
  }
  const zoomInfo = document.getElementById('zoom-info');
  function zoomTo(min, max) {
    const minSpan = 0.05;
    if (max - min < minSpan) { const c = (min + max) / 2; min = c - minSpan / 2; max = c + minSpan / 2; }
    if (max - min > spanS) { min = 0; max = spanS; }
    if (min < 0) { max -= min; min = 0; }
    if (max > spanS) { min -= max - spanS; max = spanS; }
    syncing = true;
    for (const c of charts) c.setScale('x', {min: min, max: max});
    syncing = false;
    showZoom(min, max);
  }
  function showZoom(min, max) {
    const nf = lowerBound(xs, max) - lowerBound(xs, min), ne = lowerBound(ex, max) - lowerBound(ex, min);
    zoomInfo.textContent = min.toFixed(3) + ' .. ' + max.toFixed(3) + ' s: ' + nf + ' frames, ' + ne + ' finger events';
    box.setAttribute('data-visible-frames', nf);
    box.setAttribute('data-visible-from-ms', (min * 1000).toFixed(3));
    box.setAttribute('data-visible-to-ms', (max * 1000).toFixed(3));
    if (nf > 0) framesTable.show(lowerBound(xs, min), null);
  }
  // Pictures and the first touch's start-up delay, drawn over every lane; picture names on the top lane,
  // left out where they would overlap the previous one.
  function marks(withNames, withStartupLabel) {
    return u => {
      const ctx = u.ctx, px = uPlot.pxRatio, top = u.bbox.top, bottom = u.bbox.top + u.bbox.height;
      ctx.save();
      ctx.beginPath();
      ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
      ctx.clip();
      if (firstTouch && firstTouch.latency_ms !== null) {
        const a = u.valToPos(firstTouch.at_ms / 1000, 'x', true), b = u.valToPos((firstTouch.at_ms + firstTouch.latency_ms) / 1000, 'x', true);
        ctx.fillStyle = 'rgba(255, 190, 0, 0.28)';
        ctx.fillRect(a, top, Math.max(b - a, 2 * px), bottom - top);
        if (withStartupLabel) {
          ctx.fillStyle = '#a06000';
          ctx.font = (11 * px) + 'px sans-serif';
          ctx.fillText('first touch: start-up delay ' + firstTouch.latency_ms.toFixed(1) + ' ms (the driver drops its first reports)',
                       a + 3 * px, top + 12 * px);
        }
      }
      ctx.font = (11 * px) + 'px sans-serif';
      let lastEnd = -Infinity;
      for (const p of pictures) {
        const x = u.valToPos(p.at_ms / 1000, 'x', true);
        if (x < u.bbox.left || x > u.bbox.left + u.bbox.width) continue;
        ctx.strokeStyle = 'rgba(40, 40, 40, 0.6)';
        ctx.lineWidth = px;
        ctx.setLineDash([4 * px, 3 * px]);
        ctx.beginPath(); ctx.moveTo(x, top); ctx.lineTo(x, bottom); ctx.stroke();
        if (withNames && x > lastEnd) {
          ctx.fillStyle = '#222';
          ctx.fillText(p.name, x + 3 * px, top + 12 * px);
          lastEnd = x + 3 * px + ctx.measureText(p.name).width + 8 * px;
        }
      }
      ctx.restore();
    };
  }
  function wheelZoom(u) {
    u.over.addEventListener('wheel', e => {
      e.preventDefault();
      const min = u.scales.x.min, max = u.scales.x.max, range = max - min;
      if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
        const d = (e.deltaX || e.deltaY) > 0 ? 0.15 * range : -0.15 * range;
        zoomTo(min + d, max + d);
        return;
      }
      const at = u.posToVal(u.cursor.left >= 0 ? u.cursor.left : u.over.clientWidth / 2, 'x');
      const f = e.deltaY < 0 ? 0.7 : 1 / 0.7;
      zoomTo(at - (at - min) * f, at + (max - at) * f);
    }, {passive: false});
    let downX = null;
    u.over.addEventListener('mousedown', e => { downX = e.clientX; });
    u.over.addEventListener('click', e => {
      if (downX === null || Math.abs(e.clientX - downX) > 3 || u === charts[charts.length - 1]) return;
      const t = u.posToVal(u.cursor.left, 'x');
      let i = Math.max(0, lowerBound(xs, t) - 1);
      if (i + 1 < xs.length && Math.abs(xs[i + 1] - t) < Math.abs(xs[i] - t)) i++;
      framesTable.show(i, i);
    });
  }
  function lane(title, cls, x, series, yScale, yAxis, height) {
    const holder = html('div', {class: 'lane ' + cls}, box);
    html('div', {class: 'lane-title'}, holder, title);
    const opts = {
      width: width, height: height || 150,
      legend: {show: true, live: true},
      cursor: {sync: {key: 'timeline'}, drag: {x: true, y: false},
               bind: {dblclick: () => () => { zoomTo(0, spanS); return null; }}},
      scales: {x: {time: false, auto: false, range: (u, min, max) => [min, max]}, y: yScale},
      series: [{label: 'time', value: (u, v) => v === null ? '-' : (v * 1000).toFixed(1) + ' ms'}].concat(series),
      axes: [{space: 90, values: (u, splits, ai, space, step) => splits.map(v => timeText(v, step))},
             Object.assign({size: 70}, yAxis)],
      hooks: {
        setScale: [(u, key) => { if (key === 'x' && !syncing) zoomTo(u.scales.x.min, u.scales.x.max); }],
        draw: [marks(charts.length === 0, cls === 'finger-events')],
      },
      plugins: [{hooks: {init: wheelZoom}}],
    };
    const data = [x].concat(series.map(s => s.data));
    series.forEach(s => delete s.data);
    const u = new uPlot(opts, data, holder);
    holder.setAttribute('data-points', x.length);
    charts.push(u);
    return u;
  }
  syncing = true; // no zooming while the lanes are built
  const bars = uPlot.paths.bars({size: [0.85, 40, 1], align: 1});
  const tornOnly = v => frames.map((f, i) => (f.torn ? v[i] : null));
  if (frames.length) {
    const period = frames.map(f => f.period_ms), busy = frames.map(f => f.dma2d_busy_ms);
    const render = frames.map(f => (f.render_ms === undefined ? null : f.render_ms));
    const pix = frames.map(f => (f.pixels_changed > 0 ? f.pixels_changed : null));
    // Render time (processor and DMA2D) only where the image twin measured the processor.
    lane('frame period and render time (ms)', 'frame-period', xs, [
      {label: 'period (ms)', stroke: '#3a6ea5', fill: 'rgba(58,110,165,0.35)', paths: bars, points: {show: false}, data: period},
      {label: 'render (ms)', stroke: '#6a3aa5', fill: 'rgba(106,58,165,0.65)', paths: bars, points: {show: false}, data: render},
      {label: 'torn', stroke: '#c00', fill: '#c00', paths: bars, points: {show: false}, data: tornOnly(period)}],
      {auto: true, range: (u, min, max) => [0, Math.max(max, 1) * 1.05]}, {});
    lane('DMA2D busy per frame (ms)', 'dma2d-busy', xs, [
      {label: 'busy (ms)', stroke: '#d9822b', fill: 'rgba(217,130,43,0.55)', paths: bars, points: {show: false}, data: busy}],
      {auto: true, range: (u, min, max) => [0, Math.max(max, 0.001) * 1.05]}, {});
    lane('frame-buffer pixels changed per frame (log scale)', 'pixels-changed', xs, [
      {label: 'pixels changed', stroke: '#5a9e4b', fill: 'rgba(90,158,75,0.55)', paths: bars, points: {show: false}, data: pix}],
      {distr: 3, log: 10, auto: true, range: (u, min, max) => [1, Math.pow(10, Math.max(1, Math.ceil(Math.log10(Math.max(max, 1) * 1.01))))]},
      {filter: (u, splits) => splits.map(v => (Math.abs(Math.log10(v) - Math.round(Math.log10(v))) < 1e-9 ? v : null)),
       values: (u, splits) => splits.map(v => (v === null ? '' : v >= 1e6 ? v / 1e6 + 'M' : v >= 1e3 ? v / 1e3 + 'k' : String(v)))});
  } else {
    html('p', {}, box, 'no frames rendered in this run');
  }
  if (events.length) {
    const level = {down: 3, move: 2, up: 1};
    const only = kind => events.map(e => (e.kind === kind ? level[kind] : null));
    const dot = (colour, size) => ({label: '', stroke: colour, fill: colour, paths: () => null, points: {show: true, size: size, width: 1}});
    lane('finger events', 'finger-events', ex, [
      Object.assign(dot('#2a9d2a', 7), {label: 'down', data: only('down')}),
      Object.assign(dot('#5a5ad0', 4), {label: 'move', data: only('move')}),
      Object.assign(dot('#e07000', 7), {label: 'up', data: only('up')}),
      ],
      {auto: false, range: () => [0.5, 3.5]},
      {splits: () => [1, 2, 3], values: (u, s) => s.map(v => ['', 'up', 'move', 'down'][v] || '')}, 110);
  }
  syncing = false;
  document.getElementById('zoom-all').onclick = () => zoomTo(0, spanS);
  function current() { const u = charts[0]; return u ? [u.scales.x.min, u.scales.x.max] : [0, spanS]; }
  document.getElementById('zoom-out').onclick = () => { const [a, b] = current(), c = (a + b) / 2, h = b - a; zoomTo(c - h, c + h); };
  document.getElementById('pan-left').onclick = () => { const [a, b] = current(), d = 0.8 * (b - a); zoomTo(a - d, b - d); };
  document.getElementById('pan-right').onclick = () => { const [a, b] = current(), d = 0.8 * (b - a); zoomTo(a + d, b + d); };

  // ---- latency distribution: finger events that changed the panel, in bins of binMs ----
  const lv = events.map(e => e.latency_ms).filter(v => v !== null && v !== undefined);
  const binMs = 5;
  const nBins = Math.max(1, Math.ceil((lv.length ? Math.max(...lv) : 0) / binMs + 1e-9));
  const counts = new Array(nBins).fill(0);
  for (const v of lv) counts[Math.min(nBins - 1, Math.floor(v / binMs))]++;
  const HW = 760, HH = 240, hl = 50, hb = 40;
  const hs = svg('svg', {width: HW, height: HH, id: 'latency', 'data-bin-ms': binMs, 'data-events': lv.length},
                 document.getElementById('latency-box'));
  const cmax = Math.max(1, ...counts);
  const bw = (HW - hl - 20) / nBins;
  const labelEvery = Math.max(1, Math.ceil(nBins / 20));
  counts.forEach((c, i) => {
    const h = (HH - hb - 20) * c / cmax;
    svg('rect', {class: 'latency-bin', 'data-from': i * binMs, 'data-count': c, x: hl + i * bw + 1, y: HH - hb - h,
                 width: Math.max(1, bw - 2), height: h, fill: '#7a5fa8'}, hs)
      .appendChild(svg('title', {}, null, (i * binMs) + '..' + ((i + 1) * binMs) + ' ms: ' + c));
    if (i % labelEvery === 0) svg('text', {x: hl + i * bw, y: HH - hb + 14, 'text-anchor': 'middle'}, hs, i * binMs);
  });
  for (const [name, v, colour] of [['p50', lat.p50, '#2a7a2a'], ['p95', lat.p95, '#c05000']]) {
    if (!lv.length || typeof v !== 'number') continue;
    const x = hl + v / binMs * bw;
    svg('line', {class: 'latency-' + name, x1: x, x2: x, y1: 14, y2: HH - hb, stroke: colour, 'stroke-dasharray': '4 3'}, hs);
    svg('text', {x: x + 3, y: name === 'p50' ? 14 : 28, fill: colour}, hs, name + ' ' + v.toFixed(1) + ' ms');
  }
  svg('text', {x: hl - 6, y: 24, 'text-anchor': 'end'}, hs, cmax);
  svg('text', {x: hl - 6, y: HH - hb, 'text-anchor': 'end'}, hs, '0');
  svg('text', {x: HW / 2, y: HH - 8, 'text-anchor': 'middle'}, hs,
      'touch-to-panel latency (ms), ' + lv.length + ' of ' + events.length + ' finger events changed the panel');

  // ---- frames, a page at a time ----
  const framesTable = (function () {
    const body = document.querySelector('#frames tbody'), info = document.getElementById('frames-info');
    const page = 50;
    let from = 0, picked = null;
    function draw() {
      body.textContent = '';
      for (let i = from; i < Math.min(frames.length, from + page); i++) {
        const f = frames[i];
        const tr = body.insertRow();
        if (i === picked) tr.className = 'picked';
        if (f.torn) tr.className += ' torn';
        const dirty = (f.dirty || []).map(a => '(' + a.join(', ') + ')').join(' ');
        const opt = v => (v === null || v === undefined ? '-' : fmt(v, 3));
        for (const v of [f.refresh, fmt(f.start_ms, 3), opt(f.period_ms), opt(f.render_ms), opt(f.waiting_ms),
                         fmt(f.dma2d_busy_ms, 3), f.dma2d_transfers, f.pixels_changed, dirty, f.torn ? 'torn' : ''])
          tr.insertCell().textContent = v;
        tr.cells[8].className = 'dirty';
        tr.cells[8].title = dirty;
      }
      info.textContent = frames.length ? 'frames ' + (from + 1) + '..' + Math.min(frames.length, from + page) + ' of ' + frames.length : 'no frames';
    }
    document.getElementById('frames-prev').onclick = () => { from = Math.max(0, from - page); draw(); };
    document.getElementById('frames-next').onclick = () => { if (from + page < frames.length) from += page; draw(); };
    return {show(start, pick) { from = Math.max(0, Math.min(start, frames.length - 1)); if (pick !== null) picked = pick; draw(); }};
  })();
  framesTable.show(0, null);

  // ---- pictures: thumbnails that open full size ----
  const pbox = document.getElementById('pictures'), viewer = document.getElementById('viewer');
  function open(src, caption) {
    document.getElementById('viewer-img').src = src;
    document.getElementById('viewer-caption').textContent = caption;
    viewer.hidden = false;
  }
  viewer.onclick = () => { viewer.hidden = true; };
  document.addEventListener('keydown', e => { if (e.key === 'Escape') viewer.hidden = true; });
  function figure(src, caption, cls) {
    const f = html('figure', {}, pbox);
    const img = html('img', {src: src, alt: caption, title: 'click to enlarge'}, f);
    img.onclick = () => open(src, caption);
    html('figcaption', cls ? {class: cls} : {}, f, caption);
  }
  for (const p of pictures) {
    let caption = p.name + ' at ' + p.at_ms + ' ms (after refresh ' + p.after_refresh + ')';
    let cls = '';
    if (p.expected) {
      caption += ': ' + p.expected.verdict;
      cls = p.expected.verdict === 'match' || p.expected.verdict === 'updated' ? 'match' : 'differ';
    }
    figure(images[p.file], caption, cls);
    if (p.expected && p.expected.diff && images[p.expected.diff])
      figure(images[p.expected.diff], p.name + ': ' + p.expected.differing_pixels + ' pixels differ from ' +
             p.expected.reference + ' (expected, actual, differences)', 'differ');
  }
  // Pictures whose time the run did not reach because the image faulted first.
  const notTaken = r.pictures_not_taken || [];
  if (notTaken.length)
    html('p', {class: 'differ', id: 'pictures-not-taken', 'data-text': 'pictures_not_taken'}, pbox,
         'not taken (the image faulted first): ' + notTaken.join(', '));
  else if (!pictures.length) pbox.textContent = 'no pictures in this run';

  document.getElementById('console').textContent = consoleText === null ? '(no console text)' : consoleText;

  const m = /#t=([0-9.]+),([0-9.]+)/.exec(location.hash);
  if (m) zoomTo(Number(m[1]), Number(m[2])); else zoomTo(0, spanS);
  // "#timeline": the timeline first (the figures folded away), e.g. for a screenshot.
  if (/timeline/.test(location.hash)) document.body.classList.add('timeline-first');
  document.title = 'report ok';
})();
