// The colours of an image, collected as rows are indexed.
#include <gtest/gtest.h>

#include <vector>

#include "pnm_to_img/pnm_to_img.hpp"

namespace {

struct table_fixture : testing::Test {
    color_table colors{};
    unsigned char identity[256];
    void SetUp() override {
        clear_colors(colors);
        for (int i = 0; i < 256; ++i)
            identity[i] = static_cast<unsigned char>(i);
    }
    std::vector<unsigned char> index(const std::vector<ombrix_pixel> &row, bool &fits) {
        std::vector<unsigned char> out(row.size());
        fits = index_row(colors, row.data(), row.size(), identity, out.data());
        return out;
    }
};

using Colors = table_fixture;

TEST_F(Colors, NumberedInTheOrderTheyFirstAppear) {
    bool fits = false;
    std::vector<unsigned char> first = index({{9, 9, 9}, {1, 2, 3}, {9, 9, 9}, {3, 2, 1}}, fits);
    EXPECT_TRUE(fits);
    // A later row starts with the colour that ended the last one, then older ones.
    std::vector<unsigned char> second = index({{3, 2, 1}, {1, 2, 3}, {0, 0, 0}}, fits);
    EXPECT_TRUE(fits);
    EXPECT_EQ(first, (std::vector<unsigned char>{0, 1, 0, 2}));
    EXPECT_EQ(second, (std::vector<unsigned char>{2, 1, 3}));
    ASSERT_EQ(colors.count, 4);
    EXPECT_EQ(std::vector<unsigned char>(colors.rgb, colors.rgb + 12),
              (std::vector<unsigned char>{9, 9, 9, 1, 2, 3, 3, 2, 1, 0, 0, 0}));
    EXPECT_FALSE(colors.all_gray);
}

TEST_F(Colors, ScaledBeforeTheyAreCompared) {
    // At maxval 1, 1 and 1 are one colour, white.
    unsigned char scale[2];
    build_scale(scale, 1);
    std::vector<ombrix_pixel> row = {{1, 1, 1}, {0, 1, 0}, {1, 1, 1}};
    std::vector<unsigned char> out(3);
    ASSERT_TRUE(index_row(colors, row.data(), row.size(), scale, out.data()));
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 1, 0}));
    EXPECT_EQ(colors.rgb[0], 255);
    EXPECT_EQ(colors.rgb[3], 0);
    EXPECT_EQ(colors.rgb[4], 255);
}

TEST_F(Colors, GrayWhileEveryColourHasEqualSamples) {
    bool fits = false;
    index({{0, 0, 0}, {200, 200, 200}}, fits);
    EXPECT_TRUE(colors.all_gray);
    index({{200, 200, 201}}, fits);
    EXPECT_FALSE(colors.all_gray);
}

// 256 colours fit, every one of 2^24 keys may collide with others in the
// slots; the 257th does not fit.
TEST_F(Colors, TwoHundredFiftySixFitAndNoMore) {
    std::vector<ombrix_pixel> row;
    for (uint32_t i = 0; i < 256; ++i)
        row.push_back({i, (i * 97) & 255, 255 - i});
    bool fits = false;
    std::vector<unsigned char> out = index(row, fits);
    ASSERT_TRUE(fits);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i);
    // Each found again by its key, in any order.
    std::vector<ombrix_pixel> again(row.rbegin(), row.rend());
    out = index(again, fits);
    ASSERT_TRUE(fits);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 255 - i);
    index({{1, 2, 3}}, fits);
    EXPECT_FALSE(fits);
    EXPECT_EQ(colors.count, 256);
}

TEST_F(Colors, ClearedForTheNextImage) {
    bool fits = false;
    index({{1, 2, 3}}, fits);
    clear_colors(colors);
    std::vector<unsigned char> out = index({{4, 5, 6}, {1, 2, 3}}, fits);
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 1}));
    EXPECT_EQ(colors.count, 2);
}

} // namespace
