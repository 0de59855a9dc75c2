// Every report pnm_to_img gives of its own. The library's (options, opening,
// reading PNM, writing, row storage) are in ombrix/texts.hpp.
#pragma once

namespace pnm_report {

// Fatal (status 1).
inline constexpr const char *no_image = "no PNM image in the input";
inline constexpr const char *image_too_large =
    "image too large for img (%d x %d, at most 9999 x 9999)";
inline constexpr const char *too_many_colors = "too many colors for a colormap (more than 256)";

// Warnings: the run goes on (and ends with status 0 if nothing else fails).
inline constexpr const char *wide_rows =
    "image width %d: readers with a 4096-byte row buffer cannot read it";

// What the program says of itself.
inline constexpr const char *synopsis = "[pnmfile]";
inline constexpr const char *summary =
    "Converts a stream of PNM images (PBM, PGM, PPM, plain or raw, and PAM) from a\n"
    "file or standard input to one img file on standard output, one image after\n"
    "another. Reports go to standard error.";

} // namespace pnm_report
