// The library's PNM and PAM reader on its own: headers, rows, the end of a
// stream, and every way bad input is refused.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ombrix/ombrix.hpp"
#include "support/pnm.hpp"
#include "support/stream.hpp"

// Found by the standard algorithms, as ombrix_pixel lives here.
static bool operator==(const ombrix_pixel &a, const ombrix_pixel &b) {
    // The order of the fields does not matter here, but the place of the operator does.
    // std::vector's own == compares elements from inside std and finds this operator through the
    // namespace of ombrix_pixel, which would not reach one in the unnamed namespace below.
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

namespace {

using kind = ombrix_pnm_kind;

// Reads the rows of one image into a single block, row r starting at pixel r * cols. The header
// must be the one just read from the same stream. Afterwards the stream stands behind the last
// row, so the next header can be read from there.
std::vector<ombrix_pixel> read_image(FILE *file, const ombrix_pnm_header &h) {
    // Both sides are widened before the product, which is then taken in size_t and not in int. An
    // image with no rows or no columns gives an empty vector.
    std::vector<ombrix_pixel> pixels(static_cast<size_t>(h.cols) * static_cast<size_t>(h.rows));
    for (int r = 0; r < h.rows; ++r)
        ombrix_read_row(file, h,
                        pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(h.cols));
    return pixels;
}

// The pixels a test image should read as, at its own maxval.
std::vector<ombrix_pixel> pixels_of(const pnm::image &im) {
    // The reader gives three channels for any kind of image, so a gray or bitmap sample is
    // repeated: 7 becomes {7, 7, 7}. Values are not scaled to another maxval.
    std::vector<ombrix_pixel> out;
    size_t count = static_cast<size_t>(im.cols) * static_cast<size_t>(im.rows);
    for (size_t p = 0; p < count; ++p) {
        // Colour samples lie interleaved, three to a pixel: pixel 2 takes samples 6, 7 and 8. The
        // other kinds hold one sample a pixel.
        if (im.what == pnm::kind::color)
            out.push_back({im.samples[3 * p], im.samples[3 * p + 1], im.samples[3 * p + 2]});
        else
            out.push_back({im.samples[p], im.samples[p], im.samples[p]});
    }
    return out;
}

// One header and what reading it must give. The name is also the last part of the test's name, so
// it must be unique in the list and made of letters and digits.
struct header_case {
    const char *name;
    std::string bytes;
    ombrix_pnm_header want;
    std::string rest; // what must be left after the header
};

// googletest finds this through the type of its argument and prints the name in place of the
// bytes, which in one case hold a comment of 1048576 characters.
void PrintTo(const header_case &c, std::ostream *os) {
    *os << c.name;
}

class Header : public testing::TestWithParam<header_case> {};

TEST_P(Header, ReadsEveryFieldAndStopsAtTheRows) {
    // The fields are checked with EXPECT, so one run shows each that differs. Only a header that
    // cannot be read at all ends the test at once.
    const header_case &c = GetParam();
    file_ptr file = stream_of(c.bytes);
    ombrix_pnm_header h{};
    ASSERT_TRUE(ombrix_read_header(file.get(), h));
    EXPECT_EQ(h.format, c.want.format);
    EXPECT_EQ(h.kind, c.want.kind);
    EXPECT_EQ(h.plain, c.want.plain);
    EXPECT_EQ(h.cols, c.want.cols);
    EXPECT_EQ(h.rows, c.want.rows);
    EXPECT_EQ(h.maxval, c.want.maxval);
    EXPECT_EQ(h.depth, c.want.depth);
    // This comes last because it reads the stream to its end. It shows that one white space
    // character, and no more, is taken after the last field: "P5\n1 1\n255\n\n" must leave "\n",
    // as a second one could already be a sample of the first row.
    EXPECT_EQ(rest_of(file.get()), c.rest);
}

// The expected values stand in the order format, kind, plain, cols, rows, maxval, depth. P1 and P4
// have no maxval in their headers and must report 1; a PAM reports format 7. At two bytes a
// sample, the raster at its limit takes 2^63 - 2 bytes, which still fits a signed 64-bit count.
INSTANTIATE_TEST_SUITE_P(
    Forms, Header,
    testing::Values(
        header_case{"P1", "P1\n3 2\n1", {1, kind::bitmap, true, 3, 2, 1, 1}, "1"},
        header_case{"P2", "P2 3 2 1000\n5", {2, kind::gray, true, 3, 2, 1000, 1}, "5"},
        header_case{"P3", "P3\n1 1\n7\n", {3, kind::color, true, 1, 1, 7, 3}, ""},
        header_case{"P4", "P4\n9 1\n\x80\x80", {4, kind::bitmap, false, 9, 1, 1, 1}, "\x80\x80"},
        header_case{"P5", "P5\n1 1\n255\n\n", {5, kind::gray, false, 1, 1, 255, 1}, "\n"},
        header_case{"P6Wide", "P6 1 1 65535\tAB", {6, kind::color, false, 1, 1, 65535, 3}, "AB"},
        // A comment may stand wherever white space may; the line end that
        // closes one after the last field is the one before the rows.
        header_case{"Comments",
                    "P5#c1\n#c2\r2#c3\n 3 #c4\n255# last\n ",
                    {5, kind::gray, false, 2, 3, 255, 1},
                    " "},
        header_case{"LeadingWhiteSpace", " \n\tP5 0 0 1\n", {5, kind::gray, false, 0, 0, 1, 1}, ""},
        header_case{
            "ZerosInFront", "P5 0002 003 00255\n", {5, kind::gray, false, 2, 3, 255, 1}, ""},
        header_case{"Pam",
                    "P7\nWIDTH 4\nHEIGHT 5\nDEPTH 3\nMAXVAL 300\nTUPLTYPE RGB\nENDHDR\nxy",
                    {7, kind::color, false, 4, 5, 300, 3},
                    "xy"},
        header_case{"PamCommentsBlanksAnyOrder",
                    "P7\n# c\n\n  MAXVAL 1 \nTUPLTYPE BLACKANDWHITE\nDEPTH 1\nHEIGHT "
                    "2\nWIDTH 3\nENDHDR\n",
                    {7, kind::bitmap, false, 3, 2, 1, 1},
                    ""},
        header_case{"PamGray",
                    "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nTUPLTYPE GRAYSCALE\nENDHDR\n",
                    {7, kind::gray, false, 1, 1, 9, 1},
                    ""},
        // With no tuple type, as netpbm reads it: one sample is gray, three colour.
        header_case{"PamNoTupleType",
                    "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 9\nENDHDR\n",
                    {7, kind::color, false, 1, 1, 9, 3},
                    ""},
        header_case{"PamFieldGivenTwice",
                    "P7\nWIDTH 1\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nENDHDR\n",
                    {7, kind::gray, false, 2, 1, 9, 1},
                    ""},
        // Header lines of any length, as ImageMagick reads them.
        header_case{"PamLongComment",
                    "P7\n#" + std::string(1 << 20, 'c') +
                        "\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL "
                        "9\nENDHDR\n",
                    {7, kind::gray, false, 1, 1, 9, 1},
                    ""},
        header_case{"PamLongBlankLine",
                    "P7\n" + std::string(300, ' ') +
                        "\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL "
                        "9\nENDHDR\n",
                    {7, kind::gray, false, 1, 1, 9, 1},
                    ""},
        header_case{"PamLongValues",
                    "P7\nWIDTH " + std::string(300, '0') + "4\nHEIGHT 2" + std::string(300, ' ') +
                        "\nDEPTH 3\nMAXVAL 9\nTUPLTYPE RGB" + std::string(300, '\t') + "\nENDHDR" +
                        std::string(300, ' ') + "\n",
                    {7, kind::color, false, 4, 2, 9, 3},
                    ""},
        // Width x depth x height at the very limit of the raster's size:
        // 715827883 x 3 x 2147483647 is 2^62 - 1 samples.
        header_case{"RasterAtItsLimit",
                    "P6 715827883 2147483647 65535\n",
                    {6, kind::color, false, 715827883, 2147483647, 65535, 3},
                    ""},
        header_case{"LargestSize",
                    "P5 2147483647 1 255\n",
                    {5, kind::gray, false, 2147483647, 1, 255, 1},
                    ""}),
    [](const testing::TestParamInfo<header_case> &info) { return std::string(info.param.name); });

// White space and comments before any magic number are a proper end of the stream and not a fault,
// even a lone "#" with no line end. Once a header has begun, the same cut is fatal, as
// HeaderCutInComment below expects. The parameterised tests run as Forms/Header, so this plain
// suite does not clash with their fixture.
TEST(Header, EndOfStreamIsFalse) {
    for (const char *bytes : {"", " ", "\n\t\r\n  ", "\n# the end\n", "#"}) {
        file_ptr file = stream_of(bytes);
        ombrix_pnm_header h{};
        EXPECT_FALSE(ombrix_read_header(file.get(), h)) << '"' << bytes << '"';
    }
}

struct bad_case {
    const char *name;
    std::string bytes;
    // A regular expression, not plain text: parentheses, dots and backslashes that are meant
    // literally must be escaped. The program's name in front and the line end behind are added by
    // the test.
    std::string report;
};

void PrintTo(const bad_case &c, std::ostream *os) {
    *os << c.name;
}

class BadInput : public testing::TestWithParam<bad_case> {};

// The whole stream is read as images until it ends; the one report must be
// the expected one, and the process must end with status 1.
TEST_P(BadInput, IsOneFatalReport) {
    // Faults may come late in the stream. In JunkAfterLastImage the one-pixel image is read whole,
    // and the loop's next header read then meets the "j" of "junk" and must report it.
    const bad_case &c = GetParam();
    // The block runs in a child process, so the exit that follows a report does not end the test
    // program. A stream read to its end without a report leaves with status 0, which fails the
    // test. The anchors on both sides of the pattern refuse further output before or after the
    // report.
    EXPECT_EXIT(
        {
            file_ptr file = stream_of(c.bytes);
            ombrix_pnm_header h{};
            while (ombrix_read_header(file.get(), h)) {
                // The extra pixel keeps the buffer from being empty when the width is 0, and the
                // sum is taken in size_t, so the largest width does not overflow. One row's space
                // serves for all rows, as the pixels are not looked at. Sizes too large must be
                // refused by the header read, before this allocation.
                std::vector<ombrix_pixel> row(static_cast<size_t>(h.cols) + 1);
                for (int r = 0; r < h.rows; ++r)
                    ombrix_read_row(file.get(), h, row.data());
            }
            exit(0);
        },
        testing::ExitedWithCode(1), "^library_tests: " + c.report + "\n$");
}

// The start of a PAM header with a valid size, left open. Cases append their own DEPTH, MAXVAL,
// TUPLTYPE and ENDHDR lines, so the fault lies in what they append; PamCut uses it bare, and the
// stream ends where the next line should begin.
const std::string pam_start = "P7\nWIDTH 1\nHEIGHT 1\n";
// Built by count, since a string made from the literal "\0" would end at the NUL and be empty.
// Joined with +, the byte stays in the middle of the stream.
const std::string nul(1, '\0');

// Long input is cut in the reports: a number after 20 digits, so 18446744073709551619 is shown
// whole, and a tuple type after 252 characters, which with the three dots makes 255. For the
// raster past its limit, 715827884 x 3 = 2147483652 samples a row, times 2147483645 rows, is 2^62
// + 2147483636; one column less would stay below 2^62. Raw samples of two bytes have the high one
// first: 03 e9 is 1001.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        bad_case{"NotPnm", "GIF89a", "not a PNM image \\(no magic number P1 to P7\\)"},
        bad_case{"BadMagicDigit", "P8\n1 1\n", "not a PNM image \\(no magic number P1 to P7\\)"},
        bad_case{"MagicCut", "P", "input ends inside a PNM header"},
        bad_case{"JunkAfterLastImage", "P5 1 1 255\n\x01junk",
                 "not a PNM image \\(no magic number P1 to P7\\)"},
        bad_case{"HeaderCutInWidth", "P5 1", "input ends inside a PNM header"},
        bad_case{"HeaderCutBeforeMaxval", "P2 1 1\n", "input ends inside a PNM header"},
        bad_case{"HeaderCutInComment", "P5 1 1 # no end", "input ends inside a PNM header"},
        bad_case{"NegativeWidth", "P5 -1 1 255\n", "bad PNM header: the width is not a number"},
        bad_case{"LetterHeight", "P5 1 x 255\n", "bad PNM header: the height is not a number"},
        bad_case{"DigitsThenLetter", "P5 12a 1 255\n", "bad PNM header: the width is not a number"},
        bad_case{"WidthTooLarge", "P5 2147483648 1 255\n",
                 "bad PNM header: the width 2147483648 is too large"},
        bad_case{"HugeHeight", "P5 1 123456789012345678901234567890 255\n",
                 "bad PNM header: the height 12345678901234567890\\.\\.\\. is too large"},
        bad_case{"MaxvalZero", "P5 1 1 0\n", "bad PNM header: maxval 0 is outside 1 to 65535"},
        bad_case{"MaxvalTooLarge", "P2 1 1 65536\n",
                 "bad PNM header: maxval 65536 is outside 1 to 65535"},
        // One sample a row past it: 715827884 x 3 is the largest row that
        // 2147483645 rows of 2^62 - 1 samples allow, plus one.
        bad_case{"RasterOnePastItsLimit", "P6 715827884 2147483645 65535\n",
                 "a PNM image of 715827884 x 2147483645 pixels is too large to read"},
        // Numbers past 2^64, each of which would wrap to a legal value
        // (3, 1, 255, 2, 3, 5 and 1) if it grew unchecked.
        bad_case{"WidthPastTwoToTheSixtyFour", "P5 18446744073709551619 1 255\n",
                 "bad PNM header: the width 18446744073709551619 is too large"},
        bad_case{"HeightOfTwentySixDigits", "P5 1 18446744073709551616000001 255\n",
                 "bad PNM header: the height 18446744073709551616\\.\\.\\. is too large"},
        bad_case{"MaxvalPastTwoToTheSixtyFour", "P5 1 1 18446744073709551871\n",
                 "bad PNM header: maxval 18446744073709551871 is outside 1 to 65535"},
        bad_case{"PamWidthPastTwoToTheSixtyFour",
                 "P7\nWIDTH 18446744073709551618\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nENDHDR\n",
                 "bad PNM header: the width 18446744073709551618 is too large"},
        bad_case{"PamDepthPastTwoToTheSixtyFour",
                 "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 18446744073709551619\nMAXVAL 9\nENDHDR\n",
                 "bad PNM header: the depth 18446744073709551619 is too large"},
        bad_case{"PamMaxvalPastTwoToTheSixtyFive",
                 "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 36893488147419103237\nENDHDR\n",
                 "bad PNM header: maxval 36893488147419103237 is outside 1 to 65535"},
        bad_case{"PlainSamplePastTwoToTheSixtyFour", "P2 1 1 9\n18446744073709551617\n",
                 "sample 18446744073709551617 is above maxval 9"},
        bad_case{"ProductOverflows", "P6 2147483647 2147483647 65535\n",
                 "a PNM image of 2147483647 x 2147483647 pixels is too large to read"},
        // Rows.
        bad_case{"RawRowsCut", "P5 2 2 255\nabc", "input ends inside the rows of a PNM image"},
        bad_case{"BitmapRowsCut", "P4 9 2\n\x01\x02\x03",
                 "input ends inside the rows of a PNM image"},
        bad_case{"PlainRowsCut", "P2 2 1 9\n1 ", "input ends inside the rows of a PNM image"},
        bad_case{"RawSampleAboveMaxval", "P5 2 1 100\n\x05\x65", "sample 101 is above maxval 100"},
        bad_case{"WideSampleAboveMaxval", "P5 1 1 1000\n\x03\xe9",
                 "sample 1001 is above maxval 1000"},
        bad_case{"PlainSampleAboveMaxval", "P3 1 1 9\n1 2 10\n", "sample 10 is above maxval 9"},
        bad_case{"PlainHugeSample", "P2 1 1 9\n123456789012345678901234\n",
                 "sample 12345678901234567890\\.\\.\\. is above maxval 9"},
        bad_case{"PamBitmapSampleAboveOne",
                 pam_start + "DEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x02",
                 "sample 2 is above maxval 1"},
        bad_case{"PlainJunk", "P2 2 1 9\n1 x\n", "bad sample 'x' in a plain PNM image"},
        bad_case{"PlainJunkAfterDigits", "P2 2 1 9\n1a 2\n", "bad sample 'a' in a plain PNM image"},
        bad_case{"PlainMinus", "P2 1 1 9\n-1\n", "bad sample '-' in a plain PNM image"},
        bad_case{"PlainBitmapTwo", "P1 2 1\n12", "bad sample '2' in a plain PNM image"},
        bad_case{"PlainControlByte", "P2 1 1 9\n\x01", "bad sample '\\\\x01' in a plain PNM image"},
        // PAM headers.
        bad_case{"PamMagicNotAlone", "P7 332\n", "not a PNM image \\(no magic number P1 to P7\\)"},
        bad_case{"PamCut", pam_start, "input ends inside a PNM header"},
        bad_case{"PamUnknownField", pam_start + "COLOUR red\n", "bad PAM header line 'COLOUR red'"},
        bad_case{"PamEndWithValue", pam_start + "ENDHDR now\n", "bad PAM header line 'ENDHDR now'"},
        // Blanks that end a line are no part of it.
        bad_case{"PamUnknownFieldBlanksAfter", pam_start + "COLOUR red \t\r\v\f \n",
                 "bad PAM header line 'COLOUR red'"},
        // 255 characters are shown whole; one more, and the line is long.
        bad_case{"PamLineLongestShownWhole", pam_start + std::string(254, 'A') + "Z\n",
                 "bad PAM header line '" + std::string(254, 'A') + "Z'"},
        bad_case{"PamLineOneTooLong", pam_start + std::string(255, 'A') + "Z\n",
                 "bad PAM header line '" + std::string(40, 'A') + "\\.\\.\\.'"},
        bad_case{"PamLineTooLong", pam_start + std::string(300, 'A') + "\n",
                 "bad PAM header line '" + std::string(40, 'A') + "\\.\\.\\.'"},
        // A NUL ends no line: what follows it in the line is not dropped.
        bad_case{"PamNulInValue", pam_start + "DEPTH 3" + nul + " junk\n",
                 "bad PAM header: a NUL byte in a header line"},
        bad_case{"PamNulBeforeAlpha",
                 pam_start + "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB" + nul + "_ALPHA\nENDHDR\n",
                 "bad PAM header: a NUL byte in a header line"},
        bad_case{"PamNulInKeyword", "P7\nWID" + nul + "TH 1\n",
                 "bad PAM header: a NUL byte in a header line"},
        bad_case{"PamLongTupleType",
                 pam_start + "DEPTH 1\nMAXVAL 255\nTUPLTYPE " + std::string(300, 'G') +
                     "\nENDHDR\n",
                 "PAM tuple type '" + std::string(252, 'G') +
                     "\\.\\.\\.' is not BLACKANDWHITE, "
                     "GRAYSCALE or RGB"},
        bad_case{"PamNoDepth", pam_start + "MAXVAL 1\nENDHDR\n", "bad PAM header: no DEPTH line"},
        bad_case{"PamNoWidth", "P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nENDHDR\n",
                 "bad PAM header: no WIDTH line"},
        bad_case{"PamNumberWithJunk", "P7\nWIDTH 1x\n",
                 "bad PNM header: the width is not a number"},
        bad_case{"PamEmptyValue", "P7\nMAXVAL\n", "bad PNM header: the maxval is not a number"},
        bad_case{"PamMaxvalZero", pam_start + "DEPTH 1\nMAXVAL 0\nENDHDR\n",
                 "bad PNM header: maxval 0 is outside 1 to 65535"},
        bad_case{"PamRgbAlpha", pam_start + "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 "PAM tuple type RGB_ALPHA has an alpha channel, which img cannot keep"},
        bad_case{"PamGrayAlpha",
                 pam_start + "DEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
                 "PAM tuple type GRAYSCALE_ALPHA has an alpha channel, which img cannot keep"},
        bad_case{"PamUnknownType", pam_start + "DEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n",
                 "PAM tuple type 'CMYK' is not BLACKANDWHITE, GRAYSCALE or RGB"},
        bad_case{"PamDepthAgainstType", pam_start + "DEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                 "PAM depth 1 does not match tuple type RGB"},
        bad_case{"PamNoTypeDepthFour", pam_start + "DEPTH 4\nMAXVAL 255\nENDHDR\n",
                 "PAM of depth 4 with no tuple type"},
        bad_case{"PamBitmapMaxval",
                 pam_start + "DEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n",
                 "PAM BLACKANDWHITE with maxval 255, not 1"}),
    [](const testing::TestParamInfo<bad_case> &info) { return std::string(info.param.name); });

// Every form, at maxvals on both sides of one byte a sample, read back.
struct form_case {
    // One way of writing an image. The form and the kind are separate because a PAM can hold any
    // of the three kinds; the others are paired with the one kind they can hold. The last field
    // goes to the encoder as its style.
    pnm::form form;
    pnm::kind kind;
    int maxval;
    bool fancy;
};

// Two tests share this fixture, and both run over the whole list of form_cases.
class Rows : public testing::TestWithParam<form_case> {};

TEST_P(Rows, ReadBackWhatWasWritten) {
    const form_case &c = GetParam();
    // The seed depends on the maxval and the form alone, so a failure can be repeated, and the
    // fancy and the ordinary style of a case are given the same samples.
    std::mt19937 rng(static_cast<unsigned>(c.maxval) * 7 + static_cast<unsigned>(c.form));
    // Widths around a byte's eight bitmap pixels, two images in a row.
    std::vector<pnm::image> images;
    std::string bytes;
    // A raw bitmap row is padded to whole bytes: 9 pixels take two bytes with 7 bits unused, 16
    // fill two exactly, and 1 uses a single bit of its byte. A reader that got the padding wrong
    // would start the next row or the next header in the wrong place.
    for (int cols : {9, 16, 1}) {
        pnm::image im{cols, 3, c.maxval, c.kind, {}};
        std::uniform_int_distribution<uint32_t> sample(0, static_cast<uint32_t>(c.maxval));
        // The first sample is set to maxval, so the largest legal value is present in each image
        // whatever the generator gives. A colour image 16 wide has 16 * 3 * 3 = 144 samples.
        for (int i = 0; i < cols * 3 * im.depth(); ++i)
            im.samples.push_back(i == 0 ? static_cast<uint32_t>(c.maxval) : sample(rng));
        bytes += pnm::encode(im, c.form, pnm::style{c.fancy});
        images.push_back(im);
    }
    // The images follow one another in one stream, so reading one must end exactly where the next
    // begins. The added line end is white space after the last image, which the final header read
    // has to pass over before it returns false.
    file_ptr file = stream_of(bytes + "\n");
    for (const pnm::image &im : images) {
        ombrix_pnm_header h{};
        ASSERT_TRUE(ombrix_read_header(file.get(), h));
        // A wrong width ends the test here, before it decides how much is read. The number of rows
        // needs no check of its own: a different one gives a vector of another length, and the
        // comparison below fails.
        ASSERT_EQ(h.cols, im.cols);
        EXPECT_TRUE(read_image(file.get(), h) == pixels_of(im));
    }
    ombrix_pnm_header h{};
    EXPECT_FALSE(ombrix_read_header(file.get(), h));
}

// Each style has 3 bitmap cases and 5 maxvals times 6 forms, 33 in all, so the list holds 66.
// Bitmaps appear with maxval 1 alone, the one value they can have.
std::vector<form_case> form_cases() {
    using pnm::form;
    using pnm::kind;
    std::vector<form_case> out;
    for (bool fancy : {false, true}) {
        out.push_back({form::p1, kind::bitmap, 1, fancy});
        out.push_back({form::p4, kind::bitmap, 1, fancy});
        out.push_back({form::pam, kind::bitmap, 1, fancy});
        // 255 is the last maxval stored in one byte a sample and 256 the first that needs two;
        // 65535 is the largest a header may give. 1 and 200 leave byte values above them that are
        // not legal samples.
        for (int maxval : {1, 200, 255, 256, 65535}) {
            out.push_back({form::p2, kind::gray, maxval, fancy});
            out.push_back({form::p5, kind::gray, maxval, fancy});
            out.push_back({form::p3, kind::color, maxval, fancy});
            out.push_back({form::p6, kind::color, maxval, fancy});
            out.push_back({form::pam, kind::gray, maxval, fancy});
            out.push_back({form::pam, kind::color, maxval, fancy});
        }
    }
    return out;
}

// Used for the names of the tests and, through PrintTo, for the printed parameter. Form, kind,
// maxval and style all go in, as names must be unique: a gray and a colour PAM of the same maxval
// differ only in the kind.
std::string form_name(const testing::TestParamInfo<form_case> &info) {
    const form_case &c = info.param;
    // Indexed by the value of pnm::kind, so the words must stay in the order of its enumerators.
    static const char *const kinds[] = {"Bitmap", "Gray", "Color"};
    return "P" + std::to_string(static_cast<int>(c.form)) + kinds[static_cast<int>(c.kind)] +
           "Maxval" + std::to_string(c.maxval) + (c.fancy ? "Fancy" : "");
}

// By name: printed as bytes, the padding of the case would be read
// uninitialised, which memcheck reports.
void PrintTo(const form_case &c, std::ostream *os) {
    *os << form_name(testing::TestParamInfo<form_case>(c, 0));
}

// This covers each TEST_P of the Rows suite, the one that follows as well as the one above.
INSTANTIATE_TEST_SUITE_P(Forms, Rows, testing::ValuesIn(form_cases()), form_name);

// The same rows as bytes, where there are byte rows.
TEST_P(Rows, ReadBackAsBytesWhereTheyAreBytes) {
    const form_case &c = GetParam();
    pnm::image im{5, 2, c.maxval, c.kind, {}};
    // A fixed pattern that stays within 0 to maxval. With maxval 200 the remainder is taken by
    // 201, and the samples begin 0, 80, 160, 39. Neighbours differ, so a shifted row or swapped
    // channels show.
    for (int i = 0; i < 5 * 2 * im.depth(); ++i)
        im.samples.push_back(static_cast<uint32_t>(i * 7919) %
                             (static_cast<uint32_t>(c.maxval) + 1));
    file_ptr file = stream_of(pnm::encode(im, c.form, pnm::style{c.fancy}));
    ombrix_pnm_header h{};
    ASSERT_TRUE(ombrix_read_header(file.get(), h));
    // Byte rows need raw samples of one byte each. The plain forms hold digits, P4 packs eight
    // pixels in a byte, and a maxval above 255 takes two bytes. A bitmap PAM does count, as it
    // stores each pixel as a byte of 0 or 1.
    bool bytes = c.maxval <= 255 &&
                 (c.form == pnm::form::p5 || c.form == pnm::form::p6 || c.form == pnm::form::pam);
    ASSERT_EQ(ombrix_has_byte_rows(h), bytes);
    // For the other forms the answer of ombrix_has_byte_rows is the whole test, and the rows are
    // left unread.
    if (!bytes) return;
    // One row alone, then the rest at once.
    size_t per_row = 5 * static_cast<size_t>(im.depth());
    // The call sets the pointer, and nothing is allocated or freed here. The bytes are compared
    // before the next call, so the test does not rely on them staying valid after it.
    const unsigned char *row = nullptr;
    ASSERT_EQ(ombrix_read_byte_rows(file.get(), h, 1, &row), 1);
    for (size_t i = 0; i < per_row; ++i)
        EXPECT_EQ(row[i], im.samples[i]);
    const unsigned char *rest = nullptr;
    // The second call must go on where the first stopped, which is why its samples are compared
    // from per_row on: from 5 for one sample a pixel, from 15 for three.
    ASSERT_EQ(ombrix_read_byte_rows(file.get(), h, 1, &rest), 1);
    for (size_t i = 0; i < per_row; ++i)
        EXPECT_EQ(rest[i], im.samples[per_row + i]);
    // Both rows are read, so no byte of the image may be left and none may have been added.
    EXPECT_EQ(rest_of(file.get()), "");
}

// Rows asked for at once that end in a fault: the whole, good rows before it
// come first, and the next call reports it.
struct fault_case {
    // A stream of three rows with a fault in it. The report is put into a regular expression, as
    // in bad_case.
    const char *name;
    std::string stream;
    int rows_first; // the whole, good rows the first call gives
    const char *report;
};

void PrintTo(const fault_case &c, std::ostream *os) {
    *os << c.name;
}

class ByteRowsFault : public testing::TestWithParam<fault_case> {};

TEST_P(ByteRowsFault, WholeRowsFirstThenTheReport) {
    // The child's status tells the failures apart: 2 means the first call gave the wrong number of
    // rows, 0 that no fault was reported at all. The second call asks for the rows still missing,
    // 3 - got, and has to meet the fault.
    const fault_case &c = GetParam();
    EXPECT_EXIT(
        {
            file_ptr file = stream_of(c.stream);
            ombrix_pnm_header h{};
            ombrix_read_header(file.get(), h);
            const unsigned char *rows = nullptr;
            int got = ombrix_read_byte_rows(file.get(), h, 3, &rows);
            if (got != c.rows_first) exit(2);
            ombrix_read_byte_rows(file.get(), h, 3 - got, &rows);
            exit(0);
        },
        testing::ExitedWithCode(1), std::string("^library_tests: ") + c.report + "\n$");
}

// The first stream is given its length, 14: 11 bytes of header and one pixel of three. It also
// ends after that row, yet the sample 0x65 = 101 in the row is what must be reported. With two
// gray pixels a row, 3 bytes are one whole row and half of another, and 4 bytes are two whole rows
// with the third missing.
INSTANTIATE_TEST_SUITE_P(
    Streams, ByteRowsFault,
    testing::Values(fault_case{"AboveMaxvalInTheFirstRow",
                               std::string("P6 1 3 100\n\x01\x02\x65", 14), 0,
                               "sample 101 is above maxval 100"},
                    fault_case{"AboveMaxvalInTheThirdRow", "P5 2 3 100\n\x01\x02\x03\x04\x05\x66",
                               2, "sample 102 is above maxval 100"},
                    fault_case{"CutInTheSecondRow", "P5 2 3 255\n\x01\x02\x03", 1,
                               "input ends inside the rows of a PNM image"},
                    fault_case{"CutAfterTheSecondRow", "P5 2 3 255\n\x01\x02\x03\x04", 2,
                               "input ends inside the rows of a PNM image"}),
    [](const testing::TestParamInfo<fault_case> &info) { return std::string(info.param.name); });

// What the library's PPM writers write, its reader reads: raw and plain, one
// and two bytes a sample, and several images in one stream.
TEST(WritersReadBack, EveryFormTheWritersHave) {
    std::mt19937 rng(11);
    file_ptr file(tmpfile());
    // What was handed to the writers, kept for comparison once the file is read back.
    struct written {
        int cols, rows, maxval;
        bool plain;
        std::vector<ombrix_pixel> pixels;
    };
    std::vector<written> images;
    // Ten images go into the one file, five raw and then five plain, so the reader also has to
    // pass from a raw image to a plain one.
    for (bool plain : {false, true}) {
        for (int maxval : {1, 100, 255, 256, 65535}) {
            written w{29, 3, maxval, plain, {}};
            std::uniform_int_distribution<uint32_t> sample(0, static_cast<uint32_t>(maxval));
            for (int i = 0; i < w.cols * w.rows; ++i)
                w.pixels.push_back({sample(rng), sample(rng), sample(rng)});
            ombrix_write_header(file.get(), w.cols, w.rows, maxval, plain);
            // Each row is written from its place in the block: row 2 starts at pixel 58.
            for (int r = 0; r < w.rows; ++r)
                ombrix_write_row(file.get(), w.pixels.data() + r * w.cols, w.cols, maxval, plain);
            images.push_back(w);
        }
    }
    // Besides going back to the start, this is the repositioning that C requires between writing
    // to a stream and reading from it.
    rewind(file.get());
    for (const written &w : images) {
        // The checks below are the same lines for all ten images, so the trace says which one
        // failed.
        SCOPED_TRACE(std::string(w.plain ? "plain" : "raw") + " maxval " +
                     std::to_string(w.maxval));
        ombrix_pnm_header h{};
        ASSERT_TRUE(ombrix_read_header(file.get(), h));
        // The writers make colour images, P3 when plain and P6 when raw.
        EXPECT_EQ(h.format, w.plain ? 3 : 6);
        EXPECT_EQ(h.maxval, w.maxval);
        // Width and height must be right before the rows are read, or the images after this one
        // would be read from the wrong place.
        ASSERT_EQ(h.cols, w.cols);
        ASSERT_EQ(h.rows, w.rows);
        EXPECT_TRUE(read_image(file.get(), h) == w.pixels);
    }
    // After the tenth image nothing but white space may be left, or this read would report a fault
    // instead of returning false.
    ombrix_pnm_header h{};
    EXPECT_FALSE(ombrix_read_header(file.get(), h));
}

} // namespace
