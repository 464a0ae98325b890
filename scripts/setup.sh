#!/usr/bin/env bash
# Installs the Debian packages a command needs, and only those: nothing when they are all there (one
# dpkg query, no apt call). Runs apt-get as root (directly, or through sudo when not root).
#
#   scripts/setup.sh [--for demo|window|image|test|coverage|fuzz|all] [--list]
#
#   demo      build the runner and play a scenario on the native twin (scripts/run.sh)
#   window    the demo's packages and the interactive window (SDL, X)
#   image     the demo's packages and the firmware for the board (cross toolchain) for --image
#   coverage  image, and lcov for scripts/coverage.sh
#   test      everything scripts/test.sh builds and runs (the default, also "all")
#   fuzz      clang and its fuzzer runtime (scripts/fuzz.sh)
#
# --list prints the packages of the set, one a line, and changes nothing. The check is remembered in
# build/setup/SET.ok (SETUP_STAMP_DIR) until dpkg's database (SETUP_DPKG_STATUS) changes.
set -euo pipefail

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }

set_name=test
list=0
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --for) [ $# -ge 2 ] || { echo "setup: --for needs a set (demo, window, image, coverage, test, fuzz, all)" >&2; exit 64; }
           set_name=$2; shift ;;
    --for=*) set_name=${1#--for=} ;;
    --list) list=1 ;;
    *) echo "setup: unknown argument '$1' (see --help)" >&2; exit 64 ;;
  esac
  shift
done

# What configuring the host build needs (its find_package(... REQUIRED) calls), the runner and the image
# twin (twin-run is built with --image when Unicorn and libdw are there).
BASE=(cmake ninja-build g++ gcc make pkg-config python3 ccache lld
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      libpng-dev libfreetype-dev fonts-dejavu-core libcairo2-dev libpixman-1-dev
      nlohmann-json3-dev libcli11-dev libunicorn-dev libdw-dev util-linux)
WINDOW=(libsdl2-dev libx11-dev)
CROSS=(gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
       python3-pyelftools)
FUZZ=(clang libclang-rt-14-dev)
# The tests' own tools: a headless X server and input, the report page in a browser, the debugger,
# coverage and memory checks.
TEST_TOOLS=(xvfb xauth x11-utils xdotool chromium gdb-multiarch lcov valgrind python3-junitparser)

case $set_name in
  demo) PACKAGES=("${BASE[@]}") ;;
  window) PACKAGES=("${BASE[@]}" "${WINDOW[@]}") ;;
  image) PACKAGES=("${BASE[@]}" "${CROSS[@]}") ;;
  coverage) PACKAGES=("${BASE[@]}" "${CROSS[@]}" lcov) ;;
  fuzz) PACKAGES=("${FUZZ[@]}") ;;
  test|all) PACKAGES=("${BASE[@]}" "${WINDOW[@]}" "${CROSS[@]}" "${FUZZ[@]}" "${TEST_TOOLS[@]}") ;;
  *) echo "setup: unknown set '$set_name' (demo, window, image, coverage, test, fuzz, all)" >&2; exit 64 ;;
esac

if [ "$list" -eq 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

# Checked before with the same list and dpkg's database unchanged since: nothing to ask.
root=$(cd "$(dirname "$0")/.." && pwd)
stamp=${SETUP_STAMP_DIR:-$root/build/setup}/$set_name.ok
status_db=${SETUP_DPKG_STATUS:-/var/lib/dpkg/status}
if [ -f "$stamp" ] && [ "$stamp" -nt "$status_db" ] && [ "$(< "$stamp")" = "${PACKAGES[*]}" ]; then
  echo "setup: all packages present ($set_name)"
  exit 0
fi

# One query for all of them: a package is there when dpkg says "install ok installed".
missing=()
declare -A present=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && present[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
for p in "${PACKAGES[@]}"; do
  [ -n "${present[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present ($set_name)"
  # Remembered for the next time (a stamp that cannot be written only costs the query again).
  { mkdir -p "$(dirname "$stamp")" && echo "${PACKAGES[*]}" > "$stamp.$$" && mv "$stamp.$$" "$stamp"; } 2>/dev/null || true
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
