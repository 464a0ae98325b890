#!/bin/sh
# How twin-window ends, under a virtual X server of the test's own:
#   display-lost  the server stops under the running window: one line naming the display, status 69
#   TERM | INT    the running window gets the signal: it quits as on Q (status 0, "twin-window: quit")
# Every wait is bounded; whatever is still running at the end is killed.
#
#   window_lifecycle_test.sh TWIN_WINDOW OUT_DIR display-lost|TERM|INT
set -u
win=$1 out=$2 case=$3
rm -rf "$out" && mkdir -p "$out" || exit 1

xpid= wpid=
cleanup() {
    [ -n "$wpid" ] && kill -9 "$wpid" 2>/dev/null
    if [ -n "$xpid" ]; then
        # SIGTERM lets the server remove its lock and socket; SIGKILL if it has not ended 10 s later.
        kill -TERM "$xpid" 2>/dev/null
        within 10 ended "$xpid"
        kill -9 "$xpid" 2>/dev/null
    fi
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case): $*"
    [ -f "$out/stderr" ] && { echo "--- the window's stderr:"; cat "$out/stderr"; }
    exit 1
}

# A child that has ended but is not waited for yet still answers kill -0.
ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }

# Polls `$2...` every 0.1 s for at most $1 seconds of wall time.
within() {
    deadline=$(($(date +%s) + $1))
    shift
    while [ "$(date +%s)" -lt "$deadline" ]; do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The server picks a free display number itself and writes it once it listens.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$out/display" >"$out/xvfb.log" 2>&1 &
xpid=$!
within 20 test -s "$out/display" || fail "the X server did not start"
display=:$(cat "$out/display")
echo "X server on $display"

# The window, with its pid and, once it ends, its status in files (a child ended but not waited for
# still answers kill -0).
(
    DISPLAY=$display sh -c 'echo $$ >"$0"; exec "$@"' "$out/pid" "$win" --out "$out/pictures" \
        >"$out/stdout" 2>"$out/stderr"
    echo $? >"$out/status"
) &
within 10 test -s "$out/pid" || fail "the window did not start"
wpid=$(cat "$out/pid")
within 60 timeout 5 xwininfo -display "$display" -name "Board twin" >/dev/null 2>&1 ||
    fail "no window on $display"
echo "the window (pid $wpid) is up"
sleep 1 # the firmware running in it

start=$(date +%s%N)
case $case in
display-lost) kill -TERM "$xpid" ;;
TERM | INT) kill "-$case" "$wpid" ;;
*) fail "unknown case" ;;
esac
within 30 test -s "$out/status" || fail "the window still runs 30 s later"
wpid=
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
status=$(cat "$out/status")
lines=$(grep -c '^twin-window:' "$out/stderr")
echo "$case: status $status after ${elapsed_ms} ms; the window printed:"
cat "$out/stderr"

case $case in
display-lost)
    [ "$status" = 69 ] || fail "status $status, expected 69"
    [ "$lines" = 1 ] || fail "$lines lines of its own, expected one"
    grep -qx "twin-window: the display $display went away (.*)" "$out/stderr" || fail "no line naming the display"
    ;;
*)
    [ "$status" = 0 ] || fail "status $status, expected 0 as for Q"
    [ "$lines" = 1 ] || fail "$lines lines of its own, expected one"
    grep -qx "twin-window: quit" "$out/stderr" || fail "no quit line"
    ;;
esac
# Nothing half-written left behind.
[ -z "$(find "$out" -name '*.part' -print -quit)" ] || fail "a temporary file was left"
echo "PASS ($case)"
