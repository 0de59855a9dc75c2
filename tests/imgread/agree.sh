#!/usr/bin/env bash
# The library and img_convert agree on every variant of the given files:
# each whole, each prefix, and each with one byte changed (to 0x00, 0xff, a
# tag's letter or a minus sign) at every offset. The library reads each from
# memory, through a callback, pushed a byte at a time, and as the file's
# bytes mapped through its colormap, which must agree; its PPM bytes,
# reports and status must be img_convert's.
#
#   agree.sh IMG_CONVERT IMGREAD_CONVERT SWEEP_FILES... -- WHOLE_FILES...
set -euo pipefail
convert=$1 library=$2
shift 2
sweep=() whole=()
while (($#)); do
    [[ $1 == -- ]] && { shift; whole=("$@"); break; }
    sweep+=("$1")
    shift
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
runs=0 failures=0

check() {
    local input=$1 what=$2 expected_status=0 status=0
    "$convert" <"$input" >"$scratch/expected.out" 2>"$scratch/expected.err" || expected_status=$?
    "$library" all img_convert <"$input" >"$scratch/got.out" 2>"$scratch/got.err" || status=$?
    runs=$((runs + 1))
    if [[ $status != "$expected_status" ]] || ! cmp -s "$scratch/expected.out" "$scratch/got.out" ||
        ! cmp -s "$scratch/expected.err" "$scratch/got.err"; then
        failures=$((failures + 1))
        echo "disagree: $what: status $status (img_convert $expected_status);" \
            "reports: $(cat "$scratch/got.err") | img_convert: $(cat "$scratch/expected.err")" >&2
    fi
}

for file in "${whole[@]}"; do
    check "$file" "$(basename "$file")"
done
for file in "${sweep[@]}"; do
    name=$(basename "$file")
    size=$(stat -c %s "$file")
    for ((cut = 0; cut <= size; ++cut)); do
        head -c "$cut" "$file" >"$scratch/variant"
        check "$scratch/variant" "$name cut at $cut"
    done
    for ((at = 0; at < size; ++at)); do
        for byte in '\x00' '\xff' 'P' '-'; do
            { head -c "$at" "$file"; printf "$byte"; tail -c +$((at + 2)) "$file"; } >"$scratch/variant"
            check "$scratch/variant" "$name with byte $at changed to $byte"
        done
    done
done
echo "$runs inputs, each read four ways; $failures where the library and img_convert disagree"
((failures == 0))
