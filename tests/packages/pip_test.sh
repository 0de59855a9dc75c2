#!/usr/bin/env bash
# The Python package as its users install it, with nothing of the project's
# on the machine to lean on: no Debian package of it, no LD_LIBRARY_PATH or
# PYTHONPATH, no package index. In a copy of the source tree (as a user has
# it: no build in it), into fresh venvs that see the system's Pillow, Dask
# and pytest:
#   1. pip install --no-build-isolation . : the conformance suite through
#      Pillow, from the venv's package and the libraries beside it;
#   2. python3 -m build --wheel: one py3-none-manylinux wheel holding both
#      libraries, each needing only the C library at the symbol versions its
#      tag allows; installed with pip into a second venv, the suite again;
#   3. a Dask cluster from that venv, started as an operator starts one (a
#      scheduler and two worker processes, on loopback ports of the system's
#      choosing): the suite's good files and a few large ones converted on
#      it, every PNG img_convert's pixels, a bad file reported under its
#      name; and python3 -m img_convert --dask. The cluster is stopped by its
#      processes' ids, whatever the outcome.
#
#   pip_test.sh SOURCE_DIR IMG_CONVERT VERSION
set -euo pipefail
source=$(realpath "$1") img_convert=$(realpath "$2") version=$3
python=/usr/bin/python3

fail() {
    echo "pip_test: $*" >&2
    exit 1
}
skip() {
    echo "pip_test: skipped: $*" >&2
    exit 77
}
for module in venv ensurepip setuptools wheel build PIL pytest distributed; do
    "$python" -c "import $module" 2>/dev/null || skip "$python has no $module"
done
command -v readelf >/dev/null || skip "no readelf"

scratch=$(mktemp -d /tmp/img_convert_pip.XXXXXX)
pids=()
drain=
# The cluster, by its processes' ids, the last started first (the workers
# before the scheduler they would try to reach again): each asked to stop
# (SIGTERM) and waited for; one still there after a minute is named, its log
# shown, and killed outright.
kill_after_a_minute() {
    local timer
    trap 'kill "$timer" 2>/dev/null; exit 0' TERM
    sleep 60 &
    timer=$!
    wait "$timer"
    kill -KILL "$1" 2>/dev/null || true
}
# Waits for a process, killing it outright after a minute: whether it was.
waited() {
    local status=0 watchdog
    kill_after_a_minute "$1" &
    watchdog=$!
    wait "$1" 2>/dev/null || status=$?
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
    ((status != 137))
}
stop_cluster() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || true
        waited "$pid" || {
            echo "pip_test: process $pid did not stop on SIGTERM" >&2
            tail -n 30 "$scratch"/cluster/*.log >&2 || true
        }
    done
    pids=()
    # What copies the scheduler's log ends with it.
    if [[ -n $drain ]]; then
        waited "$drain" || echo "pip_test: the scheduler's log was still open a minute after it stopped" >&2
        drain=
    fi
}
cleanup() {
    stop_cluster
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# As a user's shell has it: nothing points at a build, and pip asks no index
# and reads no configuration of this machine's.
unset PYTHONPATH LD_LIBRARY_PATH PYTHONHOME
export PIP_CONFIG_FILE=/dev/null PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
installed=$(dpkg-query -W -f '${Package} ${Status}\n' libimgread1 libimgwrite1 python3-img-convert 2>/dev/null |
    grep ' ok installed' || true)
[[ -z $installed ]] || echo "pip_test: note: installed here, and not to be used: ${installed//$'\n'/, }"

# The tree without what builds leave in it.
mkdir "$scratch/src"
tar -C "$source" --exclude='./build*' --exclude=./node_modules --exclude=./.git --exclude=__pycache__ \
    -cf - . | tar -C "$scratch/src" -xf -
# The libraries compile through ccache where the caller's builds do: the
# copy's paths taken relative to it, so that a run after this one hits.
[[ -z ${CMAKE_CXX_COMPILER_LAUNCHER:-} ]] || export CCACHE_BASEDIR=$scratch/src

# Which package a venv's Python imports, and which libraries it loaded:
# those beside it.
check_venv() {
    local venv=$1 where
    where=$("$venv/bin/python" -c '
import os, img_convert
from img_convert import _native
print(img_convert.__version__, img_convert.__file__, _native.imgread._name, _native.imgwrite._name)')
    read -r got file imgread imgwrite <<<"$where"
    [[ $got == "$version" ]] || fail "$venv: img_convert.__version__ is $got, not $version"
    local package
    package=$(dirname "$file")
    [[ $package == "$venv"/lib/python3*/site-packages/img_convert ]] ||
        fail "$venv imports img_convert from $package"
    [[ $imgread == "$package/libimgread.so.1" && $imgwrite == "$package/libimgwrite.so.1" ]] ||
        fail "$venv loads $imgread and $imgwrite, not the libraries beside the package"
    # The suite through Pillow.
    (cd "$scratch" && "$venv/bin/python" -m pytest -q -p no:cacheprovider \
        "$source/tests/python/test_img_convert.py" -k test_suite) >"$scratch/suite.log" 2>&1 ||
        { cat "$scratch/suite.log" >&2; fail "$venv: the suite fails through Pillow"; }
    echo "$venv: $(tail -1 "$scratch/suite.log")"
}

start=$SECONDS
"$python" -m venv --system-site-packages "$scratch/tree"
(cd "$scratch/src" && "$scratch/tree/bin/python" -m pip install -q --no-build-isolation .) \
    >"$scratch/pip.log" 2>&1 || { cat "$scratch/pip.log" >&2; fail "pip install . fails"; }
check_venv "$scratch/tree"
echo "from the tree: $((SECONDS - start)) s"

start=$SECONDS
(cd "$scratch/src" && "$scratch/tree/bin/python" -m build --wheel --no-isolation --outdir "$scratch/dist") \
    >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log" >&2; fail "python3 -m build --wheel fails"; }
wheels=("$scratch"/dist/*.whl)
((${#wheels[@]} == 1)) || fail "the build made ${#wheels[@]} wheels"
wheel=${wheels[0]}
arch=$(uname -m)
[[ $(basename "$wheel") =~ ^pillow_img_convert-${version//./\\.}-py3-none-manylinux_2_([0-9]+)_${arch}\.whl$ ]] ||
    fail "the wheel is $(basename "$wheel"), not pillow_img_convert-$version-py3-none-manylinux_2_Y_$arch.whl"
glibc_minor=${BASH_REMATCH[1]}
# On this project's machines (Debian 12) the libraries take nothing of glibc
# past 2.33 (stat and fstat): a newer tag is a C++ runtime reference let in.
((glibc_minor <= 33)) || fail "the wheel is manylinux_2_$glibc_minor: something takes a symbol of glibc 2.$glibc_minor"
echo "wheel: $(basename "$wheel"), $(stat -c %s "$wheel") bytes"

# Exactly the package and its libraries, and the wheel's own records.
listed=$(unzip -Z1 "$wheel" | sort)
expected=$(printf '%s\n' img_convert/{__init__,__main__,_batch,_native,_reader,_version,_writer}.py \
    img_convert/libimgread.so.1 img_convert/libimgwrite.so.1 \
    pillow_img_convert-$version.dist-info/{LICENSE,METADATA,RECORD,WHEEL,top_level.txt} | sort)
[[ $listed == "$expected" ]] || fail "the wheel holds:
$listed
instead of:
$expected"
unzip -q "$wheel" -d "$scratch/unpacked"
grep -qx 'Root-Is-Purelib: false' "$scratch/unpacked/pillow_img_convert-$version.dist-info/WHEEL" ||
    fail "the wheel installs as pure Python, not into the platform's folder"
# What its manylinux tag promises, read from the libraries by binutils: no
# search path, nothing needed but the C library and libgcc_s, no symbol of a
# glibc newer than the tag's, and none of libgcc_s newer than GCC 4.8, which
# every manylinux policy allows. Built here, on Debian 12, the tag is
# manylinux_2_33 or older: 2.36 would shut out every system of a glibc
# before it, Ubuntu 22.04 and RHEL 9 among them.
for library in "$scratch"/unpacked/img_convert/*.so.1; do
    name=$(basename "$library")
    dynamic=$(readelf --wide --dynamic "$library")
    [[ $dynamic != *RPATH* && $dynamic != *RUNPATH* ]] || fail "$name has a search path"
    # The C library, its maths, its loader (for thread-local storage), and
    # libgcc_s (the unwinder).
    for needed in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic"); do
        [[ $needed =~ ^(libc\.so\.6|libm\.so\.6|libgcc_s\.so\.1|ld-linux-[a-z0-9_-]+\.so\.[12]|ld64\.so\.[12])$ ]] ||
            fail "$name needs $needed"
    done
    versions=$(readelf --wide --version-info "$library" | sed -n 's/.*Name: \([A-Z]*_[0-9.]*\) .*Flags.*/\1/p')
    for v in $versions; do
        if [[ $v =~ ^GCC_([0-9]+)\.([0-9]+)(\.[0-9]+)?$ ]]; then
            ((BASH_REMATCH[1] < 4 || (BASH_REMATCH[1] == 4 && BASH_REMATCH[2] <= 8))) ||
                fail "$name takes symbols of $v, past GCC_4.8.0"
            continue
        fi
        [[ $v =~ ^GLIBC_2\.([0-9]+)(\.[0-9]+)?$ ]] || fail "$name takes symbols of $v"
        ((BASH_REMATCH[1] <= glibc_minor)) || fail "$name takes symbols of $v, past manylinux_2_$glibc_minor"
    done
done

"$python" -m venv --system-site-packages "$scratch/wheel"
"$scratch/wheel/bin/python" -m pip install -q "$wheel" >"$scratch/pip.log" 2>&1 ||
    { cat "$scratch/pip.log" >&2; fail "pip install of the wheel fails"; }
check_venv "$scratch/wheel"
echo "the wheel: $((SECONDS - start)) s"

# The cluster, from the wheel's venv. The scheduler says where it listens
# on its log, read here line by line as it comes.
start=$SECONDS
venv=$scratch/wheel
cluster=$scratch/cluster
mkdir -p "$cluster"
mkfifo "$cluster/scheduler.out"
"$venv/bin/python" -m distributed.cli.dask_scheduler --host 127.0.0.1 --port 0 \
    --dashboard-address 127.0.0.1:0 --no-dashboard \
    >"$cluster/scheduler.out" 2>&1 &
pids+=($!)
exec 3<"$cluster/scheduler.out"
address=
while IFS= read -r -t 120 -u 3 line; do
    printf '%s\n' "$line" >>"$cluster/scheduler.log"
    if [[ $line =~ Scheduler\ at:\ *(tcp://127\.0\.0\.1:[0-9]+) ]]; then
        address=${BASH_REMATCH[1]}
        break
    fi
done
[[ -n $address ]] || fail "the scheduler did not start:
$(cat "$cluster/scheduler.log")"
# The rest of its log, kept as it comes so that it never waits on the pipe.
cat <&3 >>"$cluster/scheduler.log" &
drain=$!
exec 3<&-
workers=()
for n in 1 2; do
    "$venv/bin/python" -m distributed.cli.dask_worker "$address" --host 127.0.0.1 --nthreads 1 \
        --no-nanny --no-dashboard --local-directory "$cluster/worker$n" >"$cluster/worker$n.log" 2>&1 &
    pids+=($!)
    workers+=($!)
done
echo "cluster: scheduler at $address, workers ${workers[*]}"

"$venv/bin/python" "$source/tests/packages/dask_check.py" "$address" "${workers[@]}" "$source" \
    "$img_convert" "$cluster/work" ||
    { tail -n 20 "$cluster"/*.log >&2; fail "the package fails on the cluster"; }

# The same from a shell: a bad file among good ones fails the run, named.
cp "$source/suite/good/gray_4x2.img" "$source/suite/cut/second_image.img" "$cluster/"
status=0
(cd "$cluster" && "$venv/bin/python" -m img_convert --dask "$address" -d shell gray_4x2.img \
    second_image.img) 2>"$cluster/shell.log" || status=$?
((status == 1)) || fail "python3 -m img_convert --dask exits $status with a cut file"
# Its reports (Dask may log beside them: a busy machine's slow event loop).
reports=$(grep '^img_convert: ' "$cluster/shell.log" || true)
[[ $reports == "img_convert: second_image.img: EOF / read error
img_convert: 1 of 2 files converted, 1 failed" ]] || fail "python3 -m img_convert --dask reports:
$(cat "$cluster/shell.log")"
[[ $(ls "$cluster/shell") == "gray_4x2.png
second_image-1.png" ]] || fail "python3 -m img_convert --dask wrote: $(ls "$cluster/shell")"
stop_cluster
echo "on the cluster, started and stopped: $((SECONDS - start)) s"
echo "pip_test: passed"
