#!/usr/bin/env bash
# The main job: sets up, builds the board twin's runner and plays a scenario on the firmware
# (default: the demo, dragging the slider from end to end and tapping the button). The console log,
# pictures, pin trace and report land in the output folder (default: out/<scenario name>/).
#
#   scripts/run.sh [SCENARIO [OUTPUT_FOLDER]]
#
# BUILD_DIR (default build/host, the host preset's folder) picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scenario=${1:-twin/scenarios/demo.scn}
name=$(basename "${scenario%.*}")
out=${2:-out/$name}

scripts/setup.sh
build=${BUILD_DIR:-build/host}
cmake --preset host -B "$build" >/dev/null
cmake --build "$build" --target twin-run -j "$(nproc 2>/dev/null || echo 2)"

"$build/twin/runner/twin-run" "$scenario" --out "$out"
