#!/usr/bin/env bash
# Runs one Qt Test program for CTest: run_qtest.sh <program> [arguments...]
# Qt Test exits 0 when a function was skipped, which CTest would show as "Passed". A run that
# passed but skipped something exits 77 instead (the tests' SKIP_RETURN_CODE); a failure keeps
# its own exit, so that a skip never hides it (CTest's SKIP_REGULAR_EXPRESSION would).
set -u
log="$(mktemp)" || exit 1
"$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
skipped="$(grep -c '^SKIP   : ' "$log")"
rm -f "$log"
if ((rc > 128)); then
    # Died of a signal: die of the same one, so that CTest names it (SegFault, abort...).
    trap - "$((rc - 128))" 2>/dev/null
    kill -s "$((rc - 128))" $$
fi
if ((rc == 0 && skipped > 0)); then
    echo "run_qtest: ${skipped} test function(s) skipped"
    exit 77
fi
# A failure that happened to exit 77 must not read as a skip.
((rc == 77)) && exit 1
exit "$rc"
