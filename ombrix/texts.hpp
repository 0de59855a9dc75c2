// Every report the library itself can give. With convert/reports.hpp this is
// the whole list of ways a run of img_convert can end or complain; with
// pnm_to_img/reports.hpp, of pnm_to_img. Only pnm_to_img reads PNM, so only it
// gives the reports of namespace pnm; only img_convert writes PPM.
#pragma once

namespace ombrix_text {

// Fatal (status 1).
inline constexpr const char *unknown_option = "unknown option '%s'";
inline constexpr const char *missing_value = "option '%s' needs %s";
inline constexpr const char *a_file_name = "a file name"; // what -o needs
inline constexpr const char *open_failed = "cannot open '%s': %s";
inline constexpr const char *create_failed = "cannot create '%s': %s";
// The folder is the cause: missing, or not writable.
inline constexpr const char *create_in_folder_failed = "cannot create '%s': folder '%s': %s";
inline constexpr const char *output_is_input = "cannot create '%s': it is the input file";
inline constexpr const char *stdout_is_input =
    "cannot write to standard output: it is the input file";
inline constexpr const char *write_failed = "write error: %s";
inline constexpr const char *negative_size = "cannot write an image of negative size (%d x %d)";
inline constexpr const char *bad_maxval = "maxval %d is outside 1 to 65535";
inline constexpr const char *row_too_large = "a row of %d pixels is too large";
inline constexpr const char *out_of_memory = "out of memory for a row of %d pixels";
inline constexpr const char *image_too_large = "an image of %d x %d pixels is too large";
inline constexpr const char *image_out_of_memory = "out of memory for an image of %d x %d pixels";

// Reading PNM and PAM (fatal).
namespace pnm {
inline constexpr const char *not_pnm = "not a PNM image (no magic number P1 to P7)";
inline constexpr const char *header_cut = "input ends inside a PNM header";
inline constexpr const char *not_a_number = "bad PNM header: the %s is not a number";
inline constexpr const char *too_large = "bad PNM header: the %s %s is too large";
inline constexpr const char *bad_maxval = "bad PNM header: maxval %s is outside 1 to 65535";
inline constexpr const char *image_too_large = "a PNM image of %d x %d pixels is too large to read";
inline constexpr const char *pam_line = "bad PAM header line '%s'";
inline constexpr const char *pam_missing = "bad PAM header: no %s line";
inline constexpr const char *pam_nul = "bad PAM header: a NUL byte in a header line";
inline constexpr const char *pam_alpha =
    "PAM tuple type %s has an alpha channel, which img cannot keep";
inline constexpr const char *pam_tuple_type =
    "PAM tuple type '%s' is not BLACKANDWHITE, GRAYSCALE or RGB";
inline constexpr const char *pam_no_tuple_type = "PAM of depth %d with no tuple type";
inline constexpr const char *pam_depth = "PAM depth %d does not match tuple type %s";
inline constexpr const char *pam_bitmap_maxval = "PAM BLACKANDWHITE with maxval %d, not 1";
inline constexpr const char *sample_above_maxval = "sample %s is above maxval %d";
inline constexpr const char *bad_sample = "bad sample '%s' in a plain PNM image";
inline constexpr const char *rows_cut = "input ends inside the rows of a PNM image";
inline constexpr const char *read_failed = "read error: %s";
} // namespace pnm

// Usage (status 1 on standard error; status 0 on standard output for --help).
inline constexpr const char *usage = "usage: %s [options] %s\n";
// A further way to call the program, under the first.
inline constexpr const char *usage_more = "       %s [options] %s\n";
// The options: the library's first ones, the program's own, then the rest;
// each name in a column as wide as the widest.
struct help_line {
    const char *shown; // the option's forms, and its value
    const char *help;
};
inline constexpr help_line options_first[] = {
    {"-o, --output FILE", "write to FILE, not standard output"},
    {"-q, --quiet", "do not show warnings"}};
inline constexpr const char *option_line = "  %-*s  %s\n";
inline constexpr help_line options_last[] = {{"-h, --help", "show this help and exit"},
                                             {"-V, --version", "show the version and exit"},
                                             {"--", "end of options"}};

} // namespace ombrix_text
