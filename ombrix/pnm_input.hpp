// What the PNM and PAM header and row readers share: reading a byte at a
// time, numbers kept as written for reports, and the checks every header
// passes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ombrix.hpp"

namespace ombrix_pnm {

// White space as the PNM formats count it.
inline bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// The next byte, or EOF at the end of the input; a failing read is fatal, so
// that it never passes for an input that ended.
int next(FILE *stream);

// The input ended where text (a fatal report) says it must not, unless it
// failed: then the failure is the report.
[[noreturn]] void ended(FILE *stream, const char *text);

// A new image's rows begin: nothing is pending from an earlier one.
void start_rows();

// A decimal number from the input: its value, which stops growing well past
// any limit it is checked against, and its first digits for reports.
struct number {
    uint64_t value = 0;
    char text[24] = {};
    size_t length = 0;
};
void add_digit(number &n, int c);

// A width or height that fits an int, else fatal; name is the field's.
int dimension(const number &n, const char *name);

// A maxval of 1 to 65535, else fatal.
int maxval(const number &n);

// The rest of a PAM header, after its "P7".
void read_pam_header(FILE *stream, ombrix_pnm_header &header);

} // namespace ombrix_pnm
