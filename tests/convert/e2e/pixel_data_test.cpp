// Pixel data chunks as only a run shows them: an option, rows across what
// the converter reads ahead, and output that cannot be written. What a file
// alone gives is in the conformance suite (suite/).
#include <gtest/gtest.h>

#include "support/case.hpp"
#include "support/img.hpp"

namespace {

using img::attributes;
using img::chunk;
using img::gray_ppm;
using img::pattern;
using img::pixel_data;

const std::string pre = img::preamble();
const std::string gray8 = img::bytes({0, 64, 128, 255, 1, 2, 3, 4});
const std::string other8 = img::bytes({9, 8, 7, 6, 5, 4, 3, 2});

// A second image after the first shows exactly where the first one ended.
const std::string next_image = pixel_data(other8);
const std::string next_ppm = gray_ppm(4, 2, other8);

std::string wide(int cols, int rows) {
    return pattern(cols, rows);
}

class PixelData : public testing::TestWithParam<run_case> {};
TEST_P(PixelData, Run) {
    expect_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelData,
    testing::Values(run_case{"QuietHidesTheMismatch",
                             pre + attributes(4, 2, 0) + chunk("PD", gray8, 10),
                             gray_ppm(4, 2, gray8),
                             "",
                             0,
                             {"-q"}},
                    // Rows that run across the edges of what the converter reads ahead.
                    run_case{"RowsAcrossTheReadAhead",
                             pre + attributes(4097, 70, 0) + pixel_data(wide(4097, 70)) +
                                 attributes(4, 2, 0) + next_image,
                             gray_ppm(4097, 70, wide(4097, 70)) + next_ppm, "", 0}),
    case_name);

TEST(PixelDataOutput, FullDiskIsAnError) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_process_streams;
    std::string input = pre + attributes(64, 64, 0) + pixel_data(wide(64, 64));
    run_result r = run_script("exec \"$IMG_CONVERT\" \"$INPUT\" > /dev/full", input);
    EXPECT_EQ(r.err, fatal("write error: No space left on device"));
    EXPECT_EQ(r.status, 1);
}

} // namespace
