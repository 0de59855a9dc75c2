#include <gtest/gtest.h>

#include "convert/img_convert.hpp"
#include "state_from.hpp"

namespace {

// n bytes with no tag on the two-byte step, and "AT" just off it all along:
// a scan that slips by one byte finds a tag at once.
std::string stray(size_t n) {
    std::string out = "x";
    while (out.size() < n)
        out += "AT";
    return out.substr(0, n);
}

size_t find(const std::string &bytes) {
    return find_tag(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

const char *const tags[] = {"AT", "CM", "PD"};

// Far enough to cross several of the blocks the scan takes at once, and to
// put a tag at every place within one.
constexpr size_t span = 300;

TEST(FindTag, FindsEachTagAtEveryEvenOffset) {
    for (const char *tag : tags) {
        for (size_t at = 0; at + 2 <= span; at += 2) {
            std::string bytes = stray(span);
            bytes.replace(at, 2, tag);
            ASSERT_EQ(find(bytes), at) << tag << " at " << at;
        }
    }
}

TEST(FindTag, SeesNoTagOffTheStep) {
    for (const char *tag : tags) {
        for (size_t at = 1; at + 2 <= span; at += 2) {
            std::string bytes(span, 'x');
            bytes.replace(at, 2, tag);
            ASSERT_EQ(find(bytes), span) << tag << " at " << at;
        }
    }
}

// A pair one bit away from a tag is stray data, in either of its bytes.
TEST(FindTag, SeesNoPairThatDiffersFromATagInOneBit) {
    for (const char *tag : tags) {
        for (int bit = 0; bit < 16; ++bit) {
            std::string near = tag;
            near[static_cast<size_t>(bit / 8)] ^= static_cast<char>(1 << (bit % 8));
            for (size_t at = 0; at + 2 <= 70; at += 2) {
                std::string bytes(70, 'x');
                bytes.replace(at, 2, near);
                ASSERT_EQ(find(bytes), 70u) << near << " at " << at;
            }
        }
    }
}

struct find_case {
    const char *name;
    std::string bytes;
    size_t found;
};

void PrintTo(const find_case &c, std::ostream *os) {
    *os << c.name;
}

class FindTagIn : public testing::TestWithParam<find_case> {};

TEST_P(FindTagIn, Bytes) {
    EXPECT_EQ(find(GetParam().bytes), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTagIn,
    testing::Values(find_case{"Empty", "", 0}, find_case{"OneByte", "A", 0},
                    find_case{"TagAlone", "CM", 0},
                    // A last byte on its own is no pair: the size rounds down.
                    find_case{"OddSize", "xyz", 2}, find_case{"HalfATagAtTheEnd", "xyP", 2},
                    find_case{"FirstOfTwo", stray(100) + "PD" + stray(64) + "AT", 100},
                    find_case{"LowerCase", "atcmpdAtCmPd", 12},
                    find_case{"AfterALongStretch", stray(100000) + "CM", 100000}),
    [](const testing::TestParamInfo<find_case> &info) { return std::string(info.param.name); });

// Every byte comes out once and in order, whatever the pieces asked for and
// wherever the refills fall.
TEST(ReadInput, HandsOutEveryByteInOrder) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < 2 * input_buffer_size + 1000; ++i)
        bytes += static_cast<char>((i * 131 + i / 251) & 0xff);
    for (size_t piece :
         {size_t{1}, size_t{7}, work_buffer_size, input_buffer_size - 1, input_buffer_size + 3}) {
        test_state t = state_from(bytes);
        std::string got, chunk(piece, '\0');
        size_t n;
        while ((n = read_input(*t.state, reinterpret_cast<unsigned char *>(chunk.data()), piece)) !=
               0) {
            got.append(chunk, 0, n);
            if (n < piece) break;
        }
        EXPECT_TRUE(got == bytes) << "pieces of " << piece << ": " << got.size() << " bytes";
        EXPECT_EQ(read_input(*t.state, reinterpret_cast<unsigned char *>(chunk.data()), 1), 0u);
    }
}

// The scan stops at the tag and leaves it unread, also when the tag or the
// pair before it is cut by the end of what was read ahead.
TEST(SkipToTag, StopsAtTheTagAcrossARefill) {
    for (size_t at = input_buffer_size - 4; at <= input_buffer_size + 2; ++at) {
        // One byte in front puts the step on odd offsets, for a tag at one.
        std::string lead = at % 2 == 0 ? "" : "y";
        test_state t = state_from(lead + stray(at - lead.size()) + "PD" + "rest");
        unsigned char skipped;
        if (!lead.empty()) {
            ASSERT_EQ(read_input(*t.state, &skipped, 1), 1u);
        }
        ASSERT_TRUE(skip_to_tag(*t.state)) << at;
        EXPECT_EQ(rest_of(t), "PDrest") << at;
    }
}

TEST(SkipToTag, EndsOnAnOddByteLeftOver) {
    std::string bytes = stray(input_buffer_size + 1);
    test_state t = state_from(bytes);
    EXPECT_FALSE(skip_to_tag(*t.state));
    EXPECT_EQ(rest_of(t), bytes.substr(bytes.size() - 1));
}

} // namespace
