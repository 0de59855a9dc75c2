#!/usr/bin/env bash
# Checks an installed Unix tree: every program runs from it, the samples
# convert exactly and come back through pnm_to_img, every manual page is there, compressed, and
# renders without a warning, and man finds it.
#
#   check_tree.sh PREFIX SOURCE_DIR
set -euo pipefail
prefix=$1 source=$2
programs=(img_convert pnm_to_img)

fail() {
    echo "check_tree: $*" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for program in "${programs[@]}"; do
    [[ -x $prefix/bin/$program ]] || fail "no program bin/$program"
    page=$prefix/share/man/man1/$program.1.gz
    [[ -f $page ]] || fail "no manual page share/man/man1/$program.1.gz"
    gzip -t "$page" || fail "$page is not a whole gzip file"
    if command -v groff >/dev/null; then
        warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff fails on $page"
        [[ -z $warnings ]] || fail "groff warns about $page: $warnings"
    fi
    if command -v man >/dev/null; then
        [[ "$(MANPATH="$prefix/share/man" man -w "$program")" == "$page" ]] ||
            fail "man does not find $program's page under $prefix"
    fi
done

# The samples, converted by the installed program, against the checksums of
# what they must become.
for img in "$source"/examples/*.img; do
    name=$(basename "$img" .img)
    "$prefix/bin/img_convert" "$img" >"$scratch/$name.ppm" || fail "img_convert fails on $img"
done
(cd "$scratch" && sha256sum --quiet -c "$source/examples/SHA256SUMS") ||
    fail "the installed img_convert converts a sample wrongly"

# And back: what img_convert wrote, through pnm_to_img and img_convert again.
for ppm in "$scratch"/*.ppm; do
    "$prefix/bin/pnm_to_img" "$ppm" | "$prefix/bin/img_convert" | cmp -s - "$ppm" ||
        fail "the installed programs do not give back $(basename "$ppm") through img and back"
done
