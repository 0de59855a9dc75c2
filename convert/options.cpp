#include "options.hpp"

#include <cstring>

#include "img_convert.hpp"
#include "png.hpp"
#include "reports.hpp"

#ifndef IMG_CONVERT_VERSION
#define IMG_CONVERT_VERSION "0"
#endif

namespace {

// More threads than this could only wait on one another and the disk.
constexpr int most_jobs = 256;

// A value as a usage report shows it: on one line, and no longer than a
// sensible value could be.
const char *shown(char (&out)[64], const char *value) {
    return ombrix_printable(out, sizeof out, value);
}

int jobs_wanted(const char *value) {
    int n = 0;
    bool digits = value[0] != '\0';
    for (const char *c = value; digits && *c != '\0'; ++c) {
        digits = *c >= '0' && *c <= '9';
        // Past four digits it is too large anyway; stop before n could overflow.
        if (digits) n = n > 10000 ? n : n * 10 + (*c - '0');
    }
    if (!digits || n < 1 || n > most_jobs) {
        char text[64];
        ombrix_usage_error(report::bad_jobs, shown(text, value));
    }
    return n;
}

output_format format_wanted(const char *value) {
    if (strcmp(value, "ppm") == 0) return output_format::ppm;
    if (strcmp(value, "png") == 0) return output_format::png;
    char text[64];
    ombrix_usage_error(report::bad_format, shown(text, value));
}

} // namespace

const char *format_extension(output_format format) {
    return format == output_format::png ? "png" : "ppm";
}

void take_options(int &argc, char **argv, run_options &options) {
    static ombrix_option own[] = {
        {"--output-dir", "DIR", report::a_folder, report::output_dir_help, nullptr, "-d"},
        {"--format", "FORMAT", report::a_format, report::format_help, nullptr, "-f"},
        {"--jobs", "N", report::a_number, report::jobs_help, nullptr, "-j"},
        {nullptr, nullptr, nullptr, nullptr, nullptr}};
    static ombrix_about about = {
        "img_convert", IMG_CONVERT_VERSION,   report::synopsis, report::summary,
        own,           report::batch_synopsis};
    ombrix_init(argc, argv, about);
    options.folder = own[0].value;
    if (own[1].value != nullptr) options.format = format_wanted(own[1].value);
    if (own[2].value != nullptr) options.jobs = jobs_wanted(own[2].value);
    if (options.format == output_format::png && !png_available()) ombrix_error(report::no_png);
}
