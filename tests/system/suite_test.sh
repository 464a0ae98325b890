#!/usr/bin/env bash
# A suite played whole with -j 2, split in two shards by --shard, by Bazel's variables and by GoogleTest's:
# the same verdict for every scenario whatever the split, one JUnit file per play that a JUnit library
# reads, a page linking each run's report. The suite: the checked-in one, the soak's first minute, a
# scenario that fails an expectation and one that cannot be played.
#
#   suite_test.sh TWIN_RUN TWIN_SOAK SUITE_DIR OUT_DIR
set -euo pipefail
run=$1 soak=$2 suite=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
src=$out/suite
cp -r "$suite" "$src"
cp "$suite/../demo.scn" "$out/demo.scn" # the suite's demo includes it from the folder above
"$soak" "$src/soak-minute.scn" --minutes 1 --seed 7 > /dev/null
printf 'at 900ms\nexpect knob 7\nrun 100ms\n' > "$src/wrong-knob.scn"
printf 'at 900ms\ndown 10\n' > "$src/broken.scn"
fail() { echo "suite_test: $*" >&2; exit 1; }

status=0
"$run" "$src" -j 2 --out "$out/whole" > "$out/whole.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "whole suite: exit $status, expected 1 (a scenario could not run)"
grep -q 'could not run' "$out/whole.txt" || fail "no summary line"
for s in 0 1; do
  "$run" "$src" --shard $s/2 --out "$out/shard$s" > "$out/shard$s.txt" 2>&1 || true
  TEST_TOTAL_SHARDS=2 TEST_SHARD_INDEX=$s TEST_SHARD_STATUS_FILE="$out/bazel-status" \
    "$run" "$src" --out "$out/bazel$s" > "$out/bazel$s.txt" 2>&1 || true
done
# GoogleTest's variables: one shard of three is enough to see they choose the same scenarios.
GTEST_TOTAL_SHARDS=3 GTEST_SHARD_INDEX=2 "$run" "$src" --out "$out/gtest2" > "$out/gtest2.txt" 2>&1 || true
[ -f "$out/bazel-status" ] || fail "TEST_SHARD_STATUS_FILE not touched"
# A malformed shard is refused with one line.
if "$run" "$src" --shard 2/2 > "$out/bad.txt" 2>&1; then fail "--shard 2/2 accepted"; fi
[ "$(wc -l < "$out/bad.txt")" = 1 ] || fail "--shard 2/2: $(cat "$out/bad.txt")"

# Debian's junitparser (the system's python, not a user's own).
/usr/bin/python3 - "$out" <<'PY'
import os, sys
from junitparser import JUnitXml, Error, Failure
out = sys.argv[1]

def verdicts(*folders):
    v = {}
    for f in folders:
        for suite in JUnitXml.fromfile(os.path.join(out, f, "junit.xml")):
            name = os.path.basename(suite.name)
            assert name not in v, f"{name} twice"
            cases = []
            for case in suite:
                kinds = sorted(type(r).__name__ for r in case.result)
                cases.append((case.name, tuple(kinds)))
            v[name] = (suite.tests, suite.failures, suite.errors, tuple(cases))
    return v

whole = verdicts("whole")
expected = {"demo.scn", "main-screen.scn", "two-fingers.scn", "soak-minute.scn", "wrong-knob.scn", "broken.scn"}
assert set(whole) == expected, sorted(whole)
for split in (("shard0", "shard1"), ("bazel0", "bazel1")):
    assert verdicts(*split) == whole, split
# Scenario k (in path order) is in shard k mod 3.
order = sorted(whole)
assert verdicts("gtest2") == {k: whole[k] for k in order[2::3]}, sorted(verdicts("gtest2"))
# Each kind of verdict: passed ones, a failed expectation naming its line, a scenario that could not run.
for ok in ("demo.scn", "main-screen.scn", "two-fingers.scn", "soak-minute.scn"):
    assert whole[ok][1] == 0 and whole[ok][2] == 0, (ok, whole[ok])
assert whole["demo.scn"][3] == (("ran to the end", ()),), whole["demo.scn"]
assert whole["wrong-knob.scn"][1] == 1, whole["wrong-knob.scn"]
assert whole["broken.scn"][2] == 1, whole["broken.scn"]
xml = JUnitXml.fromfile(os.path.join(out, "whole", "junit.xml"))
for suite in xml:
    for case in suite:
        for r in case.result:
            if isinstance(r, Failure):
                assert "wrong-knob.scn:2: the knob shows 0" in r.message, r.message
            if isinstance(r, Error):
                assert "broken.scn:2: 'down' takes X and Y" in r.message, r.message
page = open(os.path.join(out, "whole", "index.html")).read()
for name in ("demo", "main-screen", "two-fingers", "soak-minute", "wrong-knob"):
    assert f'href="{name}/report.html"' in page, name
    assert os.path.exists(os.path.join(out, "whole", name, "report.html")), name
assert "Suite failed: 4 passed, 1 failed, 1 could not run" in page
PY
echo "suite_test: ok"
