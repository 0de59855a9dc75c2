/*
 * Checks that read_header turns eight bytes into the number atoi would give and leaves the stream
 * right after them. Fixed cases cover blanks, signs and stray characters, a random run compares
 * against atoi itself, and death tests cover input that ends too soon.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "convert/img_convert.hpp"
#include "state_from.hpp"

namespace {

struct header_case {
    std::string bytes;
    int32_t value;
};

// Prints the bytes escaped, since some cases hold control characters or a zero byte.
void PrintTo(const header_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.bytes);
}

class ReadHeader : public testing::TestWithParam<header_case> {};

TEST_P(ReadHeader, ParsesLikeAtoiAndConsumesEightBytes) {
    test_state t = state_from(GetParam().bytes + "next");
    EXPECT_EQ(read_header(*t.state, "bad header"), GetParam().value);
    EXPECT_EQ(rest_of(t), "next");
}

// A sign counts only directly before a digit, so "  - 5   " gives 0.
INSTANTIATE_TEST_SUITE_P(
    Headers, ReadHeader,
    testing::Values(
        header_case{"00000768", 768}, header_case{"     768", 768}, header_case{"768     ", 768},
        header_case{"        ", 0}, header_case{"   -1234", -1234}, header_case{"+0000042", 42},
        header_case{"abcdefgh", 0}, header_case{"12ab5678", 12}, header_case{"99999999", 99999999},
        header_case{"\t\n\v  5 6", 5}, header_case{"\f\r-00007", -7}, header_case{"  - 5   ", 0},
        header_case{"+-5     ", 0}, header_case{"--5     ", 0}, header_case{"-       ", 0},
        header_case{std::string("  \0 1234", 8), 0}, header_case{"-9999999", -9999999}));

// Headers made of the bytes that matter to atoi, in every arrangement a
// few thousand draws give, read one after another from one stream: each
// must read as atoi reads it.
TEST(ReadHeader, AgreesWithAtoi) {
    // The zero byte is appended separately because a literal converted to a string would end at
    // it.
    const std::string alphabet = std::string("  \t\n\v\f\r+-0123456789x") + '\0';
    // The fixed seed gives the same headers on every run, so a failure can be repeated.
    std::mt19937 draw(8);
    std::vector<std::string> headers(20000, std::string(8, ' '));
    std::string stream;
    for (std::string &bytes : headers) {
        for (char &c : bytes)
            c = alphabet[draw() % alphabet.size()];
        stream += bytes;
    }
    test_state t = state_from(stream);
    for (const std::string &bytes : headers) {
        // Eight characters reach 99999999 at most, so atoi cannot overflow here.
        ASSERT_EQ(read_header(*t.state, "bad header"), atoi(bytes.c_str()))
            << testing::PrintToString(bytes);
    }
}

TEST(ReadHeaderDeath, HeaderCutShortIsTheCallersReport) {
    // Lengths 0, 1 and 7 all fall short of eight, and the message passed in must come out
    // unchanged.
    for (const char *bytes : {"", "1", "1234567"}) {
        SCOPED_TRACE(bytes);
        EXPECT_EXIT(
            {
                test_state t = state_from(bytes);
                read_header(*t.state, "bad colormap header");
            },
            testing::ExitedWithCode(1), "^img_convert: bad colormap header\n$");
    }
}

} // namespace
