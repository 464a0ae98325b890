#!/bin/bash
# An output the runner cannot write, as on a full disk: one line naming the file and the cause, status
# 73, the rest of the run not waited for, and no file under a final name that is not complete (no
# temporary file left either).
#
#   output_full_test.sh TWIN_RUN DIR CASE METHOD
#
# CASE: picture, trace or report (which file fails). METHOD: full (the file's temporary name is a
# link to /dev/full: every write fails with ENOSPC) or fsize (a file size limit, RLIMIT_FSIZE, with
# SIGXFSZ ignored: writes beyond it fail with EFBIG). Neither needs a mount or root.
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
*) echo "unknown case $case"; exit 2 ;;
esac

case $method in
full)
    ln -s /dev/full "$out/$file.part"
    cause="No space left on device" ;;
fsize)
    cause="File too large" ;;
*) echo "unknown method $method"; exit 2 ;;
esac

start=$(date +%s%N)
(
    if [ "$method" = fsize ]; then
        trap '' XFSZ
        ulimit -f "$limit"   # bash counts in 1024-byte blocks
    fi
    # The timeout only guards against a hang; how long it took is printed, not judged.
    exec timeout 300 "$runner" "$dir/s.scn" --out "$out" > "$dir/stdout" 2> "$dir/stderr"
)
status=$?
end=$(date +%s%N)
echo "case $case/$method: status $status in $(( (end - start) / 1000000 )) ms"
echo "stderr:"; cat "$dir/stderr"
echo "files left:"; ls -la "$out"

fail=0
expected="twin-run: cannot write $out/$file: $cause"
[ "$status" -eq 73 ] || { echo "FAIL: status $status, expected 73"; fail=1; }
[ "$(wc -l < "$dir/stderr")" -eq 1 ] || { echo "FAIL: not exactly one line on stderr"; fail=1; }
[ "$(head -n 1 "$dir/stderr")" = "$expected" ] || { echo "FAIL: expected the line: $expected"; fail=1; }
[ ! -e "$out/$file" ] && [ ! -L "$out/$file" ] || { echo "FAIL: $file left under its final name"; fail=1; }
[ ! -e "$out/report.json" ] || { echo "FAIL: report.json written"; fail=1; }
for part in "$out"/*.part; do
    [ -e "$part" ] || [ -L "$part" ] || continue
    echo "FAIL: temporary file left: $part"; fail=1
done
[ ! -s "$dir/stdout" ] || { echo "FAIL: something on stdout"; cat "$dir/stdout"; fail=1; }
exit $fail
