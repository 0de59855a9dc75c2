// Every report the converter gives. The library's own (options, opening,
// writing, row storage) are in ombrix/texts.hpp.
#pragma once

namespace report {

// Fatal (status 1).
inline constexpr const char *missing_pixel_data = "missing pixel data header";
inline constexpr const char *missing_attributes = "missing attributes header";
inline constexpr const char *bad_attributes_header = "bad attributes header";
inline constexpr const char *bad_attributes_buf = "bad attributes buf";
inline constexpr const char *attributes_too_long = "attributes buf too long";
inline constexpr const char *bad_colormap_header = "bad colormap header";
inline constexpr const char *bad_colormap_buf = "bad colormap buf";
inline constexpr const char *bad_pixel_data_header = "bad pixel data header";
inline constexpr const char *short_pixel_data = "EOF / read error";
inline constexpr const char *input_read_error = "read error";

// Warnings: the run goes on (and ends with status 0 if nothing else fails).
inline constexpr const char *pixel_data_length =
    "pixel data length (%d) does not match image size (%d)";
inline constexpr const char *colormap_length =
    "cmaplen (%d) and colormap buf length (%d) do not match";

// What the program says of itself.
inline constexpr const char *synopsis = "[imgfile]";
inline constexpr const char *summary =
    "Converts an img file (or standard input) to raw PPM images on standard output,\n"
    "one image per pixel data chunk. Reports go to standard error.";

} // namespace report
