#!/usr/bin/env bash
# Makes the Windows zip of a Windows build and checks it: it holds exactly
# the programs and the papers in one folder named for the version, and once
# unpacked its programs, run through the emulator, show the version and
# convert the samples exactly.
#
#   zip_test.sh BUILD_DIR SOURCE_DIR VERSION EMULATOR...
set -euo pipefail
build=$1 source=$2 version=$3
shift 3
emulator=("$@")

fail() {
    echo "zip_test: $*" >&2
    exit 1
}
scratch=$(mktemp -d /tmp/img_convert_zip.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
folder=img_convert-$version-windows-x86_64
zip=$scratch/out/$folder.zip
[[ -f $zip ]] || fail "no $folder.zip; cpack made: $(ls "$scratch/out")"
echo "package: $folder.zip, $(stat -c %s "$zip") bytes"

expected="$folder/CHANGELOG.md
$folder/LICENSE
$folder/README.md
$folder/doc/img_convert.md
$folder/doc/pnm_to_img.md
$folder/img_convert.exe
$folder/pnm_to_img.exe"
files=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
[[ $files == "$expected" ]] || fail "the zip holds:
$files
instead of:
$expected"

unzip -q "$zip" -d "$scratch/root"
root=$scratch/root/$folder
for paper in README.md LICENSE CHANGELOG.md doc/img_convert.md doc/pnm_to_img.md; do
    cmp -s "$source/$paper" "$root/$paper" || fail "$paper differs from the source's"
done
for program in img_convert pnm_to_img; do
    shown=$("${emulator[@]}" "$root/$program.exe" --version)
    [[ $shown == "$program $version" ]] || fail "$program --version says '$shown'"
done
for img in "$source"/examples/*.img; do
    name=$(basename "$img" .img)
    "${emulator[@]}" "$root/img_convert.exe" -o "$scratch/$name.ppm" "$img" ||
        fail "img_convert.exe fails on $img"
done
(cd "$scratch" && sha256sum --quiet -c "$source/examples/SHA256SUMS") ||
    fail "the packaged img_convert.exe converts a sample wrongly"
# PNG, through the libspng linked into the program, several files at once.
"${emulator[@]}" "$root/img_convert.exe" -f png -d "$scratch/png" "$source"/examples/*.img ||
    fail "img_convert.exe -f png -d fails on the samples"
for img in "$source"/examples/*.img; do
    name=$(basename "$img" .img)
    compgen -G "$scratch/png/$name*.png" >/dev/null || fail "no PNG of $name"
done
# Nothing beside the programs: they load the system's own DLLs alone.
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
for program in img_convert pnm_to_img; do
    dlls=$("$objdump" -p "$root/$program.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' |
        grep -vxE 'kernel32\.dll|msvcrt\.dll|shell32\.dll|user32\.dll|advapi32\.dll|ws2_32\.dll' || true)
    [[ -z $dlls ]] || fail "$program.exe needs DLLs the system does not have: $dlls"
done
for ppm in "$scratch"/*.ppm; do
    "${emulator[@]}" "$root/pnm_to_img.exe" -o "$ppm.img" "$ppm" &&
        "${emulator[@]}" "$root/img_convert.exe" "$ppm.img" | cmp -s - "$ppm" ||
        fail "the packaged programs do not give back $(basename "$ppm") through img and back"
done
