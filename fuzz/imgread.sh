#!/usr/bin/env bash
# Fuzzes libimgread's interface in process for SECONDS (default 60): Clang's
# libFuzzer with AddressSanitizer and UBSan, in build-fuzz-imgread/, seeded
# with the img corpora. Every input that fails is copied into
# tests/faults/regressions/img_convert/, where the test suite replays it.
#
#   bash fuzz/imgread.sh [SECONDS]
#   bash fuzz/imgread.sh --build     (only builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz-imgread
if [[ ! -f $dir/CMakeCache.txt ]]; then
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMG_CONVERT_SANITIZE=ON -DIMG_CONVERT_LIBFUZZER=ON \
        -DIMG_CONVERT_TESTS=OFF -DIMG_CONVERT_BENCH=OFF >/dev/null
fi
nice -n 10 cmake --build "$dir" -j2 --target imgread_fuzz >/dev/null
[[ $seconds == --build ]] && exit 0

corpus=$dir/corpus
found=$dir/found
mkdir -p "$corpus" "$found"
seeds=(examples fuzz/seeds)
compgen -G "tests/faults/regressions/img_convert/*" >/dev/null && seeds+=(tests/faults/regressions/img_convert)
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
"$dir/imgread_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict=fuzz/img.dict -artifact_prefix="$found/" "$corpus" "${seeds[@]}" || status=$?
for input in "$found"/*; do
    [[ -f $input ]] || continue
    cp "$input" "tests/faults/regressions/img_convert/imgread-$(basename "$input").img"
    echo "kept: tests/faults/regressions/img_convert/imgread-$(basename "$input").img"
done
exit "$status"
