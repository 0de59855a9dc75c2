#!/usr/bin/env bash
# Fuzzes a program for SECONDS (default 60) with one AFL++ instance, on the
# sanitized binary reading a file, then copies every crash and hang found into
# the program's fixtures folder, where the test suite replays them.
#
#   bash fuzz/run.sh [SECONDS] [PROGRAM]
#
# PROGRAM is img_convert (the default: seeds from examples/ and fuzz/seeds/,
# the tokens of fuzz/img.dict, fixtures in tests/faults/regressions/img_convert/) or pnm_to_img
# (seeds from fuzz/pnm_seeds/, fuzz/pnm.dict, tests/faults/regressions/pnm_to_img/), or
# pnm_to_img_reduce: pnm_to_img reducing colours, with dither, as
# pnm_to_img --colors 5 --dither (five colours, so that most images with
# colour are reduced; its findings go to tests/faults/regressions/pnm_to_img/ as well,
# whose every fixture the suite replays with those options too).
# The campaign's state is left in fuzz/out/PROGRAM/ (git-ignored), so that
# campaigns of different programs can run at once (after their builds).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
program=${2:-img_convert}
out=fuzz/out/$program
case $program in
img_convert) seed_files=(examples/*.img fuzz/seeds/*) dict=fuzz/img.dict fixtures=tests/faults/regressions/img_convert suffix=img ;;
pnm_to_img) seed_files=(fuzz/pnm_seeds/*) dict=fuzz/pnm.dict fixtures=tests/faults/regressions/pnm_to_img suffix=pnm ;;
pnm_to_img_reduce) seed_files=(fuzz/pnm_seeds/*) dict=fuzz/pnm.dict fixtures=tests/faults/regressions/pnm_to_img suffix=pnm ;;
*) echo "usage: bash fuzz/run.sh [SECONDS] [img_convert|pnm_to_img|pnm_to_img_reduce]" >&2; exit 2 ;;
esac
options=()
if [[ $program == pnm_to_img_reduce ]]; then
    program=pnm_to_img
    options=(--colors 5 --dither)
fi

binary=$(bash fuzz/build.sh "$program")

# The seeds: small hand-made files (and for img_convert the bundled samples)
# and every input that once went wrong.
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
cp "${seed_files[@]}" "$seeds"/
if compgen -G "$fixtures/*" >/dev/null; then cp "$fixtures"/* "$seeds"/; fi

# Unattended: no screen, no CPU governor or core-pattern checks that need root
# or a terminal, no crash reporter to wait for. The sanitizers must abort so
# that AFL++ sees a crash, and run without symbolizing to stay fast; the leak
# check at exit costs some 50 ms a run and is left to tests/ombrix/valgrind.sh.
export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_NO_AFFINITY=1 AFL_SKIP_CRASHES=1 AFL_SHUFFLE_QUEUE=0
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
rm -rf "$out" && mkdir -p "$out"
status=0
afl-fuzz -i "$seeds" -o "$out/afl" -x "$dict" -m none -t 2000 -V "$seconds" \
    -- "$binary" "${options[@]}" @@ >"$out/afl.log" 2>&1 || status=$?
if ((status)) || [[ ! -f $out/afl/default/fuzzer_stats ]]; then
    tail -20 "$out/afl.log" >&2
    echo "fuzz/run.sh: afl-fuzz failed (status $status); see $out/afl.log" >&2
    exit 1
fi

# A finding keeps its content's hash as its name, so a second campaign that
# finds the same input does not add a copy.
found=0
mkdir -p "$fixtures"
for kind in crashes hangs; do
    for f in "$out"/afl/default/"$kind"/id:*; do
        [[ -f $f ]] || continue
        prefix=crash
        [[ $kind == hangs ]] && prefix=hang
        name="$fixtures/$prefix-$(sha1sum "$f" | cut -c1-16).$suffix"
        [[ -f $name ]] || { cp "$f" "$name"; echo "new: $name"; }
        found=$((found + 1))
    done
done

stats=$out/afl/default/fuzzer_stats
value() { awk -F' *: *' -v k="$1" '$1 == k { print $2 }' "$stats"; }
echo "fuzzed $program ${options[*]} $(value run_time) s: $(value execs_done) executions," \
    "$(value corpus_count) inputs in the corpus, $(value saved_crashes) crashes," \
    "$(value saved_hangs) hangs"
if ((found)); then
    echo "fuzz/run.sh: $found finding(s) copied to $fixtures/" >&2
    exit 1
fi
