/*
 * Checks how read_header turns eight bytes of text into a number and where it leaves the stream,
 * then that input shorter than eight bytes ends the process with the caller's message.
 */
#include <gtest/gtest.h>

#include "convert/img_convert.hpp"
#include "state_from.hpp"

namespace {

struct header_case {
    // Exactly eight characters in each case: with fewer, the header would take in part of the
    // "next" appended after it.
    const char *bytes;
    int32_t value;
};

class ReadHeader : public testing::TestWithParam<header_case> {};

TEST_P(ReadHeader, ParsesLikeAtoiAndConsumesEightBytes) {
    test_state t = state_from(std::string(GetParam().bytes) + "next");
    EXPECT_EQ(read_header(*t.state, "bad header"), GetParam().value);
    EXPECT_EQ(rest_of(t), "next");
}

// Parsing stops at the first non-digit after the number, so "12ab5678" gives 12; with no number at
// all it gives 0.
INSTANTIATE_TEST_SUITE_P(Headers, ReadHeader,
                         testing::Values(header_case{"00000768", 768}, header_case{"     768", 768},
                                         header_case{"768     ", 768}, header_case{"        ", 0},
                                         header_case{"   -1234", -1234},
                                         header_case{"+0000042", 42}, header_case{"abcdefgh", 0},
                                         header_case{"12ab5678", 12},
                                         header_case{"99999999", 99999999},
                                         header_case{"\t\n\v  5 6", 5}));

TEST(ReadHeaderDeath, HeaderCutShortIsTheCallersReport) {
    for (const char *bytes : {"", "1", "1234567"}) {
        SCOPED_TRACE(bytes);
        // The statement runs in a child process, so its exit leaves this loop going; the anchored
        // pattern allows nothing else on stderr.
        EXPECT_EXIT(
            {
                test_state t = state_from(bytes);
                read_header(*t.state, "bad colormap header");
            },
            testing::ExitedWithCode(1), "^img_convert: bad colormap header\n$");
    }
}

} // namespace
