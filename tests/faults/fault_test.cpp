// Runs whose surroundings fail: standard output that cannot be written, and
// input that trickles in a byte at a time.
#include <gtest/gtest.h>

#include "fault.hpp"
#include "outcome.hpp"
#include "support/img.hpp"
#include "support/run.hpp"

namespace {

// One image that fits the output buffer, so the failure shows only at the
// final flush; and one several times larger, so a write fails mid-run.
const std::string small = img::preamble() + img::attributes(2, 1, 0) + img::pixel_data("ab");
const std::string large =
    img::preamble() + img::attributes(300, 300, 0) + img::pixel_data(img::pattern(300, 300));

// Enough images without pixels that their headers alone overrun any output
// buffer, then a chunk cut short: a header that fails to be written must end
// the run before that cut is reached.
const std::string headers_only = [] {
    std::string input = img::preamble() + img::attributes(0, 1, 0);
    for (int i = 0; i < 40000; ++i)
        input += img::pixel_data("");
    return input + "PD   ";
}();

const std::string no_reader = no_reader_script("IMG_CONVERT");

class OutputFault : public testing::TestWithParam<fault_case> {};

TEST_P(OutputFault, EndsWithOneReport) {
    expect_one_report(GetParam(), "img_convert");
}

const char *write_error = "img_convert: write error: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFault,
    testing::Values(
        // Closed standard output: a named input file takes descriptor 1, read-only.
        fault_case{"ClosedStdoutFileSmall", "\"$IMG_CONVERT\" \"$INPUT\" >&-", &small, 1,
                   std::string(write_error) + "Bad file descriptor"},
        fault_case{"ClosedStdoutFileLarge", "\"$IMG_CONVERT\" \"$INPUT\" >&-", &large, 1,
                   std::string(write_error) + "Bad file descriptor"},
        fault_case{"ClosedStdoutStdinSmall", "\"$IMG_CONVERT\" < \"$INPUT\" >&-", &small, 1,
                   std::string(write_error) + "Bad file descriptor"},
        fault_case{"ClosedStdoutStdinLarge", "\"$IMG_CONVERT\" < \"$INPUT\" >&-", &large, 1,
                   std::string(write_error) + "Bad file descriptor"},
        fault_case{"HeadersIntoFullDisk", "\"$IMG_CONVERT\" \"$INPUT\" > /dev/full", &headers_only,
                   1, std::string(write_error) + "No space left on device"},
        // What the program says of itself is output like any other.
        fault_case{"HelpIntoFullDisk", "\"$IMG_CONVERT\" --help > /dev/full", &small, 1,
                   std::string(write_error) + "No space left on device"},
        fault_case{"VersionIntoFullDisk", "\"$IMG_CONVERT\" --version > /dev/full", &small, 1,
                   std::string(write_error) + "No space left on device"},
        fault_case{"HelpIntoClosedStdout", "\"$IMG_CONVERT\" --help >&-", &small, 1,
                   std::string(write_error) + "Bad file descriptor"},
        fault_case{"VersionIntoClosedStdout", "\"$IMG_CONVERT\" --version >&-", &small, 1,
                   std::string(write_error) + "Bad file descriptor"},
        // SIGPIPE ignored: the write fails with EPIPE and is reported.
        fault_case{"NoReaderSigpipeIgnoredSmall", "trap '' PIPE; " + no_reader, &small, 1,
                   std::string(write_error) + "Broken pipe"},
        fault_case{"NoReaderSigpipeIgnoredLarge", "trap '' PIPE; " + no_reader, &large, 1,
                   std::string(write_error) + "Broken pipe"},
        // SIGPIPE as inherited: the signal ends the run, as for `| head`.
        fault_case{"NoReaderSigpipeDefault", no_reader, &large, 128 + 13, ""}),
    [](const testing::TestParamInfo<fault_case> &info) { return std::string(info.param.name); });

// A pipe fed one byte per write gives the converter short reads everywhere;
// nothing may change, errors included.
struct trickle_case {
    const char *name;
    std::string input;
};

void PrintTo(const trickle_case &c, std::ostream *os) {
    *os << c.name;
}

class TricklingInput : public testing::TestWithParam<trickle_case> {};

TEST_P(TricklingInput, SameAsTheFile) {
    const std::string &input = GetParam().input;
    // Through img.js, which takes no file name, the input is read whole from
    // standard input instead.
    run_result file = run_convert(target_runs_interface() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{"{file}"},
                                  input);
    run_result piped = run_script("dd if=\"$INPUT\" bs=1 status=none | \"$IMG_CONVERT\"; "
                                  "exit ${PIPESTATUS[1]}",
                                  input);
    EXPECT_EQ(piped.status, file.status);
    EXPECT_EQ(piped.err, file.err);
    EXPECT_TRUE(piped.out == file.out)
        << piped.out.size() << " bytes, " << file.out.size() << " from the file";
    EXPECT_EQ(check_outcome(piped), "");
}

const std::string two_images = img::preamble() + "xy" + img::attributes(3, 2, 3) +
                               img::colormap("\x10\x20\x30\x40\x50\x60\x70\x80\x90") +
                               img::pixel_data(img::bytes({0, 1, 2, 2, 1, 0})) + "zz" +
                               img::pixel_data(img::bytes({1, 1, 1, 0, 0, 0}));

INSTANTIATE_TEST_SUITE_P(
    Inputs, TricklingInput,
    testing::Values(trickle_case{"TwoImages", two_images},
                    // Rows wider than the work buffer come through it in pieces.
                    trickle_case{"WideRows", img::preamble() + img::attributes(5000, 2, 0) +
                                                 img::pixel_data(img::pattern(5000, 2))},
                    // Cut inside a row, and inside a colormap.
                    trickle_case{"CutInRow", two_images.substr(0, two_images.size() - 2)},
                    trickle_case{"CutInColormap", two_images.substr(0, 40)}),
    [](const testing::TestParamInfo<trickle_case> &info) { return std::string(info.param.name); });

} // namespace
