#!/bin/sh
# twin-window's --gdb port through the runner's number parser: each value out of 0..65535 (or not a plain
# whole number) gives one line naming the option and the range, status 64, before any display is opened;
# the limits themselves pass on to the next check (--gdb needs --image).
#   window_options_test.sh TWIN_WINDOW
set -u
window=$1
fail=0
check() { # VALUE EXPECTED-LINE
    err=$("$window" --gdb "$1" 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 64 ] || { echo "FAIL: --gdb '$1': status $status, expected 64"; fail=1; }
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || { echo "FAIL: --gdb '$1': not one line: $err"; fail=1; }
    [ "$err" = "$2" ] || { echo "FAIL: --gdb '$1': '$err', expected '$2'"; fail=1; }
}
for v in -1 65536 1e3 0x10 nan ' 5' 5x 18446744073709551616; do
    check "$v" "twin-window: --gdb: '$v' is not a whole number in 0..65535 (see twin-window --help)"
done
for v in 0 65535; do
    check "$v" "twin-window: --gdb needs --image"
done
exit $fail
