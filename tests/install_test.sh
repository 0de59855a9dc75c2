#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks that the programs and their
# manual pages land where a Unix tool's do, and that the programs run from there.
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 source=$3

prefix=$(mktemp -d /tmp/img_convert_install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "install: $*" >&2
    exit 1
}
for program in img_convert pnm_to_img; do
    [ -x "$prefix/bin/$program" ] || fail "no executable bin/$program"
    [ -f "$prefix/share/man/man1/$program.1" ] || fail "no share/man/man1/$program.1"
    cmp -s "$source/doc/$program.1" "$prefix/share/man/man1/$program.1" ||
        fail "the installed manual page differs from doc/$program.1"
    if command -v man >/dev/null; then
        [ "$(MANPATH="$prefix/share/man" man -w "$program")" = "$prefix/share/man/man1/$program.1" ] ||
            fail "man does not find the manual page of $program under the prefix"
    fi
done
"$prefix/bin/img_convert" "$source/examples/two_images.img" | cmp -s - <("$build/img_convert" "$source/examples/two_images.img") ||
    fail "the installed img_convert converts differently from the built one"
# The installed pair goes out and comes back.
"$build/img_convert" "$source/examples/rings.img" >"$prefix/rings.ppm"
"$prefix/bin/pnm_to_img" "$prefix/rings.ppm" | "$prefix/bin/img_convert" | cmp -s - "$prefix/rings.ppm" ||
    fail "the installed pnm_to_img does not give back what img_convert wrote"
