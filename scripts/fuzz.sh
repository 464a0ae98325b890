#!/usr/bin/env bash
# Builds the fuzz harnesses (fuzz/, clang + libFuzzer, into build/fuzz) and runs each on its checked-in
# corpus for a bounded time.
#
#   scripts/fuzz.sh [--time SECONDS] [--jobs N] [NAME...]
#
# NAME: scenario, touch_sampler, dirty_areas, text_layout, elf_image, gdb_packet, report_reader,
# text_formats (default: all, one after the other). Each runs for SECONDS (default 20) on fuzz/corpus/NAME plus the inputs it found before
# (build/fuzz/corpus/NAME; elf_image also starts from build/target/firmware.elf when it is built);
# --jobs N runs N fuzzers at a time. A crash or a failed invariant leaves its input in
# build/fuzz/artifacts/ and makes the exit status non-zero. Logs: build/fuzz/logs/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."

time_s=20
jobs=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_s="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option '$1'" >&2; exit 64 ;;
    *) names+=("$1"); shift ;;
  esac
done
all=(scenario touch_sampler dirty_areas text_layout elf_image gdb_packet report_reader text_formats)
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")
for n in "${names[@]}"; do
  [ -d "fuzz/corpus/$n" ] || { echo "fuzz.sh: no fuzzer '$n' (${all[*]})" >&2; exit 64; }
done

build=build/fuzz
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target $(printf 'fuzz_%s ' "${names[@]}")

mkdir -p "$build/logs" "$build/artifacts"
run_one() {
  local n="$1"
  mkdir -p "$build/corpus/$n"
  # The real image, without its debug sections (the reader never looks at them).
  if [ "$n" = elf_image ] && [ -f build/target/firmware.elf ] && [ ! -f "$build/corpus/$n/firmware.elf" ]; then
    arm-none-eabi-strip --strip-debug -o "$build/corpus/$n/firmware.elf" build/target/firmware.elf 2>/dev/null ||
      cp build/target/firmware.elf "$build/corpus/$n/firmware.elf"
  fi
  # The first folder takes new inputs; the checked-in corpus is only read.
  if "$build/fuzz_$n" "$build/corpus/$n" "fuzz/corpus/$n" -max_total_time="$time_s" -timeout=10 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$n-" \
       >"$build/logs/$n.log" 2>&1; then
    echo "fuzz $n: ok ($(grep -E '^stat::number_of_executed_units' "$build/logs/$n.log" | awk '{print $2}') runs in ${time_s} s)"
  else
    echo "fuzz $n: FAILED, see $build/logs/$n.log and $build/artifacts/" >&2
    grep -E 'ERROR|invariant failed|assertion failed|SUMMARY' "$build/logs/$n.log" | head -5 >&2 || true
    return 1
  fi
}

status=0
pids=()
for n in "${names[@]}"; do
  run_one "$n" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
