#!/usr/bin/env bash
# Makes the Debian package of a release build, and checks it without
# touching the machine's own packages: lintian finds no error in it, it
# holds exactly the files it should, its metadata and changelog carry the
# project's version, its programs are stripped, and once unpacked into a
# scratch root its programs convert the samples exactly and its manual pages
# render.
#
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3

fail() {
    echo "deb_test: $*" >&2
    exit 1
}
scratch=$(mktemp -d /tmp/img_convert_deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb)
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "img-convert_${version}_${arch}.deb" ]] ||
    fail "the package is named $(basename "$deb"), not img-convert_${version}_${arch}.deb"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Exactly these files, and nothing of the tests, the build or the sources.
expected="./usr/bin/img_convert
./usr/bin/pnm_to_img
./usr/share/doc/img-convert/changelog.gz
./usr/share/doc/img-convert/copyright
./usr/share/man/man1/img_convert.1.gz
./usr/share/man/man1/pnm_to_img.1.gz"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[[ $files == "$expected" ]] || fail "the package holds:
$files
instead of:
$expected"

[[ $(dpkg-deb -f "$deb" Package) == img-convert ]] || fail "wrong package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "dependencies not worked out: '$depends'"
echo "depends: $depends"

dpkg-deb -x "$deb" "$scratch/root"
for program in "$scratch"/root/usr/bin/*; do
    file -b "$program" | grep -q ', stripped' || fail "$program is not stripped"
done
changelog_version=$(zcat "$scratch/root/usr/share/doc/img-convert/changelog.gz" |
    dpkg-parsechangelog -l - -S Version)
[[ $changelog_version == "$version" ]] ||
    fail "the changelog's newest entry is $changelog_version, not $version"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    "$scratch/root/usr/share/doc/img-convert/copyright" || fail "the copyright file is not machine-readable"

bash "$source/tests/packages/check_tree.sh" "$scratch/root/usr" "$source"

if command -v lintian >/dev/null; then
    # Tags shown: errors, warnings and notes (I:). Status 1 means errors; any
    # other failure means lintian could not judge the package.
    status=0
    lintian --display-info "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
    echo "lintian (status $status):"
    grep -v 'running with root privileges' "$scratch/lintian.log" | sed 's/^/  /'
    ((status == 0)) || fail "lintian reports errors, or failed (status $status)"
    ! grep -q '^E: ' "$scratch/lintian.log" || fail "lintian reports errors"
else
    echo "lintian is not installed: the package was not linted" >&2
    exit 77
fi
