#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "internal.hpp"
#include "ombrix.hpp"
#include "texts.hpp"

namespace {

ombrix_about current_about = {"ombrix", "", "", ""};
bool quiet = false;

// A report is built whole and written in one call, so that reports from
// several processes sharing one terminal do not interleave mid-line.
void report(const char *format, va_list args) {
    char line[1024];
    int used = snprintf(line, sizeof line, "%s: ", current_about.name);
    if (used < 0 || static_cast<size_t>(used) >= sizeof line) used = 0;
    vsnprintf(line + used, sizeof line - used, format, args);
    fprintf(stderr, "%s\n", line);
}

} // namespace

namespace ombrix_internal {

const ombrix_about &about() {
    return current_about;
}
void set_about(const ombrix_about &about) {
    current_about = about;
}
void set_quiet(bool q) {
    quiet = q;
}

const char *printable(char *out, size_t size, const char *text) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    out[i] = '\0';
    return out;
}

void fatal(const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(format, args);
    va_end(args);
    // Output already written stays: exit flushes it, as far as it can.
    exit(1);
}

} // namespace ombrix_internal

void ombrix_error(const char *text) {
    ombrix_internal::fatal("%s", text);
}

void ombrix_message(const char *format, ...) {
    if (quiet) return;
    va_list args;
    va_start(args, format);
    report(format, args);
    va_end(args);
}

void ombrix_usage(const char *synopsis) {
    fprintf(stderr, ombrix_text::usage, current_about.name, synopsis);
    fputs(ombrix_text::options, stderr);
    exit(1);
}
