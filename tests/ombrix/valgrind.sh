#!/usr/bin/env bash
# Runs img_convert under valgrind's memcheck over the bundled samples and the
# regression fixtures, and pnm_to_img over its fuzzing seeds and its own
# fixtures, each as a file and on standard input; then the library's own
# tests, whose rows grow the library's buffers in every form. Fails on any
# memory error and on any definitely or indirectly lost block; a fatal exit
# may leave still-reachable memory, which is fine.
#
#   bash tests/ombrix/valgrind.sh [IMG_CONVERT [PNM_TO_IMG [LIBRARY_TESTS]]]   (default: in build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
img_convert=${1:-$root/build/img_convert}
pnm_to_img=${2:-$root/build/pnm_to_img}
library_tests=${3:-$root/build/tests/ombrix/library_tests}

if ! command -v valgrind >/dev/null; then
    echo "valgrind.sh: valgrind is not installed; skipped"
    exit 0
fi

# A distinct status tells valgrind's verdict from the program's own exit 1.
vg=(valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect
    --errors-for-leak-kinds=definite,indirect)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
runs=0 failed=0

# One input, from a file and on standard input.
check() {
    local binary=$1 f=$2 name how status
    name=$(basename "$binary")
    for how in file stdin; do
        status=0
        if [[ $how == file ]]; then
            "${vg[@]}" "$binary" "$f" >/dev/null 2>"$log" || status=$?
        else
            "${vg[@]}" "$binary" <"$f" >/dev/null 2>"$log" || status=$?
        fi
        runs=$((runs + 1))
        # Anything but the program's own reports is valgrind speaking.
        if ((status > 1)) || grep -qv "^$name: " "$log"; then
            echo "FAILED ($name, $how, status $status): $f"
            cat "$log"
            failed=$((failed + 1))
        fi
    done
}

for f in "$root"/examples/*.img "$root"/tests/faults/regressions/img_convert/*; do
    if [[ -f $f ]]; then check "$img_convert" "$f"; fi
done
if [[ -x $pnm_to_img ]]; then
    for f in "$root"/fuzz/pnm_seeds/* "$root"/tests/faults/regressions/pnm_to_img/*; do
        if [[ -f $f ]]; then check "$pnm_to_img" "$f"; fi
    done
fi
# The library tests end some runs on purpose, in children of their own;
# valgrind follows them, and speaks only of its own findings.
if [[ -x $library_tests ]]; then
    status=0
    "${vg[@]}" "$library_tests" --gtest_brief=1 >"$log" 2>&1 || status=$?
    runs=$((runs + 1))
    if ((status != 0)); then
        echo "FAILED (library tests, status $status)"
        cat "$log"
        failed=$((failed + 1))
    fi
fi
echo "valgrind.sh: $runs runs, $failed failed"
((failed == 0))
