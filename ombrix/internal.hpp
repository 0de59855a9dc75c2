// What the library's own files share and callers never see.
#pragma once

#include "ombrix.hpp"

namespace ombrix_internal {

const ombrix_about &about();
void set_about(const ombrix_about &about);
void set_quiet(bool quiet);

// A fatal report from a printf-style format.
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A copy of text fit for a one-line report: control characters become '?'.
// Returns out.
const char *printable(char *out, size_t size, const char *text);

} // namespace ombrix_internal
