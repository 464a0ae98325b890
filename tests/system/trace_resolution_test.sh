#!/bin/sh
# trace.vcd at 1 ns and at 1 us: the coarser one is declared as such, names each bus line by its pin and
# by its function, and holds the same edges of every line (the bus's shortest phase is over a microsecond),
# counted here from both files.
#   trace_resolution_test.sh TWIN_RUN OUT
set -eu
run=$1 out=$2
rm -rf "$out"
mkdir -p "$out"
printf 'trace PF7 PF8 PD7 PA3\nat 900ms\ndown 242 111\nmove 500 111 over 200ms\nup\nrun 100ms\n' > "$out/t.scn"
"$run" "$out/t.scn" --out "$out/ns" > /dev/null
"$run" "$out/t.scn" --out "$out/us" --trace-resolution 1us > /dev/null
status=0
"$run" "$out/t.scn" --out "$out/bad" --trace-resolution 3us 2> "$out/bad.err" || status=$?
[ "$status" -eq 64 ] || { echo "FAIL: a resolution not offered: status $status"; exit 1; }
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def read(path):
    names, scale, edges, t = {}, None, {}, 0
    for line in open(path):
        line = line.strip()
        if line.startswith("$timescale"): scale = line.split()[1]
        elif line.startswith("$var"):
            _, _, _, code, name, _ = line.split(); names[code] = name; edges[name] = []
        elif line.startswith("#"): t = int(line[1:])
        elif line[:1] in "01" and line[1:] in names: edges[names[line[1:]]].append((t, line[0]))
    return scale, edges
sn, en = read(out + "/ns/trace.vcd")
su, eu = read(out + "/us/trace.vcd")
assert (sn, su) == ("1ns", "1us"), (sn, su)
for pin, alias in (("PF7", "SCL"), ("PF8", "SDA"), ("PD7", "INT"), ("PA3", "BL")):
    assert eu[alias] == eu[pin], alias
    assert [v for _, v in eu[pin]] == [v for _, v in en[pin]], pin  # the same edges, in order
    assert all(tu == tn // 1000 for (tu, _), (tn, _) in zip(eu[pin], en[pin])), pin
print("edges per line:", {p: len(en[p]) for p in ("PF7", "PF8", "PD7", "PA3")})
PY
