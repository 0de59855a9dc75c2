#!/bin/sh
# Runs a program with QIMG_SMALL_DISK naming a folder on a tmpfs of 24 KiB,
# mounted in a mount namespace of the program's own: nothing outside sees
# it, and it is gone when the program ends. Where the system lets no such
# namespace be made (a container without the right), the status is 77,
# which ctest takes as a skip.
#
#   on_small_disk.sh PROGRAM [ARGUMENT...]
dir=$(mktemp -d) || exit 1
trap 'rmdir "$dir"' EXIT
unshare -rm true 2>/dev/null || exit 77
unshare -rm sh -c 'mount -t tmpfs -o size=24k tmpfs "$0" || exit 77
QIMG_SMALL_DISK=$0 exec "$@"' "$dir" "$@"
