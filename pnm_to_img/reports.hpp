// Every report pnm_to_img gives of its own. The library's (options, opening,
// reading PNM, writing, row storage) are in ombrix/texts.hpp.
#pragma once

namespace pnm_report {

// Fatal (status 1).
inline constexpr const char *no_image = "no PNM image in the input";
inline constexpr const char *image_too_large =
    "image too large for img (%d x %d, at most 9999 x 9999)";
inline constexpr const char *too_many_colors = "too many colors for a colormap (more than 256)";

// Usage errors (status 1, then the usage).
inline constexpr const char *bad_colors =
    "option '--colors' takes a number from 2 to 256, not '%s'";
inline constexpr const char *dither_alone = "option '--dither' needs '--colors N'";

// Warnings: the run goes on (and ends with status 0 if nothing else fails).
inline constexpr const char *wide_rows =
    "image width %d: readers with a 4096-byte row buffer cannot read it";

// Its own options, as the usage shows them.
inline constexpr const char *colors_help = "reduce color images to at most N colors (2 to 256)";
inline constexpr const char *dither_help = "dither when reducing colors";
inline constexpr const char *a_number = "a number";

// What the program says of itself.
inline constexpr const char *synopsis = "[pnmfile]";
inline constexpr const char *summary =
    "Converts a stream of PNM images (PBM, PGM, PPM, plain or raw, and PAM) from a\n"
    "file or standard input to one img file on standard output, one image after\n"
    "another. Reports go to standard error.";

} // namespace pnm_report
