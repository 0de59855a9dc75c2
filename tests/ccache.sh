# Sourced by tests/all.sh and .ci/run: what several builds compile alike (the
# tests that run the programs, built for this machine by each cross preset;
# the benchmark's release build, as the default preset's) compiles once,
# through ccache where it is installed, in a cache of this checkout's own.
if command -v ccache >/dev/null && [[ -z ${CMAKE_CXX_COMPILER_LAUNCHER:-} ]]; then
    export CCACHE_DIR=${CCACHE_DIR:-$PWD/build-ccache} CCACHE_BASEDIR=$PWD
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
