#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.hpp"
#include "ombrix.hpp"
#include "system.hpp"
#include "texts.hpp"

namespace {

ombrix_about current_about = {"ombrix", "", "", ""};
bool quiet = false;
const char *output_file = nullptr;

// Room for a report line, or for the usage and all the options.
constexpr size_t report_size = 2048;

// "<name>: <text>\n" into line; a text too long for it is cut.
void format_report(char (&line)[report_size], const char *format, va_list args) {
    int used = snprintf(line, sizeof line, "%s: ", current_about.name);
    if (used < 0 || static_cast<size_t>(used) >= sizeof line) used = 0;
    int text = vsnprintf(line + used, sizeof line - used, format, args);
    size_t end = text < 0 ? static_cast<size_t>(used)
                          : std::min(sizeof line - 2, static_cast<size_t>(used + text));
    line[end] = '\n';
    line[end + 1] = '\0';
}

// Everything said on standard error goes out in one write, so that reports
// from several processes sharing one terminal do not interleave mid-line.
void emit(const char *text) {
    (void)fwrite(text, 1, strlen(text), stderr);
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
void set_output_name(const char *name) {
    output_file = name;
}
const char *output_name() {
    return output_file;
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

void format_usage(char *out, size_t size, const char *synopsis) {
    size_t used = 0;
    // Each piece as far as it fits; the last one cut short.
    auto put = [&](const char *format, const char *a, const char *b) {
        if (used >= size) return;
        int n = snprintf(out + used, size - used, format, a, b);
        if (n > 0) used += static_cast<size_t>(n);
    };
    put(ombrix_text::usage, current_about.name, synopsis);
    put("%s%s", ombrix_text::options_first, "");
    for (const ombrix_option *o = current_about.options; o != nullptr && o->name != nullptr; ++o) {
        char shown[64];
        snprintf(shown, sizeof shown, "%s%s%s", o->name, o->value_name != nullptr ? " " : "",
                 o->value_name != nullptr ? o->value_name : "");
        put(ombrix_text::option_line, shown, o->help);
    }
    put("%s%s", ombrix_text::options_last, "");
}

void write_failed(int error) {
    ombrix_fatal(ombrix_text::write_failed, strerror(ombrix_system::write_error(error)));
}

void usage_error(const char *format, va_list args) {
    char line[report_size];
    format_report(line, format, args);
    size_t used = strlen(line);
    format_usage(line + used, sizeof line - used, current_about.synopsis);
    emit(line);
    exit(1);
}

} // namespace ombrix_internal

void ombrix_usage_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    ombrix_internal::usage_error(format, args);
}

void ombrix_error(const char *text) {
    ombrix_fatal("%s", text);
}

void ombrix_message(const char *format, ...) {
    if (quiet) return;
    char line[report_size];
    va_list args;
    va_start(args, format);
    format_report(line, format, args);
    va_end(args);
    emit(line);
}

void ombrix_usage(const char *synopsis) {
    char text[report_size];
    ombrix_internal::format_usage(text, sizeof text, synopsis);
    emit(text);
    exit(1);
}

void ombrix_fatal(const char *format, ...) {
    char line[report_size];
    va_list args;
    va_start(args, format);
    format_report(line, format, args);
    va_end(args);
    emit(line);
    // Output already written stays: exit flushes it, as far as it can.
    exit(1);
}
