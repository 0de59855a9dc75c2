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

// 256 colours fit, whichever they are, and the 257th does not: colours
// spread over the 2^24, colours that share all but their low bits, colours
// that share only their low bits (black first among them: a node never used
// holds black's high bits, zero), and colours chosen to fall in one slot of a
// table hashed by multiplying by 0x9e3779b1 into 2^14 slots.
struct palette_case {
    const char *name;
    std::vector<ombrix_pixel> (*colors)();
};

void PrintTo(const palette_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<ombrix_pixel> from_keys(const std::vector<uint32_t> &keys) {
    std::vector<ombrix_pixel> row;
    for (uint32_t key : keys)
        row.push_back({key >> 16, (key >> 8) & 255, key & 255});
    return row;
}

std::vector<ombrix_pixel> spread() {
    std::vector<ombrix_pixel> row;
    for (uint32_t i = 0; i < 256; ++i)
        row.push_back({i, (i * 97) & 255, 255 - i});
    return row;
}

std::vector<ombrix_pixel> sharing_high_bits() {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 256; ++i)
        keys.push_back(0x123400 | i);
    return from_keys(keys);
}

std::vector<ombrix_pixel> sharing_low_bits() {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 256; ++i)
        keys.push_back(i << 16 | (255 - i) << 8 | 0x5a);
    return from_keys(keys);
}

// Black, then colours whose low bits are all black's.
std::vector<ombrix_pixel> from_black_sharing_low_bits() {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 256; ++i)
        keys.push_back(i << 16);
    return from_keys(keys);
}

std::vector<ombrix_pixel> colliding() {
    // k * 0x9e3779b1 = h (mod 2^32) for every h whose top 14 bits are 0.
    uint32_t inverse = 0x9e3779b1u;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - 0x9e3779b1u * inverse;
    std::vector<uint32_t> keys;
    for (uint32_t h = 0; keys.size() < 256; ++h) {
        uint32_t key = h * inverse;
        if (key < (1u << 24)) keys.push_back(key);
    }
    return from_keys(keys);
}

class Palettes : public table_fixture, public testing::WithParamInterface<palette_case> {};

TEST_P(Palettes, TwoHundredFiftySixFitAndNoMore) {
    std::vector<ombrix_pixel> row = GetParam().colors();
    ASSERT_EQ(row.size(), 256u);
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
    for (size_t i = 0; i < row.size(); ++i) {
        ASSERT_EQ(colors.rgb[3 * i], row[i].red);
        ASSERT_EQ(colors.rgb[3 * i + 1], row[i].green);
        ASSERT_EQ(colors.rgb[3 * i + 2], row[i].blue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, Palettes,
    testing::Values(palette_case{"Spread", spread},
                    palette_case{"SharingHighBits", sharing_high_bits},
                    palette_case{"SharingLowBits", sharing_low_bits},
                    palette_case{"FromBlackSharingLowBits", from_black_sharing_low_bits},
                    palette_case{"CollidingInAMultiplicativeHash", colliding}),
    [](const testing::TestParamInfo<palette_case> &info) { return std::string(info.param.name); });

// What an earlier image left in the table names no colour of the next one,
// even where it points at an index the next one uses.
TEST_F(Colors, LeftoversOfTheLastImageNameNothing) {
    bool fits = false;
    index({{1, 2, 3}, {1, 2, 4}, {9, 9, 9}}, fits);
    clear_colors(colors);
    std::vector<unsigned char> out = index({{1, 2, 4}, {1, 2, 3}, {8, 8, 8}, {9, 9, 9}}, fits);
    EXPECT_TRUE(fits);
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 1, 2, 3}));
    EXPECT_EQ(colors.count, 4);
    EXPECT_EQ(std::vector<unsigned char>(colors.rgb, colors.rgb + 12),
              (std::vector<unsigned char>{1, 2, 4, 1, 2, 3, 8, 8, 8, 9, 9, 9}));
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
