// One run of pnm_to_img and what it must give.
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "support/run.hpp"

// Describes a run as a table row and checks it: expect_run passes input and args to the program,
// then compares both output streams and the exit status. report and usage supply text for err, and
// a row's name labels it in test output.
struct pnm_case {
    const char *name;
    std::string input;
    std::string out;
    std::string err;
    int status;
    // Last and defaulted, so a row without arguments can end at status.
    std::vector<std::string> args = {};
};

inline void PrintTo(const pnm_case &c, std::ostream *os) {
    *os << c.name;
}

inline std::string report(const std::string &text) {
    return "pnm_to_img: " + text + "\n";
}

inline const std::string usage = "usage: pnm_to_img [options] [pnmfile]\n"
                                 "options:\n"
                                 "  -o, --output FILE  write to FILE, not standard output\n"
                                 "  -q, --quiet        do not show warnings\n"
                                 "  --colors N         reduce color images to at most N colors "
                                 "(2 to 256)\n"
                                 "  --dither           dither when reducing colors\n"
                                 "  -h, --help         show this help and exit\n"
                                 "  -V, --version      show the version and exit\n"
                                 "  --                 end of options\n";

// Where two byte strings first part, for a failure message.
inline std::string first_difference(const std::string &got, const std::string &want) {
    // Stops at the shorter length when one string begins the other: "ab" against "abc" gives byte
    // 2.
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()) +
           "; first difference at byte " + std::to_string(at);
}

inline void expect_run(const pnm_case &c) {
    // GTEST_SKIP returns from this function only; a caller's later statements still run.
    if (target_runs_interface() && !interface_takes("pnm_to_img", c.args))
        GTEST_SKIP() << interface_has_no_files;
    run_result r = run_program("pnm_to_img", c.args, c.input);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Compared as a bool, so a mismatch prints sizes and an offset, not whole binary images.
    EXPECT_TRUE(r.out == c.out) << "standard output: " << first_difference(r.out, c.out);
}

// GoogleTest needs these names unique within a suite, in letters, digits and underscores.
inline std::string pnm_case_name(const testing::TestParamInfo<pnm_case> &info) {
    return info.param.name;
}
