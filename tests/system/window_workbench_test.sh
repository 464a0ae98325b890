#!/bin/sh
# The window as a workbench, under a virtual X server:
#   play     --play shows a scenario and takes its pictures, the same pixels as twin-run's, then pauses;
#            a recording reads as waits after the step before with the pressed widget named, and replays
#            to the same pictures
#   watch    --watch: a new build of the window's executable (written beside it and renamed over it, as a
#            linker does) starts the window again by itself, in the same process and at the same place
#   image    --watch with --image: a rebuilt image (its bitmaps changed) shows a new picture
#
#   window_workbench_test.sh CASE TWIN_WINDOW TWIN_RUN XVFB_RUN OUT [FIRMWARE_ELF OBJCOPY]
# Exit status 77: the image case without a firmware image (skipped).
set -eu
case=$1 window=$2 run=$3 xvfb_run=$4 out=$5
elf=${6:-} objcopy=${7:-}
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }

# Waits until FILE has at least N lines matching PATTERN (60 s at most).
wait_lines() {
  i=0
  while [ "$(grep -c "$3" "$1" 2>/dev/null || true)" -lt "$2" ]; do
    i=$((i + 1))
    [ $i -le 600 ] || { cat "$1"; fail "waited in vain for $2 x '$3' in $1"; }
    sleep 0.1
  done
}

cat > "$out/short.scn" <<'EOF'
at 900ms
picture start lit
down 242 111
move 700 111 over 300ms
wait 100ms
picture dragged lit
up
run 100ms
EOF

case $case in
play)
  "$run" "$out/short.scn" --out "$out/runner" > /dev/null
  "$xvfb_run" -a -s "-screen 0 1280x1024x24" sh -c '
    set -eu
    "$1" --play "$2/short.scn" --out "$2/played" 2> "$2/play.err" &
    pid=$!
    i=0
    until grep -q "played to its end" "$2/play.err"; do i=$((i + 1)); [ $i -le 600 ] || break; sleep 0.1; done
    kill -TERM $pid
    wait $pid
  ' sh "$window" "$out"
  grep -q "short.scn played to its end at 1400.000 ms (2 pictures); paused" "$out/play.err" || { cat "$out/play.err"; fail "no end of play"; }
  for p in start dragged; do
    cmp "$out/runner/$p.png" "$out/played/$p.png" || fail "picture $p differs between the window and twin-run"
  done
  cmp -s "$out/played/start.png" "$out/played/dragged.png" && fail "the drag did not change the panel"

  # A recorded session (the window's own synthetic one): one absolute time, then waits; presses named.
  "$xvfb_run" -a "$window" --synthetic-input --out "$out/rec" --record "$out/session.scn" 2> "$out/rec.err"
  [ "$(grep -c '^at ' "$out/session.scn")" -eq 1 ] || { cat "$out/session.scn"; fail "more than one absolute time"; }
  grep -q '^wait [0-9.]*ms$' "$out/session.scn" || { cat "$out/session.scn"; fail "no relative waits"; }
  grep -q '^down 242 111 *# on slider1 (slider)$' "$out/session.scn" || { cat "$out/session.scn"; fail "the press on the slider is not named"; }
  grep -q '^down 512 448 *# on button1 (button)$' "$out/session.scn" || { cat "$out/session.scn"; fail "the press on the button is not named"; }
  "$run" "$out/session.scn" --out "$out/replay" --expect "$out/rec" > /dev/null || fail "the recording does not replay to its pictures"
  echo "play: pictures equal twin-run's; recording relative and replayed"
  ;;

watch)
  mkdir -p "$out/bin"
  cp "$window" "$out/bin/twin-window"
  "$xvfb_run" -a -s "-screen 0 1280x1024x24" sh -c '
    set -eu
    out=$1 window=$2
    "$out/bin/twin-window" --watch --play "$out/short.scn" --out "$out/watch" 2> "$out/watch.err" &
    pid=$!
    wid=$(timeout 30 xdotool search --sync --name "^Board twin$" | head -1)
    xdotool windowmove "$wid" 37 59
    i=0
    until grep -q "played to its end" "$out/watch.err"; do i=$((i + 1)); [ $i -le 600 ] || exit 1; sleep 0.1; done
    xwininfo -id "$wid" | grep -E "Absolute upper-left|Width|Height" > "$out/before.txt"
    ls -i "$out/watch/dragged.png" > "$out/picture-before.txt"
    # The build: a new executable written beside the old one and renamed over it.
    cp "$window" "$out/bin/twin-window.tmp"
    mv "$out/bin/twin-window.tmp" "$out/bin/twin-window"
    i=0
    until [ "$(grep -c "played to its end" "$out/watch.err")" -ge 2 ]; do i=$((i + 1)); [ $i -le 600 ] || exit 1; sleep 0.1; done
    kill -0 $pid || exit 1
    wid=$(timeout 30 xdotool search --sync --name "^Board twin$" | head -1)
    xwininfo -id "$wid" | grep -E "Absolute upper-left|Width|Height" > "$out/after.txt"
    ls -i "$out/watch/dragged.png" > "$out/picture-after.txt"
    kill -TERM $pid
    wait $pid
  ' sh "$out" "$window" || { cat "$out/watch.err"; fail "the window did not start again by itself"; }
  grep -q "bin/twin-window changed: starting again" "$out/watch.err" || { cat "$out/watch.err"; fail "no restart line"; }
  cmp "$out/before.txt" "$out/after.txt" || { cat "$out/before.txt" "$out/after.txt"; fail "the window moved"; }
  grep -q "Absolute upper-left X: *37" "$out/after.txt" || { cat "$out/after.txt"; fail "not where it was put"; }
  cmp -s "$out/picture-before.txt" "$out/picture-after.txt" && fail "the picture was not taken again"
  echo "watch: started again in place after the rebuild"
  ;;

image)
  [ -n "$elf" ] && [ -f "$elf" ] && [ -n "$objcopy" ] || { echo "no firmware image: skipped"; exit 77; }
  cp "$elf" "$out/firmware.elf"
  cp "$elf" "$out/original.elf"
  "$xvfb_run" -a -s "-screen 0 1280x1024x24" sh -c '
    set -eu
    out=$1 window=$2 objcopy=$3
    "$window" --watch --image "$out/firmware.elf" --play "$out/short.scn" --out "$out/watch" 2> "$out/watch.err" &
    pid=$!
    i=0
    until grep -q "played to its end" "$out/watch.err"; do i=$((i + 1)); [ $i -le 1200 ] || exit 1; sleep 0.1; done
    cp "$out/watch/start.png" "$out/start-before.png"
    # The rebuilt image: every bitmap byte inverted (the button, the slider and its knob change).
    # (objcopy given one file rewrites it: the dump reads the original and writes a scratch copy.)
    "$objcopy" --dump-section ExtFlashSection="$out/images.bin" "$out/original.elf" "$out/scratch.elf"
    python3 -c "import sys; d = open(sys.argv[1], \"rb\").read(); open(sys.argv[1], \"wb\").write(bytes(255 - b for b in d))" "$out/images.bin"
    "$objcopy" --update-section ExtFlashSection="$out/images.bin" "$out/original.elf" "$out/firmware.elf.tmp"
    mv "$out/firmware.elf.tmp" "$out/firmware.elf"
    i=0
    until [ "$(grep -c "played to its end" "$out/watch.err")" -ge 2 ]; do i=$((i + 1)); [ $i -le 1200 ] || exit 1; sleep 0.1; done
    kill -TERM $pid
    wait $pid
  ' sh "$out" "$window" "$objcopy" || { cat "$out/watch.err"; fail "the window did not start again on the new image"; }
  grep -q "firmware.elf changed: starting again" "$out/watch.err" || { cat "$out/watch.err"; fail "no restart line"; }
  cmp -s "$out/start-before.png" "$out/watch/start.png" && fail "the rebuilt image shows the same picture"
  echo "image: the rebuilt image shows a new picture"
  ;;
*) fail "unknown case $case" ;;
esac
