#!/usr/bin/env bash
# The benchmark: builds img_convert, pnm_to_img and the row micro-benchmark
# in build-bench/, makes the workloads, checks each program's output, then
# times it in a pipeline against the floor (cat of the same output) and
# against other converters, and prints the figures. It never fails on timing.
#
# Usage: bash bench/run.sh [--smoke] [--no-peers] [--pnm-only]
#   --smoke     tiny workloads, one run each: checks that it all still works
#   --no-peers  leave out the other converters (for a quick look)
#   --pnm-only  time pnm_to_img alone (its copying and its colour reduction)
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=
pnm_only=
pipeline_args=()
for arg in "$@"; do
    case "$arg" in
    --smoke) smoke=--smoke; pipeline_args+=(--smoke) ;;
    --no-peers) pipeline_args+=(--no-peers) ;;
    --pnm-only) pnm_only=1 ;;
    *) echo "usage: bash bench/run.sh [--smoke] [--no-peers] [--pnm-only]" >&2; exit 2 ;;
    esac
done

# Pillow is the distribution's, so the distribution's python runs it all.
python=/usr/bin/python3
[[ -x $python ]] || python=python3

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DIMG_CONVERT_WERROR=ON \
    -DIMG_CONVERT_TESTS=OFF -DIMG_CONVERT_BENCH=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

if [[ -z $pnm_only ]]; then
# The workloads are made once, and again when their generator changes.
work=$build/work${smoke:+-smoke}
if [[ ! -f $work/made || bench/make_workloads.py -nt $work/made ]]; then
    rm -rf "$work"
    "$python" bench/make_workloads.py "$work" $smoke
    touch "$work/made"
fi

"$python" bench/pipeline.py "$build/img_convert" "$work" "${pipeline_args[@]}"

echo
echo "### One row mapped and packed (Google Benchmark, CPU time)"
echo
if [[ -x $build/bench/row_bench ]]; then
    min_time=0.5
    [[ -n $smoke ]] && min_time=0.01
    "$build/bench/row_bench" --benchmark_min_time=$min_time --benchmark_format=json \
        >"$build/row_bench.json"
    "$python" bench/row_table.py "$build/row_bench.json"
else
    echo "not run: Google Benchmark (libbenchmark-dev) was not found when building"
fi
fi

echo
echo "## Many files into a folder: img_convert -d, PPM and PNG"
echo
if [[ -n $pnm_only ]]; then
    echo "not run: --pnm-only"
else
    "$python" bench/batch_bench.py "$build" "$build/batch-work${smoke:+-smoke}" $smoke
fi

echo
echo "## pnm_to_img"
echo
"$python" bench/pnm_bench.py "$build/pnm_to_img" "$build/pnm-work${smoke:+-smoke}" "${pipeline_args[@]}"

echo
echo "## pnm_to_img reducing photographs to 256 colours"
echo
"$python" bench/reduce_bench.py "$build/pnm_to_img" "$build/img_convert" \
    "$build/reduce-work${smoke:+-smoke}" "${pipeline_args[@]}"

echo
echo "## In the browser"
echo
# The WebAssembly build and its page, where the wasm preset has made them.
if [[ -n $pnm_only ]]; then
    echo "not run: --pnm-only"
elif [[ -f build-wasm/web/img.js ]] && command -v node >/dev/null; then
    node bench/web_bench.js "$build/work${smoke:+-smoke}" "$build" build-wasm/web $smoke
    echo
    node bench/web_make_bench.js build-wasm/web $smoke
else
    echo "not run: build the page first (cmake --workflow --preset wasm)"
fi

echo
echo "## On the desktop: loading through GdkPixbuf and Qt, beside BMP"
echo
if [[ -n $pnm_only ]]; then
    echo "not run: --pnm-only"
else
    "$python" bench/desktop_bench.py "$build" "$build/desktop-work${smoke:+-smoke}" $smoke
fi

echo
echo "## On the desktop: saving through GdkPixbuf and Qt, beside PNG"
echo
if [[ -n $pnm_only ]]; then
    echo "not run: --pnm-only"
else
    "$python" bench/desktop_save_bench.py "$build" "$build/desktop-save-work${smoke:+-smoke}" $smoke
fi

echo
echo "## Pillow: opening and saving img, beside PNG"
echo
if [[ -n $pnm_only ]]; then
    echo "not run: --pnm-only"
else
    "$python" bench/pillow_bench.py "$build" "$build/pillow-work${smoke:+-smoke}" $smoke
fi

echo
echo "## Many small files to PNG from Python, in processes and on a Dask cluster"
echo
if [[ -n $pnm_only ]]; then
    echo "not run: --pnm-only"
else
    "$python" bench/python_batch_bench.py "$build" "$build/python-batch-work${smoke:+-smoke}" $smoke
fi
