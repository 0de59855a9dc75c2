/*
 * Turns messages and the usage text into output on standard error, and holds the run's settings
 * for other code to ask. A report is formatted into a fixed buffer behind the program's name, then
 * handed to emit. Quiet silences only the two message functions; errors and plain reports still
 * come out. The usage and fatal paths end the process with status 1. The settings are plain
 * globals with no lock, so they belong before any threads start.
 */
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
bool output_option = false;

// Room for a report line, or for the usage and all the options.
constexpr size_t report_size = 2048;

// "<name>: <text>\n" into line; a text too long for it is cut.
void format_report(char (&line)[report_size], const char *format, va_list args) {
    int used = snprintf(line, sizeof line, "%s: ", current_about.name);
    // A name that fails to format or fills the buffer is dropped: the text then starts at 0, over
    // it.
    if (used < 0 || static_cast<size_t>(used) >= sizeof line) used = 0;
    int text = vsnprintf(line + used, sizeof line - used, format, args);
    // vsnprintf gives the length it wanted, not what it wrote. With 8 used and a text of 3000 the
    // sum is 3008, so end becomes 2046: the newline goes there and the terminator in the last
    // byte, 2047.
    size_t end = text < 0 ? static_cast<size_t>(used)
                          : std::min(sizeof line - 2, static_cast<size_t>(used + text));
    line[end] = '\n';
    line[end + 1] = '\0';
}

// format_report with its arguments given here.
void format_line(char (&line)[report_size], const char *format, ...) {
    va_list args;
    va_start(args, format);
    format_report(line, format, args);
    va_end(args);
}

// Everything said on standard error goes out in one write, so that reports
// from several processes sharing one terminal do not interleave mid-line.
void emit(const char *text) {
    (void)fwrite(text, 1, strlen(text), stderr);
}

// A report line made and said.
void emit_report(const char *format, va_list args) {
    char line[report_size];
    format_report(line, format, args);
    emit(line);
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
    // Keeps the pointer, not the characters: they must outlive the later ombrix_open_output, which
    // takes nullptr to mean standard output.
    output_file = name;
}
const char *output_name() {
    return output_file;
}
void set_output_option() {
    output_option = true;
}

// size must be at least 1, as the terminator is always written. With size 4, "ab\ncd" gives "ab?".
const char *printable(char *out, size_t size, const char *text) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        // Unsigned, or bytes from 0x80 up could compare as negative and turn UTF-8 names into
        // question marks.
        unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    out[i] = '\0';
    return out;
}

void format_usage(char *out, size_t size, const char *synopsis) {
    size_t used = 0;
    // Each piece as far as it fits; the last one cut short.
    auto put = [&](const char *format, auto... args) {
        if (used >= size) return;
        int n = snprintf(out + used, size - used, format, args...);
        // Counts the length wanted, so a cut piece pushes used to size or past it and every later
        // put does nothing.
        if (n > 0) used += static_cast<size_t>(n);
    };
    put(ombrix_text::usage, current_about.name, synopsis);
    if (current_about.other_synopsis != nullptr)
        put(ombrix_text::usage_more, current_about.name, current_about.other_synopsis);
    put("%s", "options:\n");

    // The program's own options as the usage shows them: forms and value.
    constexpr size_t most_options = 16;
    char own[most_options][64];
    size_t own_count = 0;
    // Ends at an entry without a name, or after 16 options. Short name "-q", name "--quick" and
    // value "N" give "-q, --quick N", cut at 63 characters.
    for (const ombrix_option *o = current_about.options;
         o != nullptr && o->name != nullptr && own_count < most_options; ++o) {
        snprintf(own[own_count++], sizeof own[0], "%s%s%s%s%s",
                 o->short_name != nullptr ? o->short_name : "",
                 o->short_name != nullptr ? ", " : "", o->name, o->value_name != nullptr ? " " : "",
                 o->value_name != nullptr ? o->value_name : "");
    }
    // The longest form of all three groups is needed before the first option line is put.
    int width = 0;
    for (const auto &line : ombrix_text::options_first)
        width = std::max(width, static_cast<int>(strlen(line.shown)));
    for (size_t i = 0; i < own_count; ++i)
        width = std::max(width, static_cast<int>(strlen(own[i])));
    for (const auto &line : ombrix_text::options_last)
        width = std::max(width, static_cast<int>(strlen(line.shown)));

    for (const auto &line : ombrix_text::options_first)
        put(ombrix_text::option_line, width, line.shown, line.help);
    // own was filled from the first option without gaps, so own[i] and options[i] are the same
    // option.
    for (size_t i = 0; i < own_count; ++i)
        put(ombrix_text::option_line, width, own[i], current_about.options[i].help);
    for (const auto &line : ombrix_text::options_last)
        put(ombrix_text::option_line, width, line.shown, line.help);
}

void write_failed(int error) {
    ombrix_fatal(ombrix_text::write_failed, strerror(ombrix_system::write_error(error)));
}

// Message and usage share one buffer to go out in one write: a message line of 48 bytes leaves
// 2000 for the usage, which starts over its terminator.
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

bool ombrix_quiet() {
    return quiet;
}

bool ombrix_output_option() {
    return output_option;
}

const char *ombrix_printable(char *out, size_t size, const char *text) {
    return ombrix_internal::printable(out, size, text);
}

namespace {

void file_report(const char *file, const char *format, va_list args) {
    char shown[512];
    ombrix_internal::printable(shown, sizeof shown, file);
    char text[report_size];
    vsnprintf(text, sizeof text, format, args);
    char line[report_size];
    // The finished text goes in as an argument, so a percent sign in it or in the file name is not
    // read as a format.
    format_line(line, "%s: %s", shown, text);
    emit(line);
}

} // namespace

void ombrix_file_message(const char *file, const char *format, ...) {
    if (quiet) return;
    va_list args;
    va_start(args, format);
    file_report(file, format, args);
    va_end(args);
}

void ombrix_file_error(const char *file, const char *format, ...) {
    va_list args;
    va_start(args, format);
    file_report(file, format, args);
    va_end(args);
}

void ombrix_report(const char *format, ...) {
    va_list args;
    va_start(args, format);
    emit_report(format, args);
    va_end(args);
}

void ombrix_error(const char *text) {
    ombrix_fatal("%s", text);
}

void ombrix_message(const char *format, ...) {
    if (quiet) return;
    va_list args;
    va_start(args, format);
    emit_report(format, args);
    va_end(args);
}

void ombrix_usage(const char *synopsis) {
    char text[report_size];
    ombrix_internal::format_usage(text, sizeof text, synopsis);
    emit(text);
    exit(1);
}

// Callers rely on this not returning: ombrix_alloc_row, for one, goes straight on after its
// checks.
void ombrix_fatal(const char *format, ...) {
    va_list args;
    va_start(args, format);
    emit_report(format, args);
    va_end(args);
    // Output already written stays: exit flushes it, as far as it can.
    exit(1);
}
