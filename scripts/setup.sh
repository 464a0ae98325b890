#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: installs only what is missing.
# Runs apt-get as root (directly, or through sudo when not root).
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ gcc make pkg-config python3
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libfreetype-dev fonts-dejavu-core libcairo2-dev libpixman-1-dev
  libsdl2-dev libx11-dev xvfb xauth x11-utils xdotool
  nlohmann-json3-dev libcli11-dev chromium libunicorn-dev libdw-dev gdb-multiarch lcov valgrind
  clang libclang-rt-14-dev
  python3-pyelftools python3-junitparser util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
