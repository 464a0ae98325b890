#!/usr/bin/env bash
# twin-compare's memory and time on two long runs: a finger moved in 990,000 steps (the most a scenario
# may hold), played twice by twin-run and compared. Prints each report's size and twin-compare's peak
# resident memory and time (GNU time's figures).
#
#   bench/compare_memory.sh [BUILD_DIR] [OUTPUT_FOLDER]     (defaults: build/host, out/bench-compare)
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
out=${2:-$root/out/bench-compare}
run=$build/twin/runner/twin-run
compare=$build/twin/runner/twin-compare
[ -x /usr/bin/time ] || { echo "compare_memory.sh: needs GNU time (/usr/bin/time, Debian's package time)" >&2; exit 69; }
for p in "$run" "$compare"; do
  [ -x "$p" ] || { echo "compare_memory.sh: $p is not built" >&2; exit 69; }
done
mkdir -p "$out"
# 99 moves of 10,000 steps each, end to end and back: 990,002 finger steps in 990 s simulated.
{
  printf 'at 900ms\ndown 500 110\n'
  for i in $(seq 0 98); do printf 'move %d 110 over 10s steps 10000\n' $(( i % 2 == 0 ? 900 : 500 )); done
  printf 'up\nrun 1s\n'
} > "$out/long.scn.new"
# Runs of an unchanged scenario are kept (each takes minutes).
cmp -s "$out/long.scn.new" "$out/long.scn" && rm "$out/long.scn.new" || mv "$out/long.scn.new" "$out/long.scn"
for r in a b; do
  [ -s "$out/$r/report.json" ] && [ "$out/$r/report.json" -nt "$out/long.scn" ] || "$run" "$out/long.scn" --out "$out/$r" > /dev/null
done
echo "reports: $(stat -c %s "$out/a/report.json") and $(stat -c %s "$out/b/report.json") bytes"
/usr/bin/time -f 'twin-compare: peak %M KB, %e s wall, %U s user' "$compare" "$out/a" "$out/b" --out "$out/compare"
