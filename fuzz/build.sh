#!/usr/bin/env bash
# Builds a program for fuzzing in build-fuzz/: AFL++ instrumentation with
# AddressSanitizer and UBSan, the same program users run. Prints the binary.
#
#   bash fuzz/build.sh [PROGRAM]     (img_convert, the default, or pnm_to_img)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-img_convert}
dir=build-fuzz

# LTO instrumentation sees more edges exactly; the others are fallbacks for
# machines without a matching LLVM linker.
if [[ ! -f $dir/CMakeCache.txt ]]; then
    probe=$(mktemp -d)
    trap 'rm -rf "$probe"' EXIT
    echo 'int main() { return 0; }' >"$probe/t.cpp"
    cxx=
    for candidate in afl-clang-lto++ afl-clang-fast++ afl-g++-fast; do
        if command -v "$candidate" >/dev/null &&
            AFL_QUIET=1 "$candidate" "$probe/t.cpp" -o "$probe/t" >/dev/null 2>&1; then
            cxx=$candidate
            break
        fi
    done
    [[ -n $cxx ]] || { echo "fuzz/build.sh: no AFL++ compiler wrapper works here" >&2; exit 1; }
    extra=()
    if [[ $cxx == afl-clang-lto++ ]]; then
        # Archives of LTO objects need an archiver that indexes bitcode.
        ar=$(command -v llvm-ar || ls /usr/bin/llvm-ar-* 2>/dev/null | sort -V | tail -1 || true)
        [[ -n $ar ]] && extra+=(-DCMAKE_AR="$ar")
        ranlib=$(command -v llvm-ranlib || ls /usr/bin/llvm-ranlib-* 2>/dev/null | sort -V | tail -1 || true)
        [[ -n $ranlib ]] && extra+=(-DCMAKE_RANLIB="$ranlib")
    fi
    AFL_QUIET=1 cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DIMG_CONVERT_SANITIZE=ON -DIMG_CONVERT_TESTS=OFF -DIMG_CONVERT_BENCH=OFF "${extra[@]}" >/dev/null
fi
AFL_QUIET=1 cmake --build "$dir" -j2 --target "$program" >/dev/null
echo "$PWD/$dir/$program"
