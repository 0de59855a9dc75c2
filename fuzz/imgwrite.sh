#!/usr/bin/env bash
# Fuzzes libimgwrite's interface in process for SECONDS (default 60) in
# WORKERS processes at once (default 1), which share their corpus: random
# sequences of its calls, from inside its callbacks too, on paths in a
# scratch folder (see fuzz/imgwrite_fuzz.cpp). Clang's libFuzzer with
# AddressSanitizer and UBSan, in the libraries' fuzzing build
# (build-fuzz-imgread/, which fuzz/imgread.sh makes alike), seeded with
# fuzz/imgwrite_seeds/ and every input kept. Every input that fails is copied
# into tests/faults/regressions/imgwrite/, where the test suite replays it.
#
#   bash fuzz/imgwrite.sh [SECONDS [WORKERS]]
#   bash fuzz/imgwrite.sh --build     (only builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
dir=build-fuzz-imgread
if [[ ! -f $dir/CMakeCache.txt ]]; then
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMG_CONVERT_SANITIZE=ON -DIMG_CONVERT_LIBFUZZER=ON \
        -DIMG_CONVERT_TESTS=OFF -DIMG_CONVERT_BENCH=OFF >/dev/null
fi
nice -n 10 cmake --build "$dir" -j2 --target imgwrite_fuzz >/dev/null
[[ $seconds == --build ]] && exit 0

root=$PWD
work=$root/$dir/imgwrite-fuzz
fixtures=tests/faults/regressions/imgwrite
mkdir -p "$work/corpus" "$work/found"
rm -f "$work"/found/* "$work"/fuzz-*.log
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Each worker logs to fuzz-N.log in the folder it starts in.
status=0
(cd "$work" && "$root/$dir/imgwrite_fuzz" -jobs="$workers" -workers="$workers" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/found/" corpus "$root/fuzz/imgwrite_seeds" "$root/$fixtures" \
    >/dev/null 2>&1) || status=$?
# A finding keeps its kind and its content's hash as its name, so that a
# second campaign that finds the same input adds no copy.
found=0
for input in "$work"/found/*; do
    [[ -f $input ]] || continue
    found=$((found + 1))
    kind=$(basename "$input" | cut -d- -f1)
    name="$fixtures/$kind-$(sha1sum "$input" | cut -c1-16)"
    [[ -f $name ]] || { cp "$input" "$name"; echo "kept: $name"; }
done
stat() { cat "$work"/fuzz-*.log | awk -v k="stat::$1:" '$1 == k { n += $2 } END { print n + 0 }'; }
echo "fuzzed libimgwrite ${seconds} s in $workers process(es): $(stat number_of_executed_units)" \
    "executions, $(ls "$work/corpus" | wc -l) inputs in the corpus, $found finding(s)"
if ((status || found)); then
    for log in "$work"/fuzz-*.log; do tail -40 "$log" >&2; done
    echo "fuzz/imgwrite.sh: libFuzzer failed (status $status); see $work/fuzz-*.log" >&2
    exit 1
fi
