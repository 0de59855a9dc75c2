// Every report the library itself can give. With convert/reports.hpp this is
// the whole list of ways a run of img_convert can end or complain.
#pragma once

namespace ombrix_text {

// Fatal (status 1).
inline constexpr const char *unknown_option = "unknown option '%s'";
inline constexpr const char *missing_file_name = "option '%s' needs a file name";
inline constexpr const char *open_failed = "cannot open '%s': %s";
inline constexpr const char *create_failed = "cannot create '%s': %s";
inline constexpr const char *output_is_input = "cannot create '%s': it is the input file";
inline constexpr const char *write_failed = "write error: %s";
inline constexpr const char *negative_size = "cannot write an image of negative size (%d x %d)";
inline constexpr const char *bad_maxval = "maxval %d is outside 1 to 65535";
inline constexpr const char *row_too_large = "a row of %d pixels is too large";
inline constexpr const char *out_of_memory = "out of memory for a row of %d pixels";

// Usage (status 1 on standard error; status 0 on standard output for --help).
inline constexpr const char *usage = "usage: %s [options] %s\n";
inline constexpr const char *options = "options:\n"
                                       "  -o, --output FILE  write to FILE, not standard output\n"
                                       "  -q, --quiet        do not show warnings\n"
                                       "  -h, --help         show this help and exit\n"
                                       "  -V, --version      show the version and exit\n"
                                       "  --                 end of options\n";

} // namespace ombrix_text
