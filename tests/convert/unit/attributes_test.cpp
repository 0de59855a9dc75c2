/*
 * Runs read_attributes alone on small made-up inputs and checks the numbers it stores, the bytes
 * it leaves unread, and the message and exit status when the length or payload is unusable. Each
 * input starts after the two-byte tag, which the handler expects to be consumed already. The last
 * test pins what init_state leaves before any chunk is read.
 */
#include <gtest/gtest.h>

#include "convert/img_convert.hpp"
#include "state_from.hpp"
#include "support/img.hpp"

namespace {

struct scan_case {
    const char *payload;
    int32_t cols, rows, cmaplen;
};

class AttributesScan : public testing::TestWithParam<scan_case> {};

// Before the chunk the fields hold 7, 8, 9, so a number the payload does not
// supply shows as the old value.
TEST_P(AttributesScan, TakesThreeFourCharacterNumbers) {
    const scan_case &c = GetParam();
    // The trailing "rest" shows that the whole announced payload is consumed, even where the
    // numbers end before it does.
    test_state t = state_from(img::chunk("AT", c.payload).substr(2) + "rest");
    t.state->cols = 7;
    t.state->rows = 8;
    t.state->cmaplen = 9;
    read_attributes(*t.state);
    EXPECT_EQ(t.state->cols, c.cols);
    EXPECT_EQ(t.state->rows, c.rows);
    EXPECT_EQ(t.state->cmaplen, c.cmaplen);
    EXPECT_TRUE(t.state->have_attributes);
    EXPECT_EQ(rest_of(t), "rest");
}

// A number takes at most four characters after its leading blanks and ends sooner at one that
// cannot continue it: "6404800016" gives 6404, 8000 and 16. In "99999" the fifth digit becomes
// rows, while the 9 in cmaplen is the old value.
INSTANTIATE_TEST_SUITE_P(
    Payloads, AttributesScan,
    testing::Values(scan_case{"064004800016", 640, 480, 16},
                    scan_case{" 640 480  16", 640, 480, 16},
                    scan_case{"6404800016", 6404, 8000, 16}, scan_case{"   4  -1   0", 4, -1, 0},
                    scan_case{"-999-999-999", -999, -999, -999}, scan_case{"+12+34+56", 12, 34, 56},
                    scan_case{" 640 480", 640, 480, 9}, scan_case{"  12", 12, 8, 9},
                    scan_case{"x", 7, 8, 9},
                    scan_case{" 640 480  16 and then some text", 640, 480, 16},
                    scan_case{"1 2 3", 1, 2, 3}, scan_case{"99999", 9999, 9, 9}));

TEST(AttributesScan, PayloadWithZeroBytesEndsAtTheFirst) {
    // The explicit size 13 keeps the bytes after the zero, which a plain literal would lose.
    test_state t = state_from(img::chunk("AT", std::string("  10\0  20  30", 13)).substr(2));
    read_attributes(*t.state);
    EXPECT_EQ(t.state->cols, 10);
    EXPECT_EQ(t.state->rows, 0);
    EXPECT_EQ(t.state->cmaplen, 0);
}

TEST(AttributesScan, LargestPayloadThatFitsIsRead) {
    // The numbers take 12 bytes and blanks fill up to 4095; one byte more is refused, as
    // TooLongForTheBuffer shows.
    std::string payload = "   1   2   3" + std::string(4095 - 12, ' ');
    test_state t = state_from(img::chunk("AT", payload).substr(2) + "rest");
    read_attributes(*t.state);
    EXPECT_EQ(t.state->cmaplen, 3);
    EXPECT_EQ(rest_of(t), "rest");
}

struct failure_case {
    const char *name;
    std::string bytes; // what follows the tag
    const char *report;
};

class AttributesFailure : public testing::TestWithParam<failure_case> {};

TEST_P(AttributesFailure, EndsTheRunWithItsReport) {
    // The handler exits the process, so it runs in a child; the anchors demand that the report is
    // all of stderr.
    EXPECT_EXIT(
        {
            test_state t = state_from(GetParam().bytes);
            read_attributes(*t.state);
        },
        testing::ExitedWithCode(1), std::string("^img_convert: ") + GetParam().report + "\n$");
}

// FarTooLong has no payload yet reports the length, so the limit must be checked before the
// payload is read.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AttributesFailure,
    testing::Values(failure_case{"HeaderCut", "   1", "bad attributes header"},
                    failure_case{"NoHeader", "", "bad attributes header"},
                    failure_case{"ZeroLength", "       0   1   2   3", "bad attributes buf"},
                    failure_case{"BlankHeader", "           1   2   3", "bad attributes buf"},
                    failure_case{"NegativeLength", "      -5   1   2   3", "bad attributes buf"},
                    failure_case{"PayloadCut", "      12   1   2", "bad attributes buf"},
                    failure_case{"TooLongForTheBuffer", "    4096" + std::string(4096, ' '),
                                 "attributes buf too long"},
                    failure_case{"FarTooLong", "99999999", "attributes buf too long"}),
    [](const testing::TestParamInfo<failure_case> &info) { return std::string(info.param.name); });

TEST(InitState, NothingIsSetBeforeAnyChunk) {
    test_state t = state_from("");
    EXPECT_EQ(t.state->cols, 0);
    EXPECT_EQ(t.state->rows, 0);
    EXPECT_EQ(t.state->cmaplen, 0);
    EXPECT_FALSE(t.state->have_attributes || t.state->have_colormap || t.state->have_pixel_data);
    for (const ombrix_pixel &entry : t.state->colormap) {
        EXPECT_EQ(entry.red | entry.green | entry.blue, 0u);
    }
}

} // namespace
