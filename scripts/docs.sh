#!/usr/bin/env bash
# Writes the parts of the docs that runs produce, so that they cannot drift from what the programs do:
# in docs/image-twin.md, the gdb session on the image twin (gdb-multiarch driving twin-run --gdb on the
# demo) and the firmware's line-coverage figures (every scenario on the image twin with --coverage); in
# docs/firmware.md, the size table (the target build's firmware.size.txt).
# Each part sits between "<!-- docs.sh: NAME -->" and "<!-- docs.sh: end -->".
#
#   scripts/docs.sh [--check]
#
# --check changes nothing: it prints how each part differs from what the runs give now and exits with 1
# when one does (the test docs_current runs it). Builds nothing: it needs the runner
# (BUILD_DIR, default build/host) and the target image (TARGET_BUILD_DIR, default build/target) built,
# gdb-multiarch and lcov (scripts/setup.sh --for test). Exit status: 0 up to date (or written), 1 a part
# differs (--check), 64 bad argument, 69 a program or build is missing, 70 a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  --check) check=1 ;;
  '') ;;
  *) echo "docs.sh: unknown argument '$1' (see --help)" >&2; exit 64 ;;
esac

build=${BUILD_DIR:-build/host}
target=${TARGET_BUILD_DIR:-build/target}
run=$build/twin/runner/twin-run
elf=$target/firmware.elf
for need in "$run" "$elf"; do
  [ -f "$need" ] || { echo "docs.sh: $need is missing (build it first: scripts/test.sh builds both)" >&2; exit 69; }
done
for tool in gdb-multiarch lcov python3; do
  command -v "$tool" >/dev/null || { echo "docs.sh: $tool is missing (scripts/setup.sh --for test)" >&2; exit 69; }
done

root=$PWD
run=$(realpath "$run")
elf=$(realpath "$elf")
work=$(mktemp -d "${TMPDIR:-/tmp}/docs.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- The gdb session. The runner runs in a folder of its own so that its output folder reads out/demo.
mkdir -p "$work/session"
(cd "$work/session" && exec "$run" "$root/twin/scenarios/demo.scn" --image "$elf" --gdb 0 \
   --out out/demo > twin.out 2> twin.err) &
twin=$!
port=
for _ in $(seq 1 600); do
  port=$(sed -n 's/.*waiting for the debugger on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/session/twin.err" 2>/dev/null || true)
  [ -n "$port" ] && break
  kill -0 "$twin" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  kill "$twin" 2>/dev/null || true
  echo "docs.sh: the runner did not serve gdb:" >&2
  cat "$work/session/twin.err" >&2
  exit 70
fi
commands=(
  "monitor time"
  "break gui::Slider::handleDragEvent"
  "continue"
  "backtrace"
  "x/4xw 0x08000000"
  "delete"
  "watch -l this->currentValue"
  "continue"
  "delete"
  "stepi"
  "info registers pc xpsr msp"
  "monitor next-event"
  "monitor picture mid-drag"
  "continue"
)
{
  echo "set pagination off"
  echo "set confirm off"
  echo "set width 0"
  echo "echo (gdb) target remote 127.0.0.1:3333\\n"
  echo "target remote 127.0.0.1:$port"
  for c in "${commands[@]}"; do
    echo "echo (gdb) $c\\n"
    echo "$c"
  done
} > "$work/session.gdb"
status=0
timeout 600 gdb-multiarch -batch -nx -x "$work/session.gdb" "$elf" > "$work/gdb.out" 2>&1 || status=$?
twin_status=0
wait "$twin" || twin_status=$?
if [ "$status" -ne 0 ] || [ "$twin_status" -ne 0 ]; then
  echo "docs.sh: the gdb session failed (gdb status $status, runner status $twin_status):" >&2
  tail -n 20 "$work/gdb.out" "$work/session/twin.err" >&2
  exit 70
fi
python3 - "$work" "$port" > "$work/gdb-session.md" <<'PY'
import sys
work, port = sys.argv[1], sys.argv[2]
gdb = open(work + "/gdb.out").read().replace(port, "3333").rstrip("\n").split("\n")
twin = [l.replace(port, "3333") for l in open(work + "/session/twin.err").read().split("\n") if l.startswith("twin: ")]
waiting = [l for l in twin if "waiting for the debugger" in l]
ended = [l for l in twin if "the run ended" in l]
out = ["```",
       "$ build/host/twin/runner/twin-run twin/scenarios/demo.scn --image build/target/firmware.elf --gdb 3333 &"]
out += waiting
out += ["$ gdb-multiarch -q build/target/firmware.elf"]
for line in gdb:
    if line.startswith("[Inferior 1") and ended:
        out += ended
    out.append(line)
out.append("```")
print("\n".join(out))
PY

# ---- Line coverage: the demo alone, then every scenario together.
traces=()
for scenario in twin/scenarios/*.scn; do
  name=$(basename "${scenario%.*}")
  status=0
  "$run" "$scenario" --image "$elf" --out "$work/runs/$name" --coverage "$work/$name.info" \
    > "$work/$name.log" 2>&1 || status=$?
  # 2 and 3: pictures differ or checks found anomalies; the run itself went through.
  if [ "$status" -ne 0 ] && [ "$status" -ne 2 ] && [ "$status" -ne 3 ]; then
    echo "docs.sh: $scenario failed on the image twin (status $status):" >&2
    tail -n 5 "$work/$name.log" >&2
    exit 70
  fi
  traces+=(-a "$work/$name.info")
done
lcov -q "${traces[@]}" -o "$work/all.info"
for part in demo all; do
  lcov -q --extract "$work/$part.info" "$root/firmware/*" -o "$work/$part-firmware.info"
done
python3 - "$work" "$root" > "$work/coverage.md" <<'PY'
import sys
work, root = sys.argv[1], sys.argv[2] + "/firmware/"
def read(name):
    files, current = {}, None
    for line in open(f"{work}/{name}-firmware.info"):
        line = line.strip()
        if line.startswith("SF:"):
            current = line[3:].replace(root, "")
            files.setdefault(current, {})
        elif line.startswith("DA:"):
            n, hits = line[3:].split(",")[:2]
            files[current][n] = files[current].get(n, 0) + int(hits)
    return files
def figures(files):
    lines = sum(len(f) for f in files.values())
    hit = sum(1 for f in files.values() for h in f.values() if h > 0)
    return lines, hit
demo, every = read("demo"), read("all")
lines, hit = figures(demo)
all_lines, all_hit = figures(every)
unreached = sorted(f for f, d in every.items() if not any(h > 0 for h in d.values()))
print(f"Measured on the optimised image: the demo executes {100.0 * hit / lines:.1f} % of the firmware's lines "
      f"({hit} of {lines} lines with code in the image); all scenarios together {100.0 * all_hit / all_lines:.1f} % "
      f"({all_hit}). No scenario reaches a line of these files (under firmware/): " + ", ".join(unreached) + ".")
PY

# ---- The firmware's size per component, from the target build's report.
python3 - "$target/firmware.size.txt" > "$work/firmware-size.md" <<'PY'
import re, sys
rows, inside = [], False
for line in open(sys.argv[1]):
    if line.startswith("Per component"):
        inside = True
        continue
    if not inside or not line.strip() or line.strip().startswith("component "):
        continue
    m = re.match(r"\s+(.*?)\s+([\d,]+)\s+([\d,]+)\s+([\d,]+)$", line.rstrip())
    if m:
        rows.append(m.groups())
print("| Component | Code | Constant data (flash) | RAM data |")
print("|-----------|-----:|----------------------:|---------:|")
for name, code, const, ram in rows:
    if name == "total":
        print(f"| **total** | **{code}** (.text) | **{const}** | **{ram}** (.data + .bss) |")
    else:
        print(f"| {name} | {code} | {const} | {ram} |")
PY

# ---- Into the documents (or compared with them).
differs=0
for doc_parts in "docs/image-twin.md gdb-session coverage" "docs/firmware.md firmware-size"; do
# shellcheck disable=SC2086 # a document and its parts
python3 - "$work" "$check" $doc_parts <<'PY' || differs=1
import difflib, os, sys
work, check, doc, parts = sys.argv[1], sys.argv[2] == "1", sys.argv[3], sys.argv[4:]
text = open(doc).read()
new = text
for part in parts:
    begin, end = f"<!-- docs.sh: {part} -->\n", "<!-- docs.sh: end -->"
    i = new.find(begin)
    j = new.find(end, i + len(begin)) if i >= 0 else -1
    if i < 0 or j < 0:
        sys.exit(f"docs.sh: {doc} has no part '{part}' ({begin.strip()} ... {end})")
    new = new[:i + len(begin)] + open(f"{work}/{part}.md").read().rstrip("\n") + "\n" + new[j:]
if new == text:
    print(f"docs.sh: {doc} is up to date")
    sys.exit(0)
if check:
    sys.stdout.writelines(difflib.unified_diff(text.splitlines(True), new.splitlines(True), doc, doc + " (runs now)"))
    print(f"docs.sh: {doc} differs from what the runs give now: scripts/docs.sh writes it")
    sys.exit(1)
tmp = doc + ".part"
open(tmp, "w").write(new)
os.replace(tmp, doc)
print(f"docs.sh: {doc} written")
PY
done
exit $differs
