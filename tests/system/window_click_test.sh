#!/bin/sh
# A quick click on the button in twin-window (an xdotool click: down and up at once) is held for two
# display refreshes, recorded as it was played, and changed the panel: the recording replayed by twin-run
# shows the press drawn (a latency for it). Without a display the window refuses to start, at once.
#   window_click_test.sh TWIN_WINDOW TWIN_RUN XVFB_RUN OUT
set -eu
window=$1 run=$2 xvfb_run=$3 out=$4
rm -rf "$out"
mkdir -p "$out"

# No display: one line, status 69, within seconds.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 "$window" --out "$out/none" 2> "$out/none.err" || status=$?
[ "$status" -eq 69 ] || { echo "FAIL: without a display: status $status"; cat "$out/none.err"; exit 1; }
[ "$(wc -l < "$out/none.err")" -eq 1 ] || { echo "FAIL: without a display, not one line:"; cat "$out/none.err"; exit 1; }

"$xvfb_run" -a -s "-screen 0 1280x1024x24" sh -c '
  set -eu
  "$1" --out "$2/window" --record "$2/session.scn" 2> "$2/window.err" &
  pid=$!
  wid=$(timeout 30 xdotool search --sync --name "^Board twin$" | head -1)
  sleep 4   # start-up: the first frame
  # The first touch after start-up goes to the driver start-up discard: a long one on the background first.
  xdotool mousemove --window "$wid" 100 300 mousedown 1
  sleep 1
  xdotool mouseup 1
  sleep 1
  xdotool mousemove --window "$wid" 512 448 click 1
  sleep 2
  kill -TERM $pid
  wait $pid
' sh "$window" "$out"

grep -q "^down 512 448\( \|$\)" "$out/session.scn" || { echo "FAIL: the click was not recorded"; cat "$out/session.scn"; exit 1; }
"$run" "$out/session.scn" --out "$out/replay" > "$out/replay.log"
python3 - "$out" <<'PY'
import json, sys
out = sys.argv[1]
r = json.load(open(out + "/replay/report.json"))
ev = r["touch_events"]
down = [e for e in ev if e["kind"] == "down" and (e["x"], e["y"]) == (512, 448)]
assert len(down) == 1, ev
i = ev.index(down[0])
up = ev[i + 1]
assert up["kind"] == "up", ev
period = 2 * 1000.0 / r["display"]["refresh_hz"]
held = up["at_ms"] - down[0]["at_ms"]
assert held >= period - 0.001, (held, period)
assert down[0]["latency_ms"] is not None, "the click did not change the panel"
print("click held %.3f ms (two refreshes are %.3f ms), drawn after %.3f ms" % (held, period, down[0]["latency_ms"]))
PY
