#!/usr/bin/env bash
# suite/make.py run again, into a folder of its own, must give the committed
# files byte for byte: the .img files, what img_convert records for them,
# the writers' pictures and what pnm_to_img writes of them, and the README.
# (The contact sheet is left out: its pixels depend on the ImageMagick and
# the fonts at hand.)
#
#   make_again.sh IMG_CONVERT PNM_TO_IMG SUITE_DIR
set -euo pipefail
img_convert=$1
pnm_to_img=$2
suite=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/img_suite_again.XXXXXX")
trap 'rm -rf "$dir"' EXIT
python3 "$suite/make.py" --img-convert "$img_convert" --pnm-to-img "$pnm_to_img" --out "$dir" \
    --no-sheet
diff -r --exclude=good.png --exclude=make.py --exclude=README.in.md --exclude=__pycache__ \
    "$suite" "$dir"
