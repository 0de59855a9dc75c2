// Scaling samples to 0..255: round(v * 255 / maxval), halves up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/stream.hpp"

#include "pnm_to_img/pnm_to_img.hpp"

namespace {

// Exhaustive over the small maxvals and over the largest, where products are
// largest; the exact value in long double is independent of the integer rule.
TEST(Scale, IsRoundOfTheExactQuotient) {
    std::vector<int> maxvals;
    for (int m = 1; m <= 1024; ++m)
        maxvals.push_back(m);
    for (int m : {4095, 4096, 32767, 32768, 65534, 65535})
        maxvals.push_back(m);
    static unsigned char table[65536];
    for (int m : maxvals) {
        build_scale(table, m);
        for (int v = 0; v <= m; ++v) {
            long double exact = static_cast<long double>(v) * 255 / m;
            auto want = static_cast<unsigned>(std::floor(exact + 0.5L));
            ASSERT_EQ(table[v], want) << "v " << v << ", maxval " << m;
        }
    }
}

// Halves occur only for even maxvals, and go up.
TEST(Scale, HalvesGoUp) {
    EXPECT_EQ(scale_sample(1, 2), 128);     // 127.5
    EXPECT_EQ(scale_sample(3, 10), 77);     // 76.5
    EXPECT_EQ(scale_sample(1, 510), 1);     // 0.5
    EXPECT_EQ(scale_sample(257, 514), 128); // 127.5
    EXPECT_EQ(scale_sample(65535, 65535), 255);
    EXPECT_EQ(scale_sample(0, 65535), 0);
    EXPECT_EQ(scale_sample(1, 1), 255);
}

// What a stream of images costs in scale table entries, counted: an image
// pays for a table only when it has at least as many samples as the table
// has entries, so images that change maxval cost their pixels, not a table
// each. The bytes written must be the same either way.
struct cost_case {
    const char *name;
    std::string stream;
    uint64_t entries; // table entries the run fills
};

void PrintTo(const cost_case &c, std::ostream *os) {
    *os << c.name;
}

// Images of cols x 1 pixels of one sample each, maxval taking turns.
std::string images(int count, int cols, const char *magic, std::initializer_list<int> maxvals) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        int maxval = maxvals.begin()[static_cast<size_t>(i) % maxvals.size()];
        out +=
            std::string(magic) + " " + std::to_string(cols) + " 1 " + std::to_string(maxval) + "\n";
        int samples = cols * (std::string(magic) == "P6" || std::string(magic) == "P3" ? 3 : 1);
        for (int j = 0; j < samples; ++j) {
            int v = (j * 7 + i) % (maxval + 1);
            if (magic[1] == '2' || magic[1] == '3') {
                out += std::to_string(v) + " ";
            } else if (maxval > 255) {
                out += static_cast<char>(v >> 8);
                out += static_cast<char>(v & 0xff);
            } else {
                out += static_cast<char>(v);
            }
        }
    }
    return out;
}

class ScaleCost : public testing::TestWithParam<cost_case> {};

TEST_P(ScaleCost, BoundedByTheSamples) {
    const cost_case &c = GetParam();
    static pnm_to_img_state state;
    file_ptr input = stream_of(c.stream);
    file_ptr output(tmpfile());
    init_state(state, input.get(), output.get());
    convert_stream(state);
    EXPECT_EQ(state.scale_entries, c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ScaleCost,
    testing::Values(
        cost_case{"EmptyImagesChangingMaxval", images(1000, 0, "P5", {65535, 65534}), 0},
        // Three samples at maxval 2 pay for its table of three, once: the
        // images between build none.
        cost_case{"SmallImagesChangingMaxval", images(200, 3, "P5", {65535, 1000, 2}), 3},
        cost_case{"SmallColourImagesChangingMaxval", images(200, 2, "P6", {65535, 300, 7}), 0},
        cost_case{"SmallPlainImagesChangingMaxval", images(200, 2, "P3", {999, 998}), 0},
        // 12 samples at maxval 7 pay for a table of 8, built once for all.
        cost_case{"LargerImagesShareOneTable", images(50, 12, "P5", {7}), 8},
        cost_case{"LargerImagesTakingTurns", images(4, 12, "P6", {7, 3}), 8 + 4 + 8 + 4}),
    [](const testing::TestParamInfo<cost_case> &info) { return std::string(info.param.name); });

// Scaled one by one or through the table, a sample becomes the same level.
TEST(ScaleCost, SmallAndLargeImagesScaleAlike) {
    static pnm_to_img_state state;
    std::string small = images(1, 3, "P5", {1000});
    std::string large = images(1, 3000, "P5", {1000});
    std::string written[2];
    for (int i = 0; i < 2; ++i) {
        file_ptr input = stream_of(i == 0 ? small : large);
        file_ptr output(tmpfile());
        init_state(state, input.get(), output.get());
        convert_stream(state);
        EXPECT_EQ(state.scale_entries, i == 0 ? 0u : 1001u);
        rewind(output.get());
        written[i] = rest_of(output.get());
    }
    // The first three levels of each are those of samples 0, 7 and 14.
    const size_t start = 8 + 22 + 10;
    ASSERT_GT(written[0].size(), start + 2);
    ASSERT_GT(written[1].size(), start + 2);
    EXPECT_EQ(written[0].substr(start, 3), written[1].substr(start, 3));
    EXPECT_EQ(static_cast<unsigned char>(written[0][start + 1]), scale_sample(7, 1000));
}

} // namespace
