// pnm_to_img when its output cannot be written: one report, status 1, or the
// end by SIGPIPE that a pipeline expects.
#include <gtest/gtest.h>

#include "fault.hpp"
#include "support/run.hpp"

namespace {

// Small enough to stay in the output buffer until the end, and large enough
// to fill it many times over.
const std::string small = "P5 2 1 255\nab";
const std::string large = "P5 600 600 255\n" + std::string(360000, 'x');

const std::string no_reader = no_reader_script("PNM_TO_IMG");

class PnmOutputFault : public testing::TestWithParam<fault_case> {};

TEST_P(PnmOutputFault, EndsWithOneReport) {
    expect_one_report(GetParam(), "pnm_to_img");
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
