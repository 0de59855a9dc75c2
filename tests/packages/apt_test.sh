#!/usr/bin/env bash
# Installs every Debian package a build makes with apt, as a person would,
# checks that each piece works from where it landed (Python's package too),
# then removes them and checks that nothing of them is left in use. Between
# the two, the distribution's triggers must have listed the GdkPixbuf loader
# in loaders.cache, added the img type to the MIME database and run
# ldconfig, and the Python package's postinst byte-compiled it; after
# removal, all of it must be taken back.
#
# It changes the machine's packages, so it runs only as root on a machine
# that has none of these packages installed, and never from ctest.
#
#   apt_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")

fail() {
    echo "apt_test: $*" >&2
    exit 1
}
skip() {
    echo "apt_test: skipped: $*" >&2
    exit 77
}
# Whether a package is installed. (Tests here read a command's whole output
# before matching it: grep -q leaves at its first match, and the command it
# reads from then fails on the closed pipe, which pipefail would count.)
installed() {
    local status
    status=$(dpkg-query -W -f '${Status}' "$1" 2>/dev/null) || true
    [[ $status == *"ok installed"* ]]
}
ldconfig_lists() {
    local cache
    cache=$(ldconfig -p)
    [[ $cache == *"$1"* ]]
}

((EUID == 0)) || skip "not root"
command -v apt-get >/dev/null || skip "no apt-get"
for tool in gio gdk-pixbuf-thumbnailer pkg-config; do
    command -v $tool >/dev/null || skip "no $tool"
done

scratch=$(mktemp -d /tmp/img_convert_apt.XXXXXX)
chmod 755 "$scratch" # apt's sandbox user reads the packages from here
packages=()
cleanup() {
    if ((${#packages[@]})); then
        apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1 || dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# The packages deb_test.sh made and checked, unless the build has changed
# since; else made here. (Copied into the scratch folder, which apt's
# sandbox user can read.)
oldest=$(ls -t "$build"/debs/*.deb 2>/dev/null | tail -1) || true
if [[ -n $oldest && -z $(find "$build" -path "$build/debs" -prune -o -type f -newer "$oldest" \
    \( -name '*.so*' -o -name img_convert -o -name pnm_to_img \) -print) ]]; then
    mkdir -p "$scratch/out"
    cp "$build"/debs/*.deb "$scratch/out/"
    echo "packages: those deb_test.sh made"
else
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
fi
debs=("$scratch"/out/*.deb)
names=()
for deb in "${debs[@]}"; do
    names+=("$(dpkg-deb -f "$deb" Package)")
done
for name in "${names[@]}"; do
    ! installed "$name" || skip "$name is already installed on this machine"
done
for name in img-convert libimgread1 libimgread-dev libimgwrite1 libimgwrite-dev imgread-common \
    imgread-gdk-pixbuf qt5-image-formats-plugin-imgread qt6-image-formats-plugin-imgread \
    python3-img-convert; do
    [[ " ${names[*]} " == *" $name "* ]] || fail "the build makes no package $name"
done
echo "packages: ${names[*]}"

loaders_cache=$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)
[[ -n $loaders_cache ]] || loaders_cache=$(dirname "$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)")/loaders.cache
img=$source/examples/rings.img

# What a file is to GIO, as a file manager asks.
content_type() {
    gio info -a standard::content-type "$1" | awk '/standard::content-type/ {print $2}'
}
cp "$img" "$scratch/picture.dat"
cp "$img" "$scratch/picture.img"
head -c 65536 /dev/zero >"$scratch/disk.img"
[[ $(content_type "$scratch/picture.dat") != image/x-img-convert ]] ||
    fail "an img file is image/x-img-convert before the packages are installed"

packages=("${names[@]}")
apt-get install -y -q --no-install-recommends "${debs[@]}" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "apt-get install failed"; }
echo "installed with apt"

# The programs, and the library through its pkg-config file.
img_convert "$img" >"$scratch/expected.ppm" || fail "the installed img_convert fails"
cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags imgread) \
    "$source/tests/imgread/imgread_convert.c" -o "$scratch/imgread_convert" \
    $(pkg-config --libs imgread) || fail "a C program does not build against the installed library"
"$scratch/imgread_convert" memory img_convert <"$img" | cmp -s - "$scratch/expected.ppm" ||
    fail "the installed library reads the sample otherwise than img_convert"
ldconfig_lists 'libimgread.so.1 ' || fail "ldconfig's cache does not list libimgread.so.1"
# The writing library writes the sample's pixels as pnm_to_img does.
cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags imgwrite) \
    "$source/tests/imgwrite/imgwrite_ppm.c" -o "$scratch/imgwrite_ppm" \
    $(pkg-config --libs imgwrite) || fail "a C program does not build against the installed libimgwrite"
pnm_to_img --colors 16 --dither "$scratch/expected.ppm" >"$scratch/expected.img" ||
    fail "the installed pnm_to_img fails"
"$scratch/imgwrite_ppm" "$scratch/written.img" 16 dither <"$scratch/expected.ppm" ||
    fail "the installed libimgwrite fails"
cmp -s "$scratch/written.img" "$scratch/expected.img" ||
    fail "the installed libimgwrite writes the sample otherwise than pnm_to_img"
ldconfig_lists 'libimgwrite.so.1 ' || fail "ldconfig's cache does not list libimgwrite.so.1"
# The libraries' manual pages, where man looks.
if command -v man >/dev/null; then
    for library in imgread imgwrite; do
        [[ $(man -w 3 "$library") == "/usr/share/man/man3/$library.3.gz" ]] ||
            fail "man 3 $library does not find the installed page"
    done
fi
# The Python package's bytecode, made by its postinst.
compgen -G "/usr/lib/python3/dist-packages/img_convert/__pycache__/_reader.*.pyc" >/dev/null ||
    fail "the Python package was not byte-compiled on install"

# The type, by content: whatever the name, and a disk image stays one.
for name in picture.dat picture.img; do
    type=$(content_type "$scratch/$name")
    [[ $type == image/x-img-convert ]] || fail "$name is $type, not image/x-img-convert"
done
type=$(content_type "$scratch/disk.img")
[[ $type != image/x-img-convert ]] || fail "a disk image named .img became an img image"

# The loader, listed by the trigger, through gdk-pixbuf's own thumbnailer.
grep -q 'libpixbufloader-img\.so' "$loaders_cache" || fail "$loaders_cache does not list the loader"
gdk-pixbuf-thumbnailer -s 128 "$scratch/picture.dat" "$scratch/thumbnail.png" ||
    fail "gdk-pixbuf-thumbnailer fails on an img file"
[[ $(file -b "$scratch/thumbnail.png") == "PNG image data"* ]] || fail "the thumbnail is not a PNG"
[[ -f /usr/share/thumbnailers/img-convert.thumbnailer ]] || fail "no thumbnailer entry"

# Each Qt finds its installed plugin on its own and reads the sample's pixels,
# through the benchmark's loader, which writes what it read as a PPM.
for version in 5 6; do
    pkg-config --exists Qt${version}Gui || fail "no Qt${version}Gui for pkg-config"
    g++ -std=c++17 -fPIC "$source/bench/desktop/qt_load.cpp" -o "$scratch/qt${version}_load" \
        $(pkg-config --cflags --libs Qt${version}Gui) || fail "the Qt $version reader does not build"
    QT_QPA_PLATFORM=offscreen "$scratch/qt${version}_load" "$scratch/picture.dat" 1 "$scratch/qt.ppm" ||
        fail "Qt $version does not read the sample through its installed plugin (status $?)"
    cmp -s "$scratch/qt.ppm" "$scratch/expected.ppm" ||
        fail "Qt $version reads the sample otherwise than img_convert"
done
# Debian's Python 3 finds the package and the libraries on its own, with
# nothing in the environment to point at them.
env -u PYTHONPATH -u LD_LIBRARY_PATH /usr/bin/python3 "$source/tests/packages/python_check.py" \
    "$source/examples" "$(command -v img_convert)" || fail "the installed Python package fails"
echo "checked: programs, libraries, type, loader, thumbnailer, Qt 5 and 6, Python"

apt-get purge -y -q "${names[@]}" >"$scratch/remove.log" 2>&1 ||
    { cat "$scratch/remove.log" >&2; fail "apt-get purge failed"; }
packages=()
echo "removed with apt"

for name in "${names[@]}"; do
    ! installed "$name" || fail "$name is still installed"
done
! grep -q 'libpixbufloader-img\.so' "$loaders_cache" || fail "$loaders_cache still lists the loader"
type=$(content_type "$scratch/picture.dat")
[[ $type != image/x-img-convert ]] || fail "the MIME database still has the img type"
! ldconfig_lists 'libimgread.so' || fail "ldconfig's cache still lists libimgread"
! ldconfig_lists 'libimgwrite.so' || fail "ldconfig's cache still lists libimgwrite"
# Nothing of the Python package is left, not even the bytecode Python
# wrote beside it.
[[ ! -e /usr/lib/python3/dist-packages/img_convert ]] ||
    fail "/usr/lib/python3/dist-packages/img_convert is left after the purge"
! env -u PYTHONPATH /usr/bin/python3 -c 'import img_convert' 2>/dev/null ||
    fail "Python still imports img_convert after the purge"
echo "apt_test: passed"
