#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks that the program and its
# manual page land where a Unix tool's do, and that the program runs from there.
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
[ -x "$prefix/bin/img_convert" ] || fail "no executable bin/img_convert"
[ -f "$prefix/share/man/man1/img_convert.1" ] || fail "no share/man/man1/img_convert.1"
cmp -s "$source/doc/img_convert.1" "$prefix/share/man/man1/img_convert.1" ||
    fail "the installed manual page differs from doc/img_convert.1"
"$prefix/bin/img_convert" "$source/examples/two_images.img" | cmp -s - <("$build/img_convert" "$source/examples/two_images.img") ||
    fail "the installed program converts differently from the built one"
if command -v man >/dev/null; then
    [ "$(MANPATH="$prefix/share/man" man -w img_convert)" = "$prefix/share/man/man1/img_convert.1" ] ||
        fail "man does not find the manual page under the prefix"
fi
