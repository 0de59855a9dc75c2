#!/usr/bin/env bash
# Makes the source archive and proves it is whole: it holds exactly the
# files of the repository, each with the same bytes and mode as in this
# checkout, and, unpacked in a fresh folder, the README's first command
# builds it and converts the sample right. The test suite is not run again
# there: it is the suite of this checkout, file for file, which has run here.
#
#   bash tests/packages/source_test.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
build=${1:-build}

fail() {
    echo "source_test: $*" >&2
    exit 1
}
[[ -f $build/CPackSourceConfig.cmake ]] || cmake --preset default >/dev/null
scratch=$(mktemp -d /tmp/img_convert_source.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackSourceConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
archive=$(ls "$scratch"/out/*.tar.gz)
folder=$(basename "$archive" .tar.gz)
echo "archive: $(basename "$archive"), $(stat -c %s "$archive") bytes"

# Exactly what git keeps, when this is a git checkout.
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    held=$(tar -tzf "$archive" | grep -v '/$' | sed "s|^$folder/||" | sort)
    kept=$(git -C "$source" ls-files | sort)
    [[ $held == "$kept" ]] || fail "the archive and the repository differ:
$(diff <(echo "$kept") <(echo "$held") | grep '^[<>]' | head -20)"
fi

tar -xzf "$archive" -C "$scratch"
# The same bytes, and the same executable bits, as the files here.
files=$(cd "$scratch/$folder" && find . -type f | sed 's|^\./||' | sort)
manifest() {
    cd "$1"
    printf '%s\n' "$files" | tr '\n' '\0' | xargs -0 sha256sum --
    printf '%s\n' "$files" | tr '\n' '\0' | xargs -0 stat -c '%A %n' | cut -c4,11-
}
[[ $(manifest "$source") == "$(manifest "$scratch/$folder")" ]] || fail "files differ from the repository's:
$(diff <(manifest "$source") <(manifest "$scratch/$folder") | grep '^[<>]' | head -20)"
cd "$scratch/$folder"
# The README's first command, as a new user would paste it.
first=$(awk '/^```sh$/ { block = 1; next } block && /^[^#]/ { print; exit }' README.md)
[[ $first == *"build-release/img_convert examples/rings.img > rings.ppm"* ]] ||
    fail "the README's first command is not the one this test knows: $first"
echo "running: $first"
bash -c "$first" >"$scratch/first.log" 2>&1 || { tail -30 "$scratch/first.log" >&2; fail "the first command failed"; }
grep ' rings.ppm$' examples/SHA256SUMS | sha256sum --quiet -c - || fail "rings.ppm is wrong"
echo "source_test: passed"
