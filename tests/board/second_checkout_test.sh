#!/usr/bin/env bash
# The same sources copied to another path (of another length) and built there for the target, without a
# compiler cache, give the same flashed bytes as the target build. Only the firmware is built: the asset
# tools are the target build's own.
#   second_checkout_test.sh SOURCE_DIR TARGET_BUILD_DIR WORK_DIR
# Exit status 77 (skipped) when the target build has no image yet.
set -euo pipefail

src=$1 reference=$2 work=$3

if [ ! -f "$reference/firmware.bin" ]; then
  echo "second_checkout_test: no $reference/firmware.bin (build the target first); skipped"
  exit 77
fi

rm -rf "$work"
copy=$work/a/checkout-at-another-path/repo
mkdir -p "$copy"

# The working tree's files as git sees them (tracked and new, not ignored), else everything but the
# build outputs.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
      if [ -f "$src/$f" ]; then printf '%s\0' "$f"; fi
    done |
    tar -C "$src" --null -T - -cf - | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$copy" -xf -
fi

tools=()
if [ -x "$reference/host-tools/bin/artwork" ]; then
  tools=(-DASSET_TOOLS_DIR="$reference/host-tools/bin")
fi

cd "$copy"
if ! env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER CCACHE_DISABLE=1 \
    cmake --preset target "${tools[@]}" >"$work/configure.log" 2>&1; then
  echo "second_checkout_test: configuring the copy failed, see $work/configure.log"
  exit 1
fi
if ! env CCACHE_DISABLE=1 cmake --build --preset target --target firmware.elf >"$work/build.log" 2>&1; then
  echo "second_checkout_test: building the copy failed, see $work/build.log"
  exit 1
fi

built=$copy/build/target/firmware.bin
if cmp -s "$reference/firmware.bin" "$built"; then
  echo "second_checkout_test: $(stat -c %s "$built") flashed bytes identical from $src and $copy"
  exit 0
fi

echo "second_checkout_test: the flashed bytes differ between $reference/firmware.bin and $built"
echo "  sizes: $(stat -c %s "$reference/firmware.bin") and $(stat -c %s "$built") bytes"
# cmp -l: 1-based offset, then the two bytes in octal; the image starts at 0x08000000.
cmp -l "$reference/firmware.bin" "$built" 2>/dev/null | head -5 |
  while read -r offset a b; do
    printf '  at 0x%08x: 0x%02x / 0x%02x\n' $((0x08000000 + offset - 1)) "$((8#$a))" "$((8#$b))"
  done || true
exit 1
