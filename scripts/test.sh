#!/usr/bin/env bash
# Sets up, checks the layering, builds the host (unit tests, twin, tools, benchmarks) and the target
# firmware, runs every test, then each fuzz harness for a short time. Exit status is non-zero on any failure.
#
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  '') ;;
  *) echo "$(basename "$0"): unknown argument '$1' (see --help)" >&2; exit 64 ;;
esac

scripts/setup.sh --for test
# Includes run only downwards between the layers of scripts/layers.txt (also the ctest test "layers").
python3 scripts/check_layers.py
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset host
cmake --build --preset host -j "$jobs"

cmake --preset target
cmake --build --preset target -j "$jobs"

# ctest's own JUnit XML for CI beside the build.
ctest --preset host -j "$jobs" --output-junit "$PWD/build/host/ctest-junit.xml"

# The fuzz harnesses (clang, libFuzzer), 20 seconds each on their corpus.
scripts/fuzz.sh --time 20 --jobs "$jobs"
