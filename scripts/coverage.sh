#!/usr/bin/env bash
# Which firmware lines the scenarios execute: plays every scenario in twin/scenarios on the image twin
# (the flashed firmware.elf, instruction by instruction) with --coverage, merges the runs with lcov and
# renders the firmware's part as HTML in out/coverage/ (index.html), with the merged tracefile as
# out/coverage/firmware.info. Prints the line coverage and the firmware files no scenario reaches.
#
#   scripts/coverage.sh
#
# BUILD_DIR (default build/host) and TARGET_BUILD_DIR (default build/target) pick other build folders.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  '') ;;
  *) echo "$(basename "$0"): unknown argument '$1' (see --help)" >&2; exit 64 ;;
esac

scripts/setup.sh --for coverage >/dev/null
build=${BUILD_DIR:-build/host}
target=${TARGET_BUILD_DIR:-build/target}
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset target -B "$target" >/dev/null
cmake --build "$target" -j "$jobs" >/dev/null
cmake --preset host -B "$build" >/dev/null
cmake --build "$build" --target twin-run -j "$jobs" >/dev/null

out=out/coverage
work=$(mktemp -d "${TMPDIR:-/tmp}/coverage.XXXXXX")
trap 'rm -rf "$work"' EXIT

traces=()
for scenario in twin/scenarios/*.scn; do
  name=$(basename "${scenario%.*}")
  status=0
  "$build/twin/runner/twin-run" "$scenario" --image "$target/firmware.elf" --out "$work/runs/$name" \
    --coverage "$work/$name.info" >"$work/$name.log" 2>&1 || status=$?
  # 2 and 3: pictures differ or checks found anomalies; the run itself went through.
  if [ "$status" -ne 0 ] && [ "$status" -ne 2 ] && [ "$status" -ne 3 ]; then
    echo "coverage: $scenario failed (status $status):" >&2
    tail -n 5 "$work/$name.log" >&2
    exit 1
  fi
  traces+=(-a "$work/$name.info")
done

lcov -q "${traces[@]}" -o "$work/all.info"
lcov -q --extract "$work/all.info" "$PWD/firmware/*" -o "$work/firmware.info"
genhtml -q --demangle-cpp --prefix "$PWD" --title "firmware line coverage (twin/scenarios on the image twin)" \
  -o "$work/html" "$work/firmware.info"
cp "$work/firmware.info" "$work/html/firmware.info"

# Replace the previous results only once the new ones are complete.
rm -rf "$out.old"
if [ -e "$out" ]; then mv "$out" "$out.old"; fi
mkdir -p "$(dirname "$out")"
mv "$work/html" "$out"
rm -rf "$out.old"

lcov --summary "$out/firmware.info" 2>&1 | sed -n 's/^ *lines\.*: */coverage: firmware lines: /p'
# A file is reached when some scenario's record of it has a line hit.
awk -v root="$PWD/" '/^SF:/ { file = substr($0, 4); sub(root, "", file); seen[file] = 1 }
  /^LH:/ { hit[file] += substr($0, 4) }
  END { for (f in seen) if (hit[f] == 0) print "coverage: not reached: " f }' "$out/firmware.info" | sort
echo "coverage: results in $out/index.html"
