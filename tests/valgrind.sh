#!/usr/bin/env bash
# Runs img_convert under valgrind's memcheck over the bundled samples and the
# regression fixtures, as a file and on standard input. Fails on any memory
# error and on any definitely or indirectly lost block; a fatal exit may leave
# still-reachable memory, which is fine.
#
#   bash tests/valgrind.sh [BINARY]     (default: build/img_convert)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/img_convert}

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
for f in "$root"/examples/*.img "$root"/tests/regressions/*; do
    [[ -f $f ]] || continue
    for how in file stdin; do
        status=0
        if [[ $how == file ]]; then
            "${vg[@]}" "$binary" "$f" >/dev/null 2>"$log" || status=$?
        else
            "${vg[@]}" "$binary" <"$f" >/dev/null 2>"$log" || status=$?
        fi
        runs=$((runs + 1))
        # Anything but the program's own reports is valgrind speaking.
        if ((status > 1)) || grep -qv '^img_convert: ' "$log"; then
            echo "FAILED ($how, status $status): $f"
            cat "$log"
            failed=$((failed + 1))
        fi
    done
done
echo "valgrind.sh: $runs runs, $failed failed"
((failed == 0))
