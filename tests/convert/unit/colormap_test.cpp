#include <gtest/gtest.h>

#include "convert/img_convert.hpp"
#include "state_from.hpp"
#include "support/img.hpp"

namespace {

// A payload of many entries must stop at the colormap's end: the fields
// after it in the state stay as they were.
TEST(ColormapChunk, EntriesPastTheColormapAreNotStored) {
    std::string payload(3 * 300, '\xff');
    test_state t = state_from(img::colormap(payload).substr(2) + "rest");
    t.state->have_attributes = true;
    t.state->cmaplen = 300;
    read_colormap(*t.state);
    EXPECT_EQ(t.state->colormap[255].blue, 255u);
    EXPECT_TRUE(t.state->have_attributes);
    EXPECT_TRUE(t.state->have_colormap);
    EXPECT_FALSE(t.state->have_pixel_data);
    EXPECT_EQ(t.state->cmaplen, 300);
    EXPECT_EQ(rest_of(t), "rest");
}

struct length_case {
    int32_t cmaplen;
    size_t payload;
    int32_t cmaplen_after;
};

class ColormapLength : public testing::TestWithParam<length_case> {};

// Only a payload shorter than announced lowers the announced length.
TEST_P(ColormapLength, SettlesTheAnnouncedLength) {
    test_state t = state_from(img::colormap(std::string(GetParam().payload, '\x01')).substr(2));
    t.state->have_attributes = true;
    t.state->cmaplen = GetParam().cmaplen;
    testing::internal::CaptureStderr();
    read_colormap(*t.state);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.state->cmaplen, GetParam().cmaplen_after);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ColormapLength,
                         testing::Values(length_case{2, 6, 2}, length_case{2, 9, 2},
                                         length_case{4, 6, 2}, length_case{4, 5, 1},
                                         length_case{4, 2, 0}, length_case{0, 6, 0},
                                         length_case{-3, 6, -3}, length_case{2000, 6000, 2000}));

} // namespace
