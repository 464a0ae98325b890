#!/bin/bash
# An output the runner cannot write, as on a full disk: one line naming the file and the cause, status
# 73, the rest of the run not waited for, and no file under a final name that is not complete (no
# temporary file left either).
#
#   output_full_test.sh TWIN_RUN DIR CASE METHOD
#
# CASE: picture, trace, report (which file fails), report-stream (report.json fails well into its records,
# after whole pieces of it reached the file) or page (report.json is complete, report.html fails). METHOD: full (the output folder is an 8 KB memory
# file system in a mount namespace of the run's own: writes beyond it fail with ENOSPC) or fsize (a file
# size limit, RLIMIT_FSIZE, with SIGXFSZ ignored: writes beyond it fail with EFBIG).
set -u
runner=$1 dir=$2 case=$3 method=$4
rm -rf "$dir"
mkdir -p "$dir/out"
out=$dir/out

case $case in
picture)
    printf 'at 900ms\npicture p\nwait 100ms\npicture q\nrun 20s\n' > "$dir/s.scn"
    file=p.png limit=8 ;;   # a picture of the screen is far above 8 KB, the console below
trace)
    printf 'trace PF7 PF8 PD7 PA3\nat 900ms\ndown 500 110\nmove 900 110 over 1s\nup\nrun 20s\n' > "$dir/s.scn"
    file=trace.vcd limit=8 ;;
report)
    printf 'at 900ms\ndown 500 110\nmove 900 110 over 1s\nup\nrun 1s\n' > "$dir/s.scn"
    file=report.json limit=8 ;;
report-stream) # about 850 KB of report.json, 4000 finger events
    printf 'at 900ms\ndown 500 110\nmove 900 110 over 5s steps 4000\nup\nrun 1s\n' > "$dir/s.scn"
    file=report.json limit=256 ;;
page) # report.json about 24 KB, report.html about 100 KB
    printf 'at 900ms\ndown 500 110\nmove 900 110 over 1s\nup\nrun 1s\n' > "$dir/s.scn"
    file=report.html limit=64 ;;
*) echo "unknown case $case"; exit 2 ;;
esac

case $method in
full)
    cause="No space left on device" ;;
fsize)
    cause="File too large" ;;
*) echo "unknown method $method"; exit 2 ;;
esac

start=$(date +%s%N)
# The timeout only guards against a hang; how long it took is printed, not judged. What the run left
# in the folder is listed before a namespace's file system goes away.
run='status=0; timeout 300 "$1" "$2/s.scn" --out "$3" > "$2/stdout" 2> "$2/stderr" || status=$?
     ls -A "$3" > "$2/left"; exit $status'
if [ "$method" = fsize ]; then
    ( trap '' XFSZ; ulimit -f "$limit"; exec bash -c "$run" run "$runner" "$dir" "$out" )   # 1024-byte blocks
else
    [ "$(id -u)" = 0 ] && ns=-m || ns=-rm
    unshare $ns bash -c 'mount -t tmpfs -o size='"$limit"'k twin-full "$3" || exit 99; '"$run" run "$runner" "$dir" "$out"
fi
status=$?
end=$(date +%s%N)
echo "case $case/$method: status $status in $(( (end - start) / 1000000 )) ms"
echo "stderr:"; cat "$dir/stderr"
echo "files left:"; cat "$dir/left"

fail=0
expected="twin-run: cannot write $out/$file: $cause"
[ "$status" -eq 73 ] || { echo "FAIL: status $status, expected 73"; fail=1; }
[ "$(wc -l < "$dir/stderr")" -eq 1 ] || { echo "FAIL: not exactly one line on stderr"; fail=1; }
[ "$(head -n 1 "$dir/stderr")" = "$expected" ] || { echo "FAIL: expected the line: $expected"; fail=1; }
! grep -qx "$file" "$dir/left" || { echo "FAIL: $file left under its final name"; fail=1; }
! grep -qx report.json "$dir/left" || { echo "FAIL: report.json written"; fail=1; }
! grep -q '\.part$' "$dir/left" || { echo "FAIL: temporary file left"; fail=1; }
[ ! -s "$dir/stdout" ] || { echo "FAIL: something on stdout"; cat "$dir/stdout"; fail=1; }
exit $fail
