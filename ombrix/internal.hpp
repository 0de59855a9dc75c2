// What the library's own files share and callers never see.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "ombrix.hpp"

namespace ombrix_internal {

const ombrix_about &about();
void set_about(const ombrix_about &about);
void set_quiet(bool quiet);

// The file -o/--output named, or nullptr for standard output.
void set_output_name(const char *name);
// -o/--output was given, whatever it named.
void set_output_option();
const char *output_name();

// The fatal report of a failed write, from the errno it left.
[[noreturn]] void write_failed(int error);

// A usage error: its report (from a printf-style format), then the usage.
[[noreturn]] void usage_error(const char *format, va_list args);

// The usage line and the options, for --help and for usage errors.
void format_usage(char *out, size_t size, const char *synopsis);

// A copy of text fit for a one-line report: control characters become '?'.
// Returns out.
const char *printable(char *out, size_t size, const char *text);

} // namespace ombrix_internal
