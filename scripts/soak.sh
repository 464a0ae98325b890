#!/usr/bin/env bash
# The soak: random touch on the main screen (taps, drags on the slider, swipes, long presses outside the
# widgets, presses on the button) for an hour of simulated time by default, played twice by twin-run with
# checks at every display refresh (frames keep coming, no tearing, the slider's knob whole and in its
# track); the two runs' reports must be identical apart from the speed figures.
#
#   scripts/soak.sh [--minutes M] [--seed S] [--out DIR]
#
# DIR (default out/soak) receives soak.scn, run1/ and run2/ (each twin-run's results) and prints both
# runs' summaries. Exit status: 0 all checks passed and the reports are identical; non-zero otherwise.
# BUILD_DIR (default build/host) picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=60
seed=1
out=out/soak
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak.sh: unknown argument '$1' (see --help)" >&2; exit 64 ;;
  esac
done

scripts/setup.sh >/dev/null
build=${BUILD_DIR:-build/host}
cmake --preset host -B "$build" >/dev/null
cmake --build "$build" --target twin-run twin-soak -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

mkdir -p "$out"
"$build/twin/runner/twin-soak" "$out/soak.scn" --minutes "$minutes" --seed "$seed"
status=0
for run in run1 run2; do
  echo "soak: $run"
  "$build/twin/runner/twin-run" "$out/soak.scn" --out "$out/$run" --check --max-quiet 120 || status=1
done
[ $status -eq 0 ] || { echo "soak: a run failed or found anomalies" >&2; exit 1; }

# The reports without the speed figures (wall and processor time and the speeds derived from them).
speed='^  "(date|wall_seconds|simulated_seconds_per_wall_second|cpu_seconds|simulated_seconds_per_cpu_second)": '
nospeed() { grep -Ev "$speed" "$1"; }
if cmp -s <(nospeed "$out/run1/report.json") <(nospeed "$out/run2/report.json"); then
  echo "soak: the two reports are identical (speed figures aside)"
else
  echo "soak: the two reports differ:" >&2
  diff <(nospeed "$out/run1/report.json") <(nospeed "$out/run2/report.json") | head -20 >&2
  exit 1
fi
