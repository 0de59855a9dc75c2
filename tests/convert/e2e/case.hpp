// One run of the built program and what it must give.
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

// What a usage error shows after its report.
inline const std::string usage = "usage: img_convert [options] [imgfile]\n"
                                 "options:\n"
                                 "  -o, --output FILE  write to FILE, not standard output\n"
                                 "  -q, --quiet        do not show warnings\n"
                                 "  -h, --help         show this help and exit\n"
                                 "  -V, --version      show the version and exit\n"
                                 "  --                 end of options\n";

inline std::string fatal(const std::string &text) {
    return "img_convert: " + text + "\n";
}
inline std::string warning(const std::string &text) {
    return "img_convert: " + text + "\n";
}

inline void expect_run(const run_case &c) {
    if (target_runs_interface() && !interface_takes("img_convert", c.args))
        GTEST_SKIP() << interface_has_no_files;
    run_result r = run_convert(c.args, c.input);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Whole images are too long to print; say where they part.
    size_t at = 0;
    while (at < r.out.size() && at < c.out.size() && r.out[at] == c.out[at])
        ++at;
    EXPECT_TRUE(r.out == c.out) << "standard output: " << r.out.size() << " bytes, expected "
                                << c.out.size() << "; first difference at byte " << at;
}

inline std::string case_name(const testing::TestParamInfo<run_case> &info) {
    return info.param.name;
}
