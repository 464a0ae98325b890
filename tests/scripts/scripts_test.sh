#!/bin/sh
# scripts/setup.sh against a stand-in dpkg and apt (programs of the same names first on PATH that log
# their calls): nothing asked of apt when every package is there, exactly the missing ones installed
# otherwise, each set holding what its command needs and no more, the check remembered until dpkg's
# database changes. Then every script's --help: text on stdout, status 0, and no program called.
#   scripts_test.sh SOURCE_DIR OUT
set -eu
src=$1 out=$2
rm -rf "$out"
mkdir -p "$out/bin" "$out/stamps"
fail() { echo "FAIL: $*"; exit 1; }
log=$out/calls.log
: > "$log"
# dpkg-query: every package installed but those in $MISSING.
cat > "$out/bin/dpkg-query" <<'SH'
#!/bin/sh
echo "dpkg-query $*" >> "$CALLS"
for a in "$@"; do
  case $a in -*) continue ;; esac
  case " $MISSING " in *" $a "*) continue ;; esac
  echo "$a install ok installed"
done
SH
for p in apt-get sudo cmake ninja git chromium gdb-multiarch lcov clang xvfb-run; do
  printf '#!/bin/sh\necho "%s $*" >> "$CALLS"\n' "$p" > "$out/bin/$p"
done
chmod +x "$out/bin/"*
export CALLS="$log" PATH="$out/bin:$PATH" SETUP_STAMP_DIR="$out/stamps" SETUP_DPKG_STATUS="$out/dpkg-status"
: > "$out/dpkg-status"
setup=$src/scripts/setup.sh

# What each set holds: the demo neither a browser nor the cross toolchain; the image the toolchain.
"$setup" --for demo --list > "$out/demo.list"
for p in chromium gcc-arm-none-eabi libsdl2-dev xvfb gdb-multiarch clang; do
  ! grep -qx "$p" "$out/demo.list" || fail "the demo's set holds $p"
done
for p in cmake ninja-build g++ libpng-dev; do grep -qx "$p" "$out/demo.list" || fail "the demo's set lacks $p"; done
"$setup" --for image --list | grep -qx gcc-arm-none-eabi || fail "the image's set lacks the cross compiler"
"$setup" --for window --list | grep -qx libsdl2-dev || fail "the window's set lacks SDL"
"$setup" --for test --list > "$out/test.list"
for p in chromium gcc-arm-none-eabi libsdl2-dev xvfb xdotool gdb-multiarch lcov clang; do
  grep -qx "$p" "$out/test.list" || fail "the tests' set lacks $p"
done
[ ! -s "$log" ] || fail "--list called: $(cat "$log")"

# Everything there: one query, no apt, and the next time not even the query.
MISSING="" "$setup" --for test > "$out/present.out"
grep -q "^setup: all packages present (test)$" "$out/present.out" || fail "$(cat "$out/present.out")"
[ "$(grep -c '^dpkg-query' "$log")" -eq 1 ] || fail "not one query: $(cat "$log")"
! grep -q '^apt-get\|^sudo' "$log" || fail "apt called with everything there: $(cat "$log")"
: > "$log"
MISSING="" "$setup" --for test > /dev/null
[ ! -s "$log" ] || fail "asked again with nothing changed: $(cat "$log")"
# dpkg's database changed since: asked again.
sleep 1
touch "$out/dpkg-status"
MISSING="" "$setup" --for test > /dev/null
grep -q '^dpkg-query' "$log" || fail "not asked again after dpkg's database changed"

# Missing packages: exactly those installed, and only when the set needs them.
rm -f "$out/stamps/"*
: > "$log"
MISSING="libsdl2-dev chromium" "$setup" --for demo > /dev/null
! grep -q '^apt-get\|^sudo' "$log" || fail "the demo installed what it does not need: $(cat "$log")"
: > "$log"
MISSING="libsdl2-dev chromium" "$setup" --for window > /dev/null
install=$(grep 'apt-get.* install ' "$log" | sed 's/.*--no-install-recommends //')
[ "$install" = "libsdl2-dev" ] || fail "the window installed '$install': $(cat "$log")"
[ ! -e "$out/stamps/window.ok" ] || fail "a check remembered while packages were missing"
status=0
"$setup" --for nothing > /dev/null 2>&1 || status=$?
[ "$status" -eq 64 ] || fail "an unknown set: status $status"

# --help: every script, nothing called, nothing written.
: > "$log"
before=$(ls -a "$src")
for s in scripts/run.sh scripts/test.sh scripts/coverage.sh scripts/setup.sh scripts/soak.sh scripts/fuzz.sh \
         scripts/docs.sh bench/twin_speed.sh; do
  status=0
  "$src/$s" --help > "$out/help.out" 2> "$out/help.err" || status=$?
  [ "$status" -eq 0 ] || fail "$s --help: status $status"
  [ "$(wc -l < "$out/help.out")" -ge 3 ] || fail "$s --help: $(cat "$out/help.out")"
  [ ! -s "$out/help.err" ] || fail "$s --help wrote on stderr: $(cat "$out/help.err")"
  [ ! -s "$log" ] || fail "$s --help called: $(cat "$log")"
done
[ "$before" = "$(ls -a "$src")" ] || fail "--help left files in the source folder"
echo "setup and help: ok"
