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
    cmake --workflow --preset "$preset"
    echo "=== $preset: passed in $((SECONDS - start)) s"
done
