#!/usr/bin/env bash
# Checks the reading library in an installed Unix tree: the shared library
# under its SONAME, the header, and a pkg-config file that a C program builds
# with; that program then reads the samples as the installed img_convert
# converts them.
#
#   library_tree.sh PREFIX SOURCE_DIR
set -euo pipefail
prefix=$1 source=$2

fail() {
    echo "library_tree: $*" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

pc=$(find "$prefix" -name imgread.pc)
[[ -n $pc ]] || fail "no imgread.pc"
libdir=$(dirname "$(dirname "$pc")")
[[ -f $prefix/include/imgread.h ]] || fail "no include/imgread.h"
[[ -L $libdir/libimgread.so.1 ]] || fail "no libimgread.so.1 in $libdir"
soname=$(objdump -p "$libdir/libimgread.so.1" | awk '$1 == "SONAME" {print $2}')
[[ $soname == libimgread.so.1 ]] || fail "the SONAME is '$soname'"

# A library built with the sanitizers needs their runtime loaded first: the
# program that links it is built with them too.
sanitizers=()
if [[ $(objdump -p "$libdir/libimgread.so.1") == *NEEDED*libasan* ]]; then
    sanitizers=(-fsanitize=address,undefined)
fi
export PKG_CONFIG_PATH=$(dirname "$pc")
cc -std=c11 -Wall -Wextra -Werror "${sanitizers[@]}" $(pkg-config --cflags imgread) \
    "$source/tests/imgread/imgread_convert.c" -o "$scratch/imgread_convert" \
    $(pkg-config --libs imgread) || fail "a C program does not build with pkg-config"
for img in "$source"/examples/*.img; do
    LD_LIBRARY_PATH=$libdir "$scratch/imgread_convert" memory img_convert <"$img" >"$scratch/lib.ppm" ||
        fail "the installed library fails on $img"
    "$prefix/bin/img_convert" "$img" | cmp -s - "$scratch/lib.ppm" ||
        fail "the installed library reads $img otherwise than img_convert"
done
