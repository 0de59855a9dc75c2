// What the library refuses: sizes no PPM has, maxvals outside 1 to 65535,
// row storage that cannot be had, and writes that fail. Each ends the run
// with status 1 and one report, and writes nothing of what it refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ombrix/ombrix.hpp"

namespace {

const ombrix_pixel two[2] = {{1, 2, 3}, {4, 5, 6}};

// Each refusal writes into a file of its own, which must stay empty.
struct refusal {
    const char *name;
    void (*act)(FILE *stream);
    const char *report;
    // AddressSanitizer's allocator, told to fail as malloc would, says so
    // on a line of its own first.
    bool allocator_may_warn = false;
};

void PrintTo(const refusal &c, std::ostream *os) {
    *os << c.name;
}

class Refusal : public testing::TestWithParam<refusal> {};

TEST_P(Refusal, EndsTheRunAndWritesNothing) {
    const refusal &c = GetParam();
    // Named by the case, not drawn at random: where a death test starts the
    // program afresh (Windows), the child runs this body again and must
    // write into the very file the parent then reads.
    const std::string path = testing::TempDir() + "library_test_" + c.name;
    std::ofstream(path, std::ios::binary).close();
    EXPECT_EXIT(
        {
            FILE *stream = fopen(path.c_str(), "wb");
            c.act(stream);
        },
        testing::ExitedWithCode(1),
        // The sanitizer's allocator may warn first; the report must still be
        // the last line. (No groups: GoogleTest's regular expressions on
        // Windows have none.)
        std::string(c.allocator_may_warn ? "" : "^") + "library_tests: " + c.report + "\n$");
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    file.close();
    EXPECT_EQ(content.str(), "");
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        refusal{"NegativeWidth", [](FILE *s) { ombrix_write_header(s, -1, 2, 255, false); },
                "cannot write an image of negative size \\(-1 x 2\\)"},
        refusal{"NegativeHeight", [](FILE *s) { ombrix_write_header(s, 2, -5, 255, true); },
                "cannot write an image of negative size \\(2 x -5\\)"},
        refusal{"RowOfNegativeWidth", [](FILE *s) { ombrix_write_row(s, two, -2, 255, false); },
                "cannot write an image of negative size \\(-2 x 1\\)"},
        refusal{"HeaderMaxvalZero", [](FILE *s) { ombrix_write_header(s, 2, 1, 0, false); },
                "maxval 0 is outside 1 to 65535"},
        refusal{"HeaderMaxvalTooLarge", [](FILE *s) { ombrix_write_header(s, 2, 1, 65536, true); },
                "maxval 65536 is outside 1 to 65535"},
        refusal{"RowMaxvalNegative", [](FILE *s) { ombrix_write_row(s, two, 2, -1, false); },
                "maxval -1 is outside 1 to 65535"},
        refusal{"RowMaxvalTooLarge", [](FILE *s) { ombrix_write_row(s, two, 2, 65536, false); },
                "maxval 65536 is outside 1 to 65535"},
        refusal{"PlainRowMaxvalZero", [](FILE *s) { ombrix_write_row(s, two, 2, 0, true); },
                "maxval 0 is outside 1 to 65535"},
        // Row storage: a count below zero, a size past what memory can
        // address, and a size no machine has.
        refusal{"RowOfNegativeCount", [](FILE *) { ombrix_alloc_row(-1, sizeof(ombrix_pixel)); },
                "a row of -1 pixels is too large"},
        refusal{"RowPastTheAddressSpace", [](FILE *) { ombrix_alloc_row(2, SIZE_MAX / 2 + 1); },
                "a row of 2 pixels is too large"},
        refusal{"RowLargerThanMemory", [](FILE *) { ombrix_alloc_row(INT_MAX, size_t{1} << 32); },
                "out of memory for a row of 2147483647 pixels", true}),
    [](const testing::TestParamInfo<refusal> &info) { return std::string(info.param.name); });

// A stream open for reading only fails every write at once, so each write
// operation must see its own failure.
struct failed_write {
    const char *name;
    void (*act)(FILE *stream);
};

void PrintTo(const failed_write &c, std::ostream *os) {
    *os << c.name;
}

class FailedWrite : public testing::TestWithParam<failed_write> {};

TEST_P(FailedWrite, EndsTheRun) {
    EXPECT_EXIT(
        {
            // Any file there is, open only for reading.
            FILE *stream = fopen(__FILE__, "rb");
            setvbuf(stream, nullptr, _IONBF, 0);
            GetParam().act(stream);
        },
        testing::ExitedWithCode(1), "^library_tests: write error: .+\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    testing::Values(
        failed_write{"Header", [](FILE *s) { ombrix_write_header(s, 2, 1, 255, false); }},
        failed_write{"RawRow", [](FILE *s) { ombrix_write_row(s, two, 2, 255, false); }},
        failed_write{"NarrowRow", [](FILE *s) { ombrix_write_row(s, two, 2, 15, false); }},
        failed_write{"WideRow", [](FILE *s) { ombrix_write_row(s, two, 2, 1000, false); }},
        failed_write{"PlainRow", [](FILE *s) { ombrix_write_row(s, two, 2, 255, true); }}),
    [](const testing::TestParamInfo<failed_write> &info) { return std::string(info.param.name); });

// Storage for a row is zeroed, and nothing is too little to ask for.
TEST(AllocRow, ZeroedAndNeverNull) {
    auto *row = static_cast<ombrix_pixel *>(ombrix_alloc_row(1000, sizeof(ombrix_pixel)));
    ASSERT_NE(row, nullptr);
    for (int j = 0; j < 1000; ++j)
        EXPECT_EQ(row[j].red | row[j].green | row[j].blue, 0u) << j;
    ombrix_free_row(row);
    void *none = ombrix_alloc_row(0, sizeof(ombrix_pixel));
    EXPECT_NE(none, nullptr);
    ombrix_free_row(none);
}

} // namespace
