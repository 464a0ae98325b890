#!/usr/bin/env bash
# The main job: sets up, builds the board twin's runner and plays a scenario on the firmware
# (default: the demo, dragging the slider from end to end and tapping the button). The console log,
# pictures, pin trace and report land in the output folder (default: out/<scenario name>/).
#
#   scripts/run.sh [--image] [--window] [--watch] [SCENARIO [OUTPUT_FOLDER]]
#
#   --image   run the flashed image (build/target/firmware.elf) on the emulated core instead of the
#             firmware compiled for the host; builds the target firmware too
#   --window  open the interactive window instead (playing SCENARIO when one is given)
#   --watch   after the run, wait for an edit under firmware/, assets/, twin/ or tools/ (or to the
#             scenario), rebuild and play again, until Ctrl-C; with --window the window restarts itself
#             in its place on each new build
#   -h, --help  this text, and nothing else
#
# The build is configured once (again only when the presets change; CMake itself re-runs when a
# CMakeLists.txt does) and only the runner (or the window) is built. BUILD_DIR (default build/host, the
# host preset's folder) and TARGET_BUILD_DIR (default build/target) pick other build folders.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }

image=0 window=0 watch=0
args=()
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --image) image=1 ;;
    --window) window=1 ;;
    --watch) watch=1 ;;
    --) shift; args+=("$@"); break ;;
    -*) echo "run.sh: unknown option '$1' (see --help)" >&2; exit 64 ;;
    *) args+=("$1") ;;
  esac
  shift
done
if [ ${#args[@]} -gt 2 ]; then
  echo "run.sh: at most a scenario and an output folder (see --help)" >&2
  exit 64
fi

scenario=${args[0]:-}
[ -n "$scenario" ] || [ "$window" -eq 1 ] || scenario=twin/scenarios/demo.scn
if [ -n "$scenario" ] && [ ! -f "$scenario" ]; then
  echo "run.sh: no scenario '$scenario'" >&2
  exit 66
fi
out=${args[1]:-}
if [ -z "$out" ] && [ -n "$scenario" ] && [ "$window" -eq 0 ]; then
  name=$(basename "${scenario%.*}")
  out=out/$name
fi

set_name=demo
[ "$window" -eq 1 ] && set_name=window
[ "$image" -eq 1 ] && set_name=image
scripts/setup.sh --for "$set_name" >/dev/null

build=${BUILD_DIR:-build/host}
target_build=${TARGET_BUILD_DIR:-build/target}
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Configures BUILD with PRESET unless it is configured already from the same presets. The host build
# goes through the compiler cache; the target's does not: its debug information names source paths
# (the stack report checks them), and a cache shared by other checkouts can hand back theirs.
configure() {
  local preset=$1 dir=$2 stamp=$2/.run-configured
  local signature
  local with=()
  [ "$preset" = host ] && with=("${launcher[@]}")
  signature="$preset $(cksum < CMakePresets.json) ${with[*]}"
  if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$signature" ]; then
    return 0
  fi
  echo "run.sh: configuring $dir" >&2
  cmake --preset "$preset" -B "$dir" "${with[@]}" >/dev/null
  echo "$signature" > "$stamp"
}

program=twin-run
[ "$window" -eq 1 ] && program=twin-window

# Builds what the run needs. A build that exists is brought up to date quietly (compiler messages
# still show); a first one shows its progress.
build_in() {
  local dir=$1
  shift
  if [ -f "$dir/.run-built" ]; then
    cmake --build "$dir" "$@" -j "$jobs" -- --quiet
  else
    cmake --build "$dir" "$@" -j "$jobs"
    touch "$dir/.run-built"
  fi
}

build_all() {
  configure host "$build"
  build_in "$build" --target "$program"
  if [ "$image" -eq 1 ]; then
    configure target "$target_build"
    build_in "$target_build"
  fi
}

run_args=()
[ -n "$scenario" ] && [ "$window" -eq 0 ] && run_args+=("$scenario")
[ -n "$scenario" ] && [ "$window" -eq 1 ] && run_args+=(--play "$scenario")
[ -n "$out" ] && run_args+=(--out "$out")
[ "$image" -eq 1 ] && run_args+=(--image "$target_build/firmware.elf")

build_all
if [ "$watch" -eq 0 ]; then
  exec "$build/twin/runner/$program" "${run_args[@]}"
fi

# Watching: the sources the runner is built from, and the scenario.
watched=(firmware assets twin tools cmake CMakeLists.txt)
[ -n "$scenario" ] && watched+=("$scenario")
stamp=$(mktemp "${TMPDIR:-/tmp}/run-watch.XXXXXX")
window_pid=
cleanup() {
  rm -f "$stamp"
  if [ -n "$window_pid" ]; then kill "$window_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

play() {
  if [ "$window" -eq 1 ]; then
    # The window watches its own executable: it restarts itself in its place when a build replaces it.
    if [ -z "$window_pid" ]; then
      "$build/twin/runner/$program" --watch "${run_args[@]}" &
      window_pid=$!
    fi
  else
    "$build/twin/runner/$program" "${run_args[@]}" || echo "run.sh: the run ended with status $?" >&2
  fi
}

play
while true; do
  echo "run.sh: watching ${watched[*]} (Ctrl-C ends)" >&2
  touch "$stamp"
  until [ -n "$(find "${watched[@]}" -newer "$stamp" -type f ! -name '.*' ! -name '*~' -print -quit 2>/dev/null)" ]; do
    if [ -n "$window_pid" ] && ! kill -0 "$window_pid" 2>/dev/null; then
      wait "$window_pid" || true
      exit 0
    fi
    sleep 0.5
  done
  touch "$stamp"
  if build_all; then
    [ "$window" -eq 1 ] || play
  else
    echo "run.sh: the build failed; waiting for the next edit" >&2
  fi
done
