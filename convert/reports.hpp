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

// Writing PNG (fatal; in a batch, the file fails).
inline constexpr const char *png_failed = "cannot write PNG: %s";

// Usage errors: the report, then the usage.
inline constexpr const char *bad_format = "option '--format' takes ppm or png, not '%s'";
inline constexpr const char *bad_jobs = "option '--jobs' takes a number from 1 to 256, not '%s'";
inline constexpr const char *dir_and_output = "options '-o' and '-d' cannot go together";
inline constexpr const char *dir_needs_file = "option '-d' needs at least one imgfile";
inline constexpr const char *dir_reads_files =
    "option '-d' converts named files: '-' (standard input) cannot be one";
inline constexpr const char *no_png = "this build cannot write PNG";

// Converting several files into a folder. Each report but the last names
// its file first ("img_convert: FILE: ..."); a file that fails does not
// stop the others.
inline constexpr const char *folder_failed = "cannot create the folder '%s': %s";
inline constexpr const char *same_output_name =
    "its output would have the name of the output of '%s'";
inline constexpr const char *output_is_an_input =
    "cannot create '%s': it is one of the input files";
inline constexpr const char *batch_summary = "%d of %d files converted, %d failed";

// Warnings: the run goes on (and ends with status 0 if nothing else fails).
inline constexpr const char *png_no_pixels =
    "a PNG cannot hold an image of %d x %d pixels: none is written for it";
inline constexpr const char *pixel_data_length =
    "pixel data length (%d) does not match image size (%d)";
inline constexpr const char *colormap_length =
    "cmaplen (%d) and colormap buf length (%d) do not match";

// What the program says of itself.
inline constexpr const char *synopsis = "[imgfile]";
inline constexpr const char *batch_synopsis = "-d DIR imgfile...";
inline constexpr const char *output_dir_help = "convert each imgfile into a file in DIR";
inline constexpr const char *format_help = "write ppm (the default) or png";
inline constexpr const char *jobs_help = "with -d, convert N files at a time (default: cores)";
inline constexpr const char *a_folder = "a folder";
inline constexpr const char *a_format = "a format";
inline constexpr const char *a_number = "a number";
inline constexpr const char *summary =
    "Converts an img file (or standard input) to raw PPM images on standard output,\n"
    "one image per pixel data chunk, or to PNG. With -d, converts each imgfile into\n"
    "DIR, several at a time: NAME.img becomes DIR/NAME.ppm, or DIR/NAME-1.ppm,\n"
    "DIR/NAME-2.ppm, ... for several images. Reports go to standard error.";

} // namespace report
