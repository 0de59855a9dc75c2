#!/usr/bin/env bash
# Builds and runs every test on every target: the release build, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, Clang with
# libc++, Windows (MinGW-w64, under wine), and Linux on aarch64 and on
# big-endian s390x (under qemu-user), and WebAssembly with its page (under
# Node and headless Chromium; after default, whose programs it compares with).
# The slow tier runs in the GCC builds here (default, sanitize) and on s390x;
# Clang, Windows and aarch64 run the quick tier, and Windows its zip too
# (see tests/README.md).
#
#   bash tests/all.sh [PRESET...]     (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

source tests/ccache.sh

presets=(default sanitize clang mingw aarch64 s390x wasm)
(($#)) && presets=("$@")
for preset in "${presets[@]}"; do
    echo "=== $preset"
    if [[ $preset == wasm && ! -x build/img_convert ]]; then
        # The page's tests compare with the native programs.
        cmake --preset default >/dev/null
        cmake --build --preset default --target img_convert pnm_to_img >/dev/null
    fi
    start=$SECONDS
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    cmake --workflow --preset "$preset" 2>&1 | tee "$log"
    # Under wine a test that fails is run once more (see tests/README.md):
    # one that passed only then is named here, its first output above.
    again=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)' "$log" |
        sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*/\1/' || true)
    rm -f "$log"
    if [[ -n $again ]]; then
        echo "=== $preset: these failed once and passed when run again:"
        printf '    %s\n' $again
    fi
    echo "=== $preset: passed in $((SECONDS - start)) s"
done
