// PPM as the library writes it in every form it offers: raw rows at maxval
// 255, below it (one byte a sample, clamped) and above it (two bytes, most
// significant first), and plain rows, byte for byte on every target.
// ppm_decoder_test.cpp has ImageMagick read the forms back.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ombrix/ombrix.hpp"
#include "support/img.hpp"
#include "written.hpp"

namespace {

struct form_case {
    const char *name;
    pixels row;
    int maxval;
    bool plain;
    std::string bytes; // header and row
};

void PrintTo(const form_case &c, std::ostream *os) {
    *os << c.name;
}

class WriteForm : public testing::TestWithParam<form_case> {};

TEST_P(WriteForm, ExactBytes) {
    const form_case &c = GetParam();
    EXPECT_EQ(written(c.row, 1, c.maxval, c.plain), c.bytes);
}

using img::bytes;

INSTANTIATE_TEST_SUITE_P(
    Forms, WriteForm,
    testing::Values(
        form_case{"Raw255",
                  {{1, 2, 3}, {253, 254, 255}},
                  255,
                  false,
                  "P6\n2 1\n255\n" + bytes({1, 2, 3, 253, 254, 255})},
        // Samples above maxval are written as maxval, in every form.
        form_case{"Raw15Clamps",
                  {{0, 7, 15}, {16, 255, 70000}},
                  15,
                  false,
                  "P6\n2 1\n15\n" + bytes({0, 7, 15, 15, 15, 15})},
        form_case{"Raw1", {{0, 1, 2}}, 1, false, "P6\n1 1\n1\n" + bytes({0, 1, 1})},
        form_case{"Raw256TwoBytes",
                  {{255, 256, 300}},
                  256,
                  false,
                  "P6\n1 1\n256\n" + bytes({0, 255, 1, 0, 1, 0})},
        form_case{"Raw1000MostSignificantFirst",
                  {{0, 256, 999}, {1000, 1001, 65535}},
                  1000,
                  false,
                  "P6\n2 1\n1000\n" + bytes({0, 0, 1, 0, 3, 0xe7, 3, 0xe8, 3, 0xe8, 3, 0xe8})},
        form_case{"Raw65535",
                  {{65535, 258, 1}},
                  65535,
                  false,
                  "P6\n1 1\n65535\n" + bytes({0xff, 0xff, 1, 2, 0, 1})},
        form_case{
            "Plain255", {{0, 128, 255}, {1, 2, 3}}, 255, true, "P3\n2 1\n255\n0 128 255 1 2 3\n"},
        form_case{"PlainClamps", {{50, 101, 4000000000u}}, 100, true, "P3\n1 1\n100\n50 100 100\n"},
        form_case{
            "Plain65535", {{65535, 0, 40000}}, 65535, true, "P3\n1 1\n65535\n65535 0 40000\n"},
        form_case{"NoPixels", {}, 255, false, "P6\n0 1\n255\n"}),
    [](const testing::TestParamInfo<form_case> &info) { return std::string(info.param.name); });

TEST(WriteHeader, WritesAnySizeInFull) {
    EXPECT_EQ(written({}, 0, 65535, false), "P6\n0 0\n65535\n");
    FILE *stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    ombrix_write_header(stream, 2147483647, 2147483647, 1, true);
    rewind(stream);
    char text[64] = {};
    EXPECT_EQ(fread(text, 1, sizeof text - 1, stream), 27u);
    EXPECT_STREQ(text, "P3\n2147483647 2147483647\n1\n");
    fclose(stream);
}

// Headers one after another, each changing one thing from the last or
// repeating it: each must be its own.
TEST(WriteHeader, EachAsItsImageSays) {
    struct header {
        int cols, rows, maxval;
        bool plain;
    };
    const header sequence[] = {{3, 2, 255, false}, {3, 2, 255, false}, {4, 2, 255, false},
                               {4, 5, 255, false}, {4, 5, 15, false},  {4, 5, 15, true},
                               {4, 5, 15, true},   {3, 2, 255, false}, {0, 0, 255, false}};
    FILE *stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    std::string expected;
    for (const header &h : sequence) {
        ombrix_write_header(stream, h.cols, h.rows, h.maxval, h.plain);
        expected += std::string(h.plain ? "P3\n" : "P6\n") + std::to_string(h.cols) + " " +
                    std::to_string(h.rows) + "\n" + std::to_string(h.maxval) + "\n";
    }
    rewind(stream);
    std::string out;
    for (int c; (c = fgetc(stream)) != EOF;)
        out += static_cast<char>(c);
    fclose(stream);
    EXPECT_EQ(out, expected);
}

// The raw forms share one row buffer, kept between rows and grown to the
// widest. Each row here is wider, in bytes, than any before it in the run, so
// each grows the buffer, in every raw form: it must grow to the whole row.
TEST(WriteRawRow, GrowsItsBufferInEveryForm) {
    struct step {
        int cols;
        int maxval;
    };
    const step steps[] = {{20000, 255}, {20001, 65535}, {50000, 100}, {50001, 256}, {120000, 255}};
    for (const step &s : steps) {
        pixels row = varied(s.cols, static_cast<uint32_t>(s.maxval));
        std::string want =
            "P6\n" + std::to_string(s.cols) + " 1\n" + std::to_string(s.maxval) + "\n";
        for (const ombrix_pixel &p : row) {
            for (uint32_t sample : {p.red, p.green, p.blue}) {
                if (s.maxval > 255) want += static_cast<char>(sample >> 8);
                want += static_cast<char>(sample & 0xff);
            }
        }
        EXPECT_TRUE(written(row, 1, s.maxval, false) == want)
            << s.cols << " pixels at maxval " << s.maxval;
    }
}

// Plain rows keep every line under 70 characters, break only between
// samples, and end with a line end of their own.
TEST(WritePlainRow, LinesUnderSeventyCharacters) {
    for (int maxval : {1, 255, 65535}) {
        pixels row = varied(100, static_cast<uint32_t>(maxval));
        std::string out = written(row, 2, maxval, true);
        std::string header = "P3\n100 2\n" + std::to_string(maxval) + "\n";
        ASSERT_EQ(out.compare(0, header.size(), header), 0) << out.substr(0, 40);
        std::istringstream lines(out.substr(header.size()));
        std::string line;
        std::vector<uint32_t> samples;
        int count = 0;
        while (std::getline(lines, line)) {
            ++count;
            EXPECT_LT(line.size(), 70u) << "maxval " << maxval << ": " << line;
            EXPECT_TRUE(!line.empty() && line.front() != ' ' && line.back() != ' ') << line;
            std::istringstream numbers(line);
            uint32_t n;
            while (numbers >> n)
                samples.push_back(n);
        }
        EXPECT_GT(count, 2) << "maxval " << maxval << ": the rows were not broken into lines";
        EXPECT_EQ(out.back(), '\n');
        std::vector<uint32_t> want;
        for (int r = 0; r < 2; ++r) {
            for (const ombrix_pixel &p : row)
                want.insert(want.end(), {p.red, p.green, p.blue});
        }
        EXPECT_EQ(samples, want) << "maxval " << maxval;
    }
}

} // namespace
