#!/bin/sh
# twin-run --watch plays the scenario, again when the scenario is edited and again when the runner is
# rebuilt (a new executable renamed over the old one), each run's pictures as a run without --watch
# takes them; SIGTERM ends the watch with one line.
#   run_watch_test.sh TWIN_RUN OUT
set -eu
run=$1 out=$2
rm -rf "$out"
mkdir -p "$out/bin"
fail() { echo "FAIL: $*"; cat "$out/watch.err"; exit 1; }
cp "$run" "$out/bin/twin-run"
printf 'at 900ms\npicture a lit\nrun 100ms\n' > "$out/a.scn"
printf 'at 900ms\ndown 242 111\nmove 700 111 over 300ms\nwait 100ms\npicture a lit\nup\nrun 100ms\n' > "$out/b.scn"
"$run" "$out/a.scn" --out "$out/ref-a" > /dev/null
"$run" "$out/b.scn" --out "$out/ref-b" > /dev/null

# Waits until watch.err has N lines saying a run ended.
runs() {
  i=0
  until [ "$(grep -c 'the run ended with status 0' "$out/watch.err" 2>/dev/null || true)" -ge "$1" ]; do
    i=$((i + 1)); [ $i -le 600 ] || fail "waited in vain for run $1"; sleep 0.1
  done
}
cp "$out/a.scn" "$out/s.scn"
"$out/bin/twin-run" "$out/s.scn" --out "$out/o" --watch > /dev/null 2> "$out/watch.err" &
pid=$!
runs 1
cmp "$out/ref-a/a.png" "$out/o/a.png" || fail "first run's picture"
sleep 1.1 # a later modification time on coarse clocks
cp "$out/b.scn" "$out/s.scn"
runs 2
cmp "$out/ref-b/a.png" "$out/o/a.png" || fail "the edited scenario's picture"
grep -q "s.scn changed: running again" "$out/watch.err" || fail "no line for the scenario's change"
cp "$run" "$out/bin/twin-run.tmp"
mv "$out/bin/twin-run.tmp" "$out/bin/twin-run"
runs 3
grep -q "bin/twin-run changed: running again" "$out/watch.err" || fail "no line for the rebuild"
kill -TERM $pid
status=0
wait $pid || status=$?
[ "$status" -eq 143 ] || fail "status $status after SIGTERM"
tail -n 1 "$out/watch.err" | grep -q "^twin-run: --watch: ended by SIGTERM$" || fail "no end line"
echo "watch: three runs (start, scenario edited, runner rebuilt), pictures as without --watch"
