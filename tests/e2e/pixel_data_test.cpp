// Pixel data chunks become PPM images: sizes, lengths that disagree, input
// that ends early, and output that cannot be written.
#include <gtest/gtest.h>

#include "case.hpp"
#include "support/img.hpp"

namespace {

using img::attributes;
using img::chunk;
using img::gray_ppm;
using img::pattern;
using img::pixel_data;
using img::ppm_header;

const std::string pre = img::preamble();
// Eight bytes fill a 4 x 2 image exactly, with both ends of the gray range among them. They are
// built from numbers because a literal starting with a zero byte would come out empty.
const std::string gray8 = img::bytes({0, 64, 128, 255, 1, 2, 3, 4});
const std::string other8 = img::bytes({9, 8, 7, 6, 5, 4, 3, 2});

// A second image after the first shows exactly where the first one ended.
const std::string next_image = pixel_data(other8);
// Fixed at 4 x 2, so a case whose first image has another size must announce 4 x 2 again before
// next_image. Otherwise the second image would be read with the size of the first.
const std::string next_ppm = gray_ppm(4, 2, other8);

// The cut-off cases rely on the first rows being the same however many rows are asked for:
// EndsInTheThirdRow sends part of wide(4, 4) and expects the samples of wide(4, 2).
std::string wide(int cols, int rows) {
    return pattern(cols, rows);
}

class PixelData : public testing::TestWithParam<run_case> {};
TEST_P(PixelData, Run) {
    expect_run(GetParam());
}

// HeaderTooLarge announces 10 bytes for a 4 x 2 image: 8 are read after the warning, so the next
// tag is found right behind them. The cut cases keep the 10 bytes of chunk header plus part of the
// pixels. EndsInTheThirdRow has 10 of 16 pixels, which is two whole rows and 2 bytes of a third,
// and only the whole rows may come out. Width9999CutMidRow likewise loses all 5000 bytes of its
// unfinished second row. NegativeAfterAGoodImage announces -4, which equals 4 x -1, so no mismatch
// warning precedes the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelData,
    testing::Values(
        run_case{"Gray4x2", pre + attributes(4, 2, 0) + pixel_data(gray8), gray_ppm(4, 2, gray8),
                 "", 0},
        run_case{"TwoImages", pre + attributes(4, 2, 0) + pixel_data(gray8) + next_image,
                 gray_ppm(4, 2, gray8) + next_ppm, "", 0},
        // The image's size, not the header, says how many bytes are read.
        run_case{"HeaderTooLarge", pre + attributes(4, 2, 0) + chunk("PD", gray8, 10) + next_image,
                 gray_ppm(4, 2, gray8) + next_ppm,
                 warning("pixel data length (10) does not match image size (8)"), 0},
        run_case{"HeaderTooSmall", pre + attributes(4, 2, 0) + chunk("PD", gray8, 4) + next_image,
                 gray_ppm(4, 2, gray8) + next_ppm,
                 warning("pixel data length (4) does not match image size (8)"), 0},
        run_case{"QuietHidesTheMismatch",
                 pre + attributes(4, 2, 0) + chunk("PD", gray8, 10),
                 gray_ppm(4, 2, gray8),
                 "",
                 0,
                 {"-q"}},
        run_case{"ZeroRows",
                 pre + attributes(4, 0, 0) + pixel_data("") + attributes(4, 2, 0) + next_image,
                 ppm_header(4, 0) + next_ppm, "", 0},
        run_case{"ZeroColumns",
                 pre + attributes(0, 3, 0) + pixel_data("") + attributes(4, 2, 0) + next_image,
                 ppm_header(0, 3) + next_ppm, "", 0},
        run_case{"EndsInTheThirdRow",
                 pre + attributes(4, 4, 0) + chunk("PD", wide(4, 4), 16).substr(0, 10 + 10),
                 ppm_header(4, 4) + img::gray_samples(wide(4, 2)), fatal("EOF / read error"), 1},
        run_case{"HeaderCut", pre + attributes(4, 2, 0) + "PD    8", "",
                 fatal("bad pixel data header"), 1},
        run_case{"BeforeAttributes", pre + pixel_data(gray8) + attributes(4, 2, 0), "",
                 fatal("missing attributes header"), 1},
        // No PPM has a negative side: refused before anything of it is written.
        run_case{"NegativeHeight", pre + attributes(4, -1, 0) + pixel_data(""), "",
                 warning("pixel data length (0) does not match image size (-4)") +
                     fatal("cannot write an image of negative size (4 x -1)"),
                 1},
        run_case{"NegativeWidth", pre + attributes(-2, 3, 0) + pixel_data("") + next_image, "",
                 warning("pixel data length (0) does not match image size (-6)") +
                     fatal("cannot write an image of negative size (-2 x 3)"),
                 1},
        run_case{"NegativeAfterAGoodImage",
                 pre + attributes(4, 2, 0) + pixel_data(gray8) + attributes(4, -1, 0) +
                     chunk("PD", "", -4),
                 gray_ppm(4, 2, gray8), fatal("cannot write an image of negative size (4 x -1)"),
                 1},
        // Rows wider than the work buffer come through it in pieces.
        run_case{"Width4096",
                 pre + attributes(4096, 3, 0) + pixel_data(wide(4096, 3)) + attributes(4, 2, 0) +
                     next_image,
                 gray_ppm(4096, 3, wide(4096, 3)) + next_ppm, "", 0},
        run_case{"Width4097",
                 pre + attributes(4097, 3, 0) + pixel_data(wide(4097, 3)) + attributes(4, 2, 0) +
                     next_image,
                 gray_ppm(4097, 3, wide(4097, 3)) + next_ppm, "", 0},
        run_case{"Width9999",
                 pre + attributes(9999, 2, 0) + pixel_data(wide(9999, 2)) + attributes(4, 2, 0) +
                     next_image,
                 gray_ppm(9999, 2, wide(9999, 2)) + next_ppm, "", 0},
        // Rows that run across the edges of what the converter reads ahead.
        run_case{"RowsAcrossTheReadAhead",
                 pre + attributes(4097, 70, 0) + pixel_data(wide(4097, 70)) + attributes(4, 2, 0) +
                     next_image,
                 gray_ppm(4097, 70, wide(4097, 70)) + next_ppm, "", 0},
        run_case{
            "Width9999CutMidRow",
            pre + attributes(9999, 3, 0) + pixel_data(wide(9999, 3)).substr(0, 10 + 9999 + 5000),
            ppm_header(9999, 3) + img::gray_samples(wide(9999, 1)), fatal("EOF / read error"), 1},
        // Attributes apply to the chunks after them only.
        run_case{"AttributesBetweenImages",
                 pre + attributes(4, 2, 0) + pixel_data(gray8) + attributes(2, 4, 0) +
                     pixel_data(other8),
                 gray_ppm(4, 2, gray8) + gray_ppm(2, 4, other8), "", 0}),
    case_name);

// Kept out of the table because its rows give input, arguments and expected results, but no
// redirection of standard output. The run needs a script that sends the output to a device.
TEST(PixelDataOutput, FullDiskIsAnError) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_process_streams;
    // 4096 pixels become 12288 sample bytes, three for each pixel, so there is a real amount of
    // output to lose. The input itself is sound, which leaves the output as the only cause of
    // failure.
    std::string input = pre + attributes(64, 64, 0) + pixel_data(wide(64, 64));
    // Every write to /dev/full fails as on a disk with no space left. The image is named as an
    // operand, so only standard output is redirected, and exec makes the converter's exit status
    // that of the script.
    run_result r = run_script("exec \"$IMG_CONVERT\" \"$INPUT\" > /dev/full", input);
    // Comparing the whole text also demands that the failure is reported just once, however many
    // writes fail. The reason after the colon is the system's own wording for a full device.
    EXPECT_EQ(r.err, fatal("write error: No space left on device"));
    // Without this status a pipeline or a script would take a truncated image for a finished one.
    EXPECT_EQ(r.status, 1);
}

} // namespace
