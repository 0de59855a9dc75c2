// One run of a built program and what it must give, for the tables of runs
// of img_convert and of pnm_to_img.
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "support/run.hpp"

struct run_case {
    const char *name;
    std::string input;
    std::string out;
    std::string err;
    int status;
    std::vector<std::string> args = {};
};

// Test names say enough; the bytes would drown the report.
inline void PrintTo(const run_case &c, std::ostream *os) {
    *os << c.name;
}

// What img_convert shows after the report of a usage error.
inline const std::string convert_usage =
    "usage: img_convert [options] [imgfile]\n"
    "       img_convert [options] -d DIR imgfile...\n"
    "options:\n"
    "  -o, --output FILE     write to FILE, not standard output\n"
    "  -q, --quiet           do not show warnings\n"
    "  -d, --output-dir DIR  convert each imgfile into a file in DIR\n"
    "  -f, --format FORMAT   write ppm (the default) or png\n"
    "  -j, --jobs N          with -d, convert N files at a time (default: cores)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "  --                    end of options\n";

// img_convert's reports.
inline std::string fatal(const std::string &text) {
    return "img_convert: " + text + "\n";
}
inline std::string warning(const std::string &text) {
    return "img_convert: " + text + "\n";
}

// What pnm_to_img shows after the report of a usage error.
inline const std::string pnm_usage = "usage: pnm_to_img [options] [pnmfile]\n"
                                     "options:\n"
                                     "  -o, --output FILE  write to FILE, not standard output\n"
                                     "  -q, --quiet        do not show warnings\n"
                                     "  --colors N         reduce color images to at most N colors "
                                     "(2 to 256)\n"
                                     "  --dither           dither when reducing colors\n"
                                     "  -h, --help         show this help and exit\n"
                                     "  -V, --version      show the version and exit\n"
                                     "  --                 end of options\n";

// pnm_to_img's reports.
inline std::string report(const std::string &text) {
    return "pnm_to_img: " + text + "\n";
}

// Where two byte strings first part, for a failure message: whole images are
// too long to print.
inline std::string first_difference(const std::string &got, const std::string &want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()) +
           "; first difference at byte " + std::to_string(at);
}

inline void expect_run(const run_case &c, const std::string &program = "img_convert") {
    if (target_runs_interface() && !interface_takes(program, c.args))
        GTEST_SKIP() << interface_has_no_files;
    run_result r = run_program(program, c.args, c.input);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out == c.out) << "standard output: " << first_difference(r.out, c.out);
}

inline std::string case_name(const testing::TestParamInfo<run_case> &info) {
    return info.param.name;
}
