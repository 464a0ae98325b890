#!/bin/sh
# report.html of a five-minute soak in a headless browser: the page draws without a console message or
# script error, every lane holds every frame or finger event, and a one-second zoom shows that second's
# frames, counted here from report.json. Screenshots of the whole run and of the zoom are left in OUT.
#   report_page_test.sh TWIN_SOAK TWIN_RUN CHROMIUM OUT
set -eu
soak=$1 run=$2 chromium=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
"$soak" --minutes 5 --seed 3 "$out/soak.scn" > /dev/null
"$run" "$out/soak.scn" --out "$out/run" --check --max-quiet 120 > "$out/run.log"
page="file://$(cd "$out/run" && pwd)/report.html"

browse() { # NAME HASH: the page's DOM after its script ran, a screenshot, the browser's log
  rm -rf "$out/profile"
  timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$out/profile" \
    --enable-logging=stderr --v=0 --window-size=1400,1000 --screenshot="$out/$1.png" "$page$2" 2> "$out/$1.screenshot.log"
  rm -rf "$out/profile"
  timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$out/profile" \
    --enable-logging=stderr --v=0 --dump-dom "$page$2" > "$out/$1.html" 2> "$out/$1.log"
  if grep -h "CONSOLE" "$out/$1.log" "$out/$1.screenshot.log"; then echo "FAIL: console messages ($1)"; exit 1; fi
  grep -q "<title>report ok</title>" "$out/$1.html" || { echo "FAIL: the page's script did not finish ($1)"; exit 1; }
  test -s "$out/$1.png" || { echo "FAIL: no screenshot ($1)"; exit 1; }
}
browse whole "#timeline"
browse zoom "#t=61,62&timeline"

python3 - "$out" <<'PY'
import json, re, sys
out = sys.argv[1]
r = json.load(open(out + "/run/report.json"))
frames, events = r["frames"], r["touch_events"]
def lanes(page):
    return {m.group(1): int(m.group(2)) for m in re.finditer(r'class="lane ([a-z0-9-]+)" data-points="(\d+)"', page)}
whole = open(out + "/whole.html").read()
expected = {"frame-period": len(frames), "dma2d-busy": len(frames), "pixels-changed": len(frames),
            "finger-events": len(events)}
assert lanes(whole) == expected, (lanes(whole), expected)
zoom = open(out + "/zoom.html").read()
m = re.search(r'id="timeline" data-visible-frames="(\d+)" data-visible-from-ms="([0-9.]+)" data-visible-to-ms="([0-9.]+)"', zoom)
assert m, "no zoom figures on the page"
shown, lo, hi = int(m.group(1)), float(m.group(2)), float(m.group(3))
assert (lo, hi) == (61000.0, 62000.0), (lo, hi)
inside = sum(1 for f in frames if lo <= f["start_ms"] < hi)
assert shown == inside, (shown, inside)
print("whole run: %d frames, %d finger events; 61..62 s: %d frames" % (len(frames), len(events), inside))
PY
