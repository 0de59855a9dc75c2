#!/usr/bin/env bash
# Makes the Debian packages of a release build, and checks them without
# touching the machine's own packages: lintian finds no error in any, each
# holds exactly the files it should, their metadata and changelogs carry the
# project's version, their programs and libraries are stripped, the
# library's symbols file lists exactly what it exports, and once unpacked
# into a scratch root the programs convert the samples exactly, their manual
# pages render, C programs build and read and write with the libraries
# (through pkg-config, and through find_package), and Python reads and
# writes the samples through the Python package.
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
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
lib=usr/lib/$multiarch

# The libraries' own versions, which name their files: an addition raises
# one apart from the project's.
library_version() {
    sed -n "s/^#define IMG${1^^}_VERSION_STRING \"\(.*\)\"$/\1/p" "$source/img$1/img$1.h"
}
imgread_version=$(library_version read)
imgwrite_version=$(library_version write)

# A library's CMake package files, beside its pkg-config file.
cmake_files() {
    printf "$lib/cmake/$1/$1-config%s.cmake " "" -release -version
}

# Each package the build can make, and exactly the files it holds besides
# its copyright and changelog. The programs' and the library's packages are
# always made; the desktop's only where the build found GdkPixbuf and Qt.
declare -A holds=(
    [img-convert]="usr/bin/img_convert usr/bin/pnm_to_img usr/share/man/man1/img_convert.1.gz
                   usr/share/man/man1/pnm_to_img.1.gz"
    [libimgread1]="$lib/libimgread.so.1 $lib/libimgread.so.$imgread_version"
    [libimgread-dev]="usr/include/imgread.h usr/include/imgread_export.h $lib/libimgread.so
                      $lib/pkgconfig/imgread.pc $(cmake_files imgread)
                      usr/share/man/man3/imgread.3.gz"
    [libimgwrite1]="$lib/libimgwrite.so.1 $lib/libimgwrite.so.$imgwrite_version"
    [libimgwrite-dev]="usr/include/imgwrite.h usr/include/imgwrite_export.h $lib/libimgwrite.so
                       $lib/pkgconfig/imgwrite.pc $(cmake_files imgwrite)
                       usr/share/man/man3/imgwrite.3.gz"
    [imgread-common]="usr/share/mime/packages/img-convert.xml"
    [imgread-gdk-pixbuf]="$lib/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-img.so
                          usr/share/thumbnailers/img-convert.thumbnailer"
    [qt5-image-formats-plugin-imgread]="$lib/qt5/plugins/imageformats/qimg_qt5.so"
    [qt6-image-formats-plugin-imgread]="$lib/qt6/plugins/imageformats/qimg_qt6.so"
    [python3-img-convert]="$(printf 'usr/lib/python3/dist-packages/img_convert/%s.py ' \
        __init__ __main__ _batch _native _reader _version _writer)"
)
made=()
for deb in "$scratch"/out/*.deb; do
    name=$(dpkg-deb -f "$deb" Package)
    [[ -v holds[$name] ]] || fail "an unexpected package: $(basename "$deb")"
    made+=("$name")
    package_arch=$(dpkg-deb -f "$deb" Architecture)
    [[ $package_arch == all || $package_arch == "$arch" ]] || fail "$name is for $package_arch"
    [[ $(basename "$deb") == "${name}_${version}_${package_arch}.deb" ]] ||
        fail "the package is named $(basename "$deb"), not ${name}_${version}_${package_arch}.deb"
    [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$name's version is not $version"
    [[ $(dpkg-deb -f "$deb" Source) == img-convert ]] || fail "$name's source is not img-convert"
    # A description given to CMake in pieces comes out joined by ";".
    ! dpkg-deb -f "$deb" Description | grep -q ';' || fail "$name's description has a ';' in it:
$(dpkg-deb -f "$deb" Description)"
    echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes; depends: $(dpkg-deb -f "$deb" Depends)"

    # Exactly these files, and nothing of the tests, the build or the sources.
    expected=$(printf '%s\n' ${holds[$name]} "usr/share/doc/$name/changelog.gz" \
        "usr/share/doc/$name/copyright" | sed 's|^|./|' | sort)
    files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
    [[ $files == "$expected" ]] || fail "$name holds:
$files
instead of:
$expected"
    dpkg-deb -x "$deb" "$scratch/root"
    changelog_version=$(zcat "$scratch/root/usr/share/doc/$name/changelog.gz" |
        dpkg-parsechangelog -l - -S Version)
    [[ $changelog_version == "$version" ]] ||
        fail "$name's changelog's newest entry is $changelog_version, not $version"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
        "$scratch/root/usr/share/doc/$name/copyright" || fail "$name's copyright file is not machine-readable"
done
for name in img-convert libimgread1 libimgread-dev libimgwrite1 libimgwrite-dev python3-img-convert; do
    [[ " ${made[*]} " == *" $name "* ]] || fail "no package $name"
done
echo "made: ${made[*]}"

depends=$(dpkg-deb -f "$scratch/out/img-convert_${version}_${arch}.deb" Depends)
[[ $depends == *libc6* ]] || fail "dependencies not worked out: '$depends'"
# img_convert writes PNG through libspng.
[[ $depends == *libspng0* ]] || fail "img-convert does not depend on libspng0: '$depends'"
for library in imgread imgwrite; do
    [[ $(dpkg-deb -f "$scratch/out/lib${library}-dev_${version}_${arch}.deb" Depends) == "lib${library}1 (= $version)" ]] ||
        fail "lib${library}-dev does not depend on lib${library}1 at its own version"
    [[ $(dpkg-deb -f "$scratch/out/lib${library}1_${version}_${arch}.deb" Section) == libs ]] ||
        fail "lib${library}1 is not in section libs"
    [[ $(dpkg-deb -f "$scratch/out/lib${library}-dev_${version}_${arch}.deb" Section) == libdevel ]] ||
        fail "lib${library}-dev is not in section libdevel"
done

# The Python package: plain Python, over both libraries at this version.
python_deb=$scratch/out/python3-img-convert_${version}_all.deb
[[ -f $python_deb ]] || fail "python3-img-convert is not for all architectures"
[[ $(dpkg-deb -f "$python_deb" Section) == python ]] || fail "python3-img-convert is not in section python"
[[ $(dpkg-deb -f "$python_deb" Depends) == "python3, python3-pil, libimgread1 (= $version), libimgwrite1 (= $version)" ]] ||
    fail "python3-img-convert depends on: $(dpkg-deb -f "$python_deb" Depends)"
rm -rf "$scratch/control"
dpkg-deb -e "$python_deb" "$scratch/control"
for script in postinst prerm; do
    [[ -x $scratch/control/$script ]] || fail "python3-img-convert has no $script to byte-compile it and clean up"
done

# The loader and the plugins read and write through the two libraries: each
# depends on both at this version, and on what else it links (shlibdeps).
for name in imgread-gdk-pixbuf qt5-image-formats-plugin-imgread qt6-image-formats-plugin-imgread; do
    deb=$(compgen -G "$scratch/out/${name}_${version}_*.deb") || continue
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == *libc6* ]] || fail "$name's dependencies not worked out: '$depends'"
    for library in imgread imgwrite; do
        [[ $depends == *"lib${library}1 (= $version)"* ]] ||
            fail "$name does not depend on lib${library}1 at its version: '$depends'"
    done
done

for binary in "$scratch"/root/usr/bin/* $(find "$scratch/root/$lib" -name '*.so*' -type f); do
    file -b "$binary" | grep -q ', stripped' || fail "$binary is not stripped"
done

# The symbols file against what the library exports: a function added
# without its line there would give programs that call it too loose a
# dependency.
for library in imgread imgwrite; do
    rm -rf "$scratch/control"
    dpkg-deb -e "$scratch/out/lib${library}1_${version}_${arch}.deb" "$scratch/control"
    listed=$(awk '/^ / {sub(/@Base$/, "", $1); print $1}' "$scratch/control/symbols" | sort)
    exported=$(nm -D --defined-only "$scratch/root/$lib/lib${library}.so.1" | awk '{print $3}' | sort)
    [[ $listed == "$exported" ]] || fail "lib${library}1's symbols file lists:
$listed
but the library exports:
$exported"
    [[ $(cat "$scratch/control/triggers") == "activate-noawait ldconfig" ]] ||
        fail "lib${library}1 does not run ldconfig through its trigger"
done

bash "$source/tests/packages/check_tree.sh" "$scratch/root/usr" "$source"
bash "$source/tests/packages/library_tree.sh" "$scratch/root/usr" "$source" /usr

# Kept in the build for apt_test.sh, which installs these same files.
rm -rf "$build/debs"
mkdir -p "$build/debs"
cp "$scratch"/out/*.deb "$build/debs/"

if command -v lintian >/dev/null; then
    # Tags shown: errors, warnings and notes (I:). Status 1 means errors; any
    # other failure means lintian could not judge the package.
    status=0
    lintian --display-info "$scratch"/out/*.deb >"$scratch/lintian.log" 2>&1 || status=$?
    echo "lintian (status $status):"
    grep -v 'running with root privileges' "$scratch/lintian.log" | sed 's/^/  /'
    ((status == 0)) || fail "lintian reports errors, or failed (status $status)"
    ! grep -q '^[EW]: ' "$scratch/lintian.log" || fail "lintian reports errors or warnings"
else
    echo "lintian is not installed: the package was not linted" >&2
    exit 77
fi
