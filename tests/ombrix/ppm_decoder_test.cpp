// ImageMagick reads back every form of PPM the library writes: plain rows,
// maxval below 255 and above it.
#include <gtest/gtest.h>

#include <string>

#include "support/run.hpp"
#include "written.hpp"

namespace {

// What ImageMagick is here, or why there is none. /usr/local/bin/convert
// may be a stand-in on machines of this kind.
struct decoder_probe {
    bool found;
    std::string text;
};

const decoder_probe &imagemagick() {
    static const decoder_probe probe = [] {
        run_result r = run_script("p=/usr/bin/convert\n"
                                  "[ -x $p ] && $p -version 2>/dev/null | grep -q '^Version: "
                                  "ImageMagick' && { echo $p; exit 0; }\n"
                                  "echo 'no ImageMagick at /usr/bin/convert'; exit 1\n",
                                  "");
        return decoder_probe{r.status == 0, r.out.substr(0, r.out.find('\n'))};
    }();
    return probe;
}

struct readback_case {
    const char *name;
    int cols, rows, maxval;
    bool plain;
    int depth; // of the samples ImageMagick writes back
    int scale; // each sample comes back multiplied by this
};

void PrintTo(const readback_case &c, std::ostream *os) {
    *os << c.name;
}

class ImageMagickReads : public testing::TestWithParam<readback_case> {};

TEST_P(ImageMagickReads, ThePixelsWritten) {
    const readback_case &c = GetParam();
    const decoder_probe &found = imagemagick();
    if (!found.found) GTEST_SKIP() << "ImageMagick cannot be run here: " << found.text;

    pixels row = varied(c.cols, static_cast<uint32_t>(c.maxval));
    std::string ppm = written(row, c.rows, c.maxval, c.plain);
    std::string want;
    for (int r = 0; r < c.rows; ++r) {
        for (const ombrix_pixel &p : row) {
            for (uint32_t sample : {p.red, p.green, p.blue}) {
                uint32_t v = sample * static_cast<uint32_t>(c.scale);
                if (c.depth == 16) want += static_cast<char>(v >> 8);
                want += static_cast<char>(v & 0xff);
            }
        }
    }
    run_result r = run_script(found.text + " ppm:- -depth " + std::to_string(c.depth) +
                                  " -endian MSB rgb:- < \"$INPUT\"",
                              ppm);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == want) << r.out.size() << " bytes decoded, " << want.size() << " expected";
}

INSTANTIATE_TEST_SUITE_P(Forms, ImageMagickReads,
                         testing::Values(readback_case{"Plain255", 40, 3, 255, true, 8, 1},
                                         // 15 scales to 255 as 17 times itself, so no rounding.
                                         readback_case{"Raw15", 40, 3, 15, false, 8, 17},
                                         readback_case{"Raw65535", 40, 3, 65535, false, 16, 1},
                                         readback_case{"Plain65535", 40, 3, 65535, true, 16, 1}),
                         [](const testing::TestParamInfo<readback_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
