#!/usr/bin/env bash
# run_qtest.sh against stand-in programs: which runs CTest is told were skipped, and that a skip
# never hides a failure or a crash.
set -u
runner="$(dirname "$0")/run_qtest.sh"
failed=0
# case <name> <expected exit of the runner> <shell body of the stand-in program>
case_() {
    local name="$1" want="$2" body="$3" got
    "$runner" bash -c "$body" >/dev/null 2>&1
    got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $name: exit $got, expected $want"
        failed=1
    else
        echo "PASS: $name"
    fi
}
case_ "all passed"            0   'echo "PASS   : T::a()"; exit 0'
case_ "one skipped"           77  'echo "PASS   : T::a()"; echo "SKIP   : T::b() no display"; exit 0'
case_ "skip on stderr"        77  'echo "SKIP   : T::b() no display" >&2; exit 0'
case_ "skipped and failed"    1   'echo "SKIP   : T::b() no display"; echo "FAIL!  : T::c()"; exit 1'
case_ "failed with code 77"   1   'echo "PASS   : T::a()"; exit 77'
case_ "skip text mid-line"    0   'echo "QDEBUG : T::a() said SKIP   : nothing"; exit 0'
case_ "crashed after a skip"  139 'echo "SKIP   : T::b() no display"; kill -s SEGV $$'
case_ "aborted"               134 'kill -s ABRT $$'
exit $failed
