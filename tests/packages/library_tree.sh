#!/usr/bin/env bash
# Checks the reading and writing libraries in an installed Unix tree: each
# shared library under its SONAME, its header, its manual page, and a
# pkg-config file that a C program builds with; the reading program then
# reads the samples as the installed img_convert converts them, and the
# writing one writes their pixels as the installed pnm_to_img does. The
# example programs (examples/) build as another project would, with
# find_package and the libraries' CMake package files, and convert the
# samples both ways as the installed programs do. Where the Python package
# is installed, Debian's Python 3 reads and writes the samples through it.
#
#   library_tree.sh PREFIX SOURCE_DIR [INSTALLED_AS]
#
# INSTALLED_AS is the prefix the tree was made for (/usr/local by default;
# /usr for the Debian packages'): Debian's Python 3 must find the Python
# package where it would stand under it.
set -euo pipefail
prefix=$1 source=$2 installed_as=${3:-/usr/local}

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

pc=$(find "$prefix" -name imgwrite.pc)
[[ -n $pc ]] || fail "no imgwrite.pc"
[[ -f $prefix/include/imgwrite.h ]] || fail "no include/imgwrite.h"
[[ -L $libdir/libimgwrite.so.1 ]] || fail "no libimgwrite.so.1 in $libdir"
soname=$(objdump -p "$libdir/libimgwrite.so.1" | awk '$1 == "SONAME" {print $2}')
[[ $soname == libimgwrite.so.1 ]] || fail "libimgwrite's SONAME is '$soname'"
export PKG_CONFIG_PATH=$(dirname "$pc")
cc -std=c11 -Wall -Wextra -Werror "${sanitizers[@]}" $(pkg-config --cflags imgwrite) \
    "$source/tests/imgwrite/imgwrite_ppm.c" -o "$scratch/imgwrite_ppm" \
    $(pkg-config --libs imgwrite) || fail "a C program does not build with imgwrite's pkg-config"
for img in "$source"/examples/*.img; do
    "$prefix/bin/img_convert" "$img" >"$scratch/in.ppm"
    for colors in "" "16 dither" "256"; do
        status=0
        "$prefix/bin/pnm_to_img" ${colors:+--colors ${colors%% *}} \
            ${colors:+$([[ $colors == *dither ]] && echo --dither)} "$scratch/in.ppm" \
            >"$scratch/expected.img" 2>/dev/null || status=$?
        rm -f "$scratch/lib.img"
        LD_LIBRARY_PATH=$libdir "$scratch/imgwrite_ppm" "$scratch/lib.img" $colors <"$scratch/in.ppm" \
            2>/dev/null && lib_status=0 || lib_status=$?
        if ((status != 0)); then
            ((lib_status != 0)) && [[ ! -e $scratch/lib.img ]] ||
                fail "the installed libimgwrite writes $img ($colors) where pnm_to_img fails"
        else
            cmp -s "$scratch/expected.img" "$scratch/lib.img" ||
                fail "the installed libimgwrite writes $img (${colors:-all colours}) otherwise than pnm_to_img"
        fi
    done
done

# The manual pages, in section 3, where man finds them.
for library in imgread imgwrite; do
    page=$prefix/share/man/man3/$library.3.gz
    [[ -f $page ]] || fail "no manual page share/man/man3/$library.3.gz"
    if command -v groff >/dev/null; then
        warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff fails on $page"
        [[ -z $warnings ]] || fail "groff warns about $page: $warnings"
    fi
    if command -v man >/dev/null; then
        [[ "$(MANPATH="$prefix/share/man" man -w 3 "$library")" == "$page" ]] ||
            fail "man does not find $library(3) under $prefix"
    fi
done

# Another project's build: the examples, found through the CMake package
# files, built as a program is (and with the sanitizers, as the libraries
# were), and run from where they were built.
flags="${sanitizers[*]}"
cmake -S "$source/examples" -B "$scratch/examples" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$scratch/examples.log" 2>&1 &&
    cmake --build "$scratch/examples" >>"$scratch/examples.log" 2>&1 ||
    { cat "$scratch/examples.log" >&2; fail "the examples do not build with find_package"; }
for img in "$source"/examples/*.img; do
    "$prefix/bin/img_convert" "$img" >"$scratch/in.ppm"
    "$scratch/examples/img_to_ppm" <"$img" | cmp -s - "$scratch/in.ppm" ||
        fail "examples/img_to_ppm reads $img otherwise than img_convert"
    "$prefix/bin/pnm_to_img" --colors 256 "$scratch/in.ppm" >"$scratch/expected.img"
    rm -f "$scratch/example.img"
    "$scratch/examples/ppm_to_img" "$scratch/example.img" <"$scratch/in.ppm" ||
        fail "examples/ppm_to_img fails on $img"
    cmp -s "$scratch/expected.img" "$scratch/example.img" ||
        fail "examples/ppm_to_img writes $img otherwise than pnm_to_img --colors 256"
done

packages=("$prefix"/lib/python3*/dist-packages/img_convert)
if [[ -d ${packages[0]} ]]; then
    ((${#packages[@]} == 1)) || fail "the Python package is installed twice: ${packages[*]}"
    python=$(dirname "${packages[0]}")
    /usr/bin/python3 -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$installed_as${python#"$prefix"}" ||
        fail "the Python package is in ${python#"$prefix"}, where Debian's Python 3 does not look under $installed_as"
    # Python loads a library built with the sanitizers only with their
    # runtime loaded before it, which this check does not do.
    if ((${#sanitizers[@]})); then
        echo "library_tree: the libraries are built with the sanitizers: the Python package was not run" >&2
    elif /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
        PYTHONPATH=$python LD_LIBRARY_PATH=$libdir PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 \
            "$source/tests/packages/python_check.py" "$source/examples" "$prefix/bin/img_convert" ||
            fail "the installed Python package fails"
    else
        echo "library_tree: /usr/bin/python3 has no Pillow: the Python package was not run" >&2
    fi
fi
