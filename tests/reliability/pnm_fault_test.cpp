// pnm_to_img when its output cannot be written: one report, status 1, or the
// end by SIGPIPE that a pipeline expects.
#include <gtest/gtest.h>

#include "support/run.hpp"

namespace {

// Small enough to stay in the output buffer until the end, and large enough
// to fill it many times over.
const std::string small = "P5 2 1 255\nab";
const std::string large = "P5 600 600 255\n" + std::string(360000, 'x');

const std::string no_reader = "mkfifo \"$INPUT.go\"; "
                              "{ read -r _ < \"$INPUT.go\"; \"$PNM_TO_IMG\" \"$INPUT\"; } | "
                              "{ exec 0<&-; echo > \"$INPUT.go\"; }; "
                              "exit ${PIPESTATUS[0]}";

struct fault_case {
    const char *name;
    std::string script;
    const std::string *input;
    int status;
    std::string err_start;
};

void PrintTo(const fault_case &c, std::ostream *os) {
    *os << c.name;
}

class PnmOutputFault : public testing::TestWithParam<fault_case> {};

TEST_P(PnmOutputFault, EndsWithOneReport) {
    const fault_case &c = GetParam();
    run_result r = run_script(c.script, *c.input);
    int status = c.status;
    std::string err_start = c.err_start;
    // Windows has no SIGPIPE: the write fails, as when the signal is ignored.
    if (target_is_windows() && status == 128 + 13) {
        status = 1;
        err_start = "pnm_to_img: write error: Broken pipe";
    }
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.err.rfind(err_start, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.empty() ? std::string::npos : r.err.size() - 1) << r.err;
}

const std::string write_error = "pnm_to_img: write error: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, PnmOutputFault,
    testing::Values(fault_case{"ClosedStdoutSmall", "\"$PNM_TO_IMG\" \"$INPUT\" >&-", &small, 1,
                               write_error + "Bad file descriptor"},
                    fault_case{"ClosedStdoutLarge", "\"$PNM_TO_IMG\" < \"$INPUT\" >&-", &large, 1,
                               write_error + "Bad file descriptor"},
                    fault_case{"NoReaderSigpipeIgnored", "trap '' PIPE; " + no_reader, &large, 1,
                               write_error + "Broken pipe"},
                    fault_case{"NoReaderSigpipeDefault", no_reader, &large, 128 + 13, ""}),
    [](const testing::TestParamInfo<fault_case> &info) { return std::string(info.param.name); });

} // namespace
