#!/usr/bin/env bash
# Installs a build into a fresh prefix with cmake --install and checks that
# the programs and their manual pages land where a Unix tool's do and work
# from there.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 source=$3

prefix=$(mktemp -d /tmp/img_convert_install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
bash "$source/tests/packages/check_tree.sh" "$prefix" "$source"
bash "$source/tests/packages/library_tree.sh" "$prefix" "$source"
