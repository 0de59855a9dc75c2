// The library writes what pnm_to_img writes: the same pixels, given as rows
// or as a PPM or PGM stream of them, give the same img file byte for byte,
// reduced or not, one image or several.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "imgwrite.h"
#include "support/run.hpp"
#include "writing.hpp"

namespace {

// The image as pnm_to_img reads it: PGM for gray, PPM for the others.
std::string pnm_of(const image &im) {
    std::string size = std::to_string(im.cols) + " " + std::to_string(im.rows) + "\n255\n";
    // A gray image's pixels go out as they stand; an indexed image goes through rgb(), so
    // pnm_to_img sees its colours but not its palette.
    if (im.format == IMGWRITE_GRAY) return "P5\n" + size + im.pixels;
    return "P6\n" + size + im.rgb();
}

// One img file's worth of images, in file order. The name also ends up in the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct agreement {
    const char *name;
    std::vector<image> images;
};

const std::vector<agreement> agreements = {
    {"gray", {gray_image(7, 5)}},
    {"few_colors", {colors_image(6, 5, 7)}},
    {"gray_colors", {image{3, 1, IMGWRITE_RGB, std::string("\1\1\1\7\7\7\1\1\1")}}},
    {"all_256", {colors_image(16, 16, 256)}},
    {"indexed", {indexed_image(9, 4, 5)}},
    {"many_colors", {gradient(33, 21)}},
    {"several",
     {gray_image(3, 2), colors_image(4, 4, 12), gray_image(5, 1), gradient(20, 10),
      indexed_image(4, 3, 2), gray_image(2, 2)}},
};

// GoogleTest finds this by the argument's namespace and prints the name in place of a dump of the
// object's bytes.
void PrintTo(const agreement &a, std::ostream *out) {
    *out << a.name;
}

class Agrees : public testing::TestWithParam<agreement> {};

TEST_P(Agrees, WithPnmToImg) {
    const agreement &a = GetParam();
    std::string pnm;
    size_t most_colors = 0;
    for (const image &im : a.images) {
        pnm += pnm_of(im);
        std::string rgb = im.rgb();
        // One bit for each 24-bit colour, 2 MiB in all, made afresh for each image because the
        // limit of 256 holds per image, not per file.
        std::vector<bool> seen(1 << 24);
        size_t colors = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            // Samples 1, 7, 1 give key 0x010701. The cast to unsigned char comes first: where char
            // is signed, a sample of 0xff would otherwise widen to a huge index past the end of
            // seen.
            auto key = static_cast<size_t>(static_cast<unsigned char>(rgb[i])) << 16 |
                       static_cast<size_t>(static_cast<unsigned char>(rgb[i + 1])) << 8 |
                       static_cast<unsigned char>(rgb[i + 2]);
            colors += seen[key] ? 0 : 1;
            seen[key] = true;
        }
        // The largest count of a single image, not a sum. Gray images are left out, as they do not
        // count towards the refusal expected below.
        if (im.format != IMGWRITE_GRAY) most_colors = std::max(most_colors, colors);
    }
    for (int colors : {0, 2, 16, 256}) {
        for (int dither : {0, 1}) {
            // Dithering is tried only along with a reduction, which leaves seven runs for each
            // agreement.
            if (colors == 0 && dither) continue;
            std::vector<std::string> args;
            if (colors > 0) args = {"--colors", std::to_string(colors)};
            if (dither) args.push_back("--dither");
            run_result expected = run_program("pnm_to_img", args, pnm);

            written out;
            ASSERT_EQ(imgwrite_set_colors(out.w, colors, dither), IMGWRITE_OK);
            int status = IMGWRITE_OK;
            for (const image &im : a.images) {
                status = write_image(out.w, im);
                // Stop at the first refusal, and skip the finish too: a further call would replace
                // the error that is compared below.
                if (status != IMGWRITE_OK) break;
            }
            if (status == IMGWRITE_OK) status = imgwrite_finish(out.w);

            std::string how = a.name + std::string(" --colors ") + std::to_string(colors) +
                              (dither ? " --dither" : "");
            if (colors == 0 && most_colors > 256) {
                // Both refuse, in the same words.
                EXPECT_EQ(expected.status, 1) << how;
                EXPECT_EQ(expected.err, "pnm_to_img: " + std::string(imgwrite_error(out.w)) + "\n")
                    << how;
                EXPECT_EQ(imgwrite_error_code(out.w), IMGWRITE_E_TOO_MANY_COLORS) << how;
                continue;
            }
            ASSERT_EQ(expected.status, 0) << how << ": " << expected.err;
            ASSERT_EQ(status, IMGWRITE_OK) << how << ": " << imgwrite_error(out.w);
            // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
            EXPECT_TRUE(out.bytes == expected.out) << how << ": the bytes differ";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Api, Agrees, testing::ValuesIn(agreements),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
