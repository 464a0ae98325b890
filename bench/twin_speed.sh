#!/usr/bin/env bash
# Twin speed: how many simulated seconds the board twin runs per second of processor time (the
# load-independent figure) and per wall-clock second, for start-up, an idle screen and a dragging finger.
#
#   bench/twin_speed.sh [TWIN_RUN] [OUTPUT_FOLDER]
#   TWIN_RUN_ARGS="--image build/target/firmware.elf" bench/twin_speed.sh   (the image twin)
#   RUNS=5 bench/twin_speed.sh                                              (runs per measurement, 3)
#
# Three runs of twin-run: start-up alone (to 900 ms, when the screen is up), start-up then 10 s idle,
# start-up then 10 s of dragging the slider's knob end to end. Idle and dragging are the second and third
# run's figures less the first run's (processor and wall time of the start-up taken off). Each run's
# report.json carries its own whole-run figures (cpu_seconds, simulated_seconds_per_cpu_second, ...).
# Each of the three is run RUNS times and the run with the least processor time counts: on a shared or
# virtual machine the processor time of one run varies by half with the host's load, and the least is
# the one the twin's own work decides.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
run=${1:-$root/build/host/twin/runner/twin-run}
out=${2:-$root/out/twin-speed}
mkdir -p "$out"

cat > "$out/startup.scn" <<'SCN'
run 900ms
SCN
cat > "$out/idle.scn" <<'SCN'
at 900ms
run 10s
SCN
{
    echo "at 900ms"
    echo "down 242 111"
    for i in 1 2 3 4; do
        echo "move 863 111 over 1250ms"
        echo "move 242 111 over 1250ms"
    done
    echo "up"
} > "$out/drag.scn"

field() { grep -o "\"$2\": [0-9.]*" "$1" | head -1 | sed 's/.*: //'; }

runs=${RUNS:-3}
case $runs in '' | *[!0-9]* | 0) echo "twin_speed.sh: RUNS must be a whole number above 0, not '$runs'" >&2; exit 64 ;; esac
declare -A cpu wall sim
for name in startup idle drag; do
    for ((i = 0; i < runs; i++)); do
        # shellcheck disable=SC2086 # the extra arguments are words
        "$run" "$out/$name.scn" --out "$out/$name" ${TWIN_RUN_ARGS:-} > "$out/$name.log"
        c=$(field "$out/$name/report.json" cpu_seconds)
        if [ -z "${cpu[$name]:-}" ] || awk -v a="$c" -v b="${cpu[$name]}" 'BEGIN { exit !(a < b) }'; then
            cpu[$name]=$c
            wall[$name]=$(field "$out/$name/report.json" wall_seconds)
            sim[$name]=$(field "$out/$name/report.json" simulated_ms)
        fi
    done
done

report() { # name simulated_seconds cpu_seconds wall_seconds
    awk -v n="$1" -v s="$2" -v c="$3" -v w="$4" 'BEGIN {
        printf "%-9s %7.2f s simulated  %7.3f s processor  %7.3f s wall  %8.1f x per processor second  %7.1f x per wall second\n",
               n, s, c, w, (c > 0 ? s / c : 0), (w > 0 ? s / w : 0) }'
}
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a - b }'; }

echo "twin speed (simulated seconds per second of processor time and of wall-clock time; least of $runs runs each)"
report start-up "$(sub "${sim[startup]}" 0 | awk '{print $1 / 1000}')" "${cpu[startup]}" "${wall[startup]}"
for name in idle drag; do
    label=$([ "$name" = idle ] && echo idle || echo dragging)
    report "$label" "$(sub "${sim[$name]}" "${sim[startup]}" | awk '{print $1 / 1000}')" \
        "$(sub "${cpu[$name]}" "${cpu[startup]}")" "$(sub "${wall[$name]}" "${wall[startup]}")"
done
