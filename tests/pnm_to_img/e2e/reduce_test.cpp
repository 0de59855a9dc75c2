// pnm_to_img --colors and --dither: the images it reduces and those it leaves
// as they are, its usage errors, and the same bytes on every machine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "support/case.hpp"
#include "support/img.hpp"
#include "support/run.hpp"

namespace {

using img::bytes;

// One image of an img file as pnm_to_img writes it.
struct written_image {
    int cols = 0, rows = 0;
    std::string colormap; // 3 bytes an entry; empty for a gray image
    std::string pixels;
};

// Takes apart what pnm_to_img writes (the zero preamble, then for each image
// an attributes chunk, a colormap chunk where it has one, and its pixel
// data), strictly: anything else fails.
bool parse(const std::string &file, std::vector<written_image> &out) {
    out.clear();
    if (file.compare(0, 8, std::string(8, '\0')) != 0) return false;
    size_t at = 8;
    auto take_chunk = [&](const char *tag, std::string &payload) {
        if (file.size() < at + 10 || file.compare(at, 2, tag) != 0) return false;
        long length = std::stol(file.substr(at + 2, 8));
        if (length < 0 || file.size() < at + 10 + static_cast<size_t>(length)) return false;
        payload = file.substr(at + 10, static_cast<size_t>(length));
        at += 10 + static_cast<size_t>(length);
        return true;
    };
    while (at < file.size()) {
        written_image im;
        std::string attributes;
        if (!take_chunk("AT", attributes) || attributes.size() != 12) return false;
        im.cols = std::stoi(attributes.substr(0, 4));
        im.rows = std::stoi(attributes.substr(4, 4));
        int entries = std::stoi(attributes.substr(8, 4));
        if (entries > 0 && (!take_chunk("CM", im.colormap) ||
                            im.colormap.size() != 3 * static_cast<size_t>(entries)))
            return false;
        if (!take_chunk("PD", im.pixels) ||
            im.pixels.size() != static_cast<size_t>(im.cols) * static_cast<size_t>(im.rows))
            return false;
        out.push_back(im);
    }
    return true;
}

// Its pixels as raw PPM samples.
std::string samples_of(const written_image &im) {
    std::string rgb;
    for (char p : im.pixels) {
        auto index = static_cast<unsigned char>(p);
        if (im.colormap.empty())
            rgb.append(3, p);
        else
            rgb += im.colormap.substr(3 * static_cast<size_t>(index), 3);
    }
    return rgb;
}

size_t distinct_colors(const std::string &rgb) {
    std::set<std::string> colors;
    for (size_t i = 0; i + 3 <= rgb.size(); i += 3)
        colors.insert(rgb.substr(i, 3));
    return colors.size();
}

double psnr(const std::string &a, const std::string &b) {
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        squares += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

// FNV-1a, 64 bits: a short name for a file's bytes.
uint64_t fingerprint(const std::string &bytes) {
    uint64_t h = 14695981039346656037ull;
    for (char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

std::string fixture(const char *name) {
    return read_file(std::string(IMG_CONVERT_TEST_FIXTURES) + "/" + name);
}

// The samples of a raw PPM with a plain header ("P6\n<cols> <rows>\n255\n").
std::string ppm_samples(const std::string &ppm) {
    size_t at = 0;
    for (int fields = 0; fields < 4; ++fields) {
        at = ppm.find_first_not_of(" \t\r\n", at);
        at = ppm.find_first_of(" \t\r\n", at);
    }
    return ppm.substr(at + 1);
}

// A colour image of cols x rows pixels, each a colour of its own: red
// across, green down, blue along the diagonal.
std::string p6_ramp(int cols, int rows) {
    std::string out = "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x)
            out +=
                bytes({x * 255 / (cols - 1), y * 255 / (rows - 1), (x + y) * 255 / (cols + rows)});
    }
    return out;
}

// A photograph, 128 x 128 pixels of some 12000 colours (named .pnm: stray
// .ppm files, such as the README's first command leaves, stay out of the
// source archive).
const char *const photo = "astronaut_128.pnm";

struct reduce_case {
    const char *name;
    std::string (*input)();
    int colors;
    bool dither;
    // The bytes every machine must write, and the quality they must have
    // (PSNR over the samples, in dB), measured when the rows were made.
    uint64_t expected;
    double floor;
};

void PrintTo(const reduce_case &c, std::ostream *os) {
    *os << c.name;
}

std::string ramp() {
    return p6_ramp(64, 64);
}
std::string photograph() {
    return fixture(photo);
}
// Fewer pixels than the tables behind the reduction are made for.
std::string three_pixels() {
    return "P6 3 1 255\n" + bytes({250, 10, 10, 10, 250, 10, 10, 10, 250});
}

class Reduced : public testing::TestWithParam<reduce_case> {};

TEST_P(Reduced, HasAtMostTheColorsAsked) {
    const reduce_case &c = GetParam();
    std::vector<std::string> args = {"--colors", std::to_string(c.colors)};
    if (c.dither) args.push_back("--dither");
    std::string input = c.input();
    ASSERT_FALSE(input.empty());
    run_result r = run_program("pnm_to_img", args, input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<written_image> images;
    ASSERT_TRUE(parse(r.out, images));
    ASSERT_EQ(images.size(), 1u);
    const written_image &im = images[0];
    std::string original = ppm_samples(input);
    ASSERT_EQ(static_cast<size_t>(im.cols) * static_cast<size_t>(im.rows) * 3, original.size());
    size_t entries = im.colormap.size() / 3;
    EXPECT_GE(entries, 2u);
    EXPECT_LE(entries, static_cast<size_t>(c.colors));
    for (char p : im.pixels)
        ASSERT_LT(static_cast<unsigned char>(p), entries);
    // Every entry is used, in the order the pixels first use it.
    int next = 0;
    for (char p : im.pixels) {
        int index = static_cast<unsigned char>(p);
        ASSERT_LE(index, next);
        if (index == next) ++next;
    }
    EXPECT_EQ(static_cast<size_t>(next), entries);

    std::string reduced = samples_of(im);
    EXPECT_LE(distinct_colors(reduced), static_cast<size_t>(c.colors));
    EXPECT_GE(psnr(original, reduced), c.floor);
    // img_convert reads it back as the same pixels.
    run_result back = run_convert({}, r.out);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(ppm_samples(back.out) == reduced);

    // The same bytes on every run and every machine.
    EXPECT_EQ(fingerprint(r.out), c.expected) << std::hex << fingerprint(r.out);
    EXPECT_TRUE(run_program("pnm_to_img", args, input).out == r.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reduced,
    testing::Values(
        reduce_case{"RampTo2", ramp, 2, false, 0x29409c151e0fc8b9, 12.5},
        reduce_case{"RampTo2Dithered", ramp, 2, true, 0xdc525abda1ccb885, 12},
        reduce_case{"RampTo16", ramp, 16, false, 0xe82bbd17c0765d78, 22.5},
        reduce_case{"RampTo16Dithered", ramp, 16, true, 0x8f610e7634ab743f, 21},
        reduce_case{"RampTo256", ramp, 256, false, 0xb3f3a1c52f0ee8ad, 34.5},
        reduce_case{"RampTo256Dithered", ramp, 256, true, 0x2090c88f62333f1, 33.5},
        reduce_case{"PhotoTo2", photograph, 2, false, 0xb5970b15d610217b, 14.5},
        reduce_case{"PhotoTo2Dithered", photograph, 2, true, 0x8840c498a4eeb02e, 13.5},
        reduce_case{"PhotoTo16", photograph, 16, false, 0x4e1749b5d6906b76, 26},
        reduce_case{"PhotoTo16Dithered", photograph, 16, true, 0x164335215fa7fd5d, 25},
        reduce_case{"PhotoTo256", photograph, 256, false, 0xc1d71dd3c55e936e, 37.5},
        reduce_case{"ThreePixelsTo2", three_pixels, 2, false, 0x8fb28f7391b6b7ff, 9.5},
        reduce_case{"ThreePixelsTo2Dithered", three_pixels, 2, true, 0x8fb28f7391b6b7ff, 9.5},
        reduce_case{"PhotoTo256Dithered", photograph, 256, true, 0x44030f7b920f0a52, 36.5}),
    [](const testing::TestParamInfo<reduce_case> &info) { return info.param.name; });

// Small images whose reduction is known to the byte: each row holds a
// colormap and pixels that a fault in one step of the reduction changes.
struct exact_case {
    const char *name;
    std::string input;
    std::vector<std::string> args;
    size_t image;         // of the images written
    const char *colormap; // hex, 3 bytes an entry
    const char *pixels;   // hex, one byte a pixel
};

void PrintTo(const exact_case &c, std::ostream *os) {
    *os << c.name;
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One row of pixels, as a P6 image.
std::string p6_row(std::initializer_list<int> samples) {
    return "P6\n" + std::to_string(samples.size() / 3) + " 1\n255\n" + bytes(samples);
}

class ReducedExactly : public testing::TestWithParam<exact_case> {};

TEST_P(ReducedExactly, GivesTheseEntriesAndPixels) {
    const exact_case &c = GetParam();
    run_result r = run_program("pnm_to_img", c.args, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<written_image> images;
    ASSERT_TRUE(parse(r.out, images));
    ASSERT_GT(images.size(), c.image);
    EXPECT_EQ(hex(images[c.image].colormap), c.colormap);
    EXPECT_EQ(hex(images[c.image].pixels), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReducedExactly,
    testing::Values(
        // The second image of a stream finds the colour cache as the first
        // left it: an empty slot must not pass for a black pixel.
        exact_case{"CacheEmptyAfterAnImage",
                   p6_row({255, 255, 255, 250, 250, 250, 0, 0, 255}) +
                       p6_row({0, 0, 0, 255, 255, 255, 250, 0, 0}),
                   {"--colors", "2"},
                   1,
                   "7d0000ffffff",
                   "000100"},
        // Colours whose keys follow each other, (0,4,255) and (0,5,0), fall
        // in one slot of a small image's colour cache: a slot answers only
        // for the colour it holds.
        exact_case{"CacheSlotAnswersForItsOwnColour",
                   p6_row({0, 4, 255, 0, 5, 0, 0, 4, 250}),
                   {"--colors", "2"},
                   0,
                   "0004fd000500",
                   "000100"},
        // k-means goes on while any entry moves, whichever it is.
        exact_case{"MeansMoveUntilNoneMoves",
                   p6_row({93,  0,  171, 195, 42,  243, 142, 102, 127, 2,   46,  135, 45, 73,
                           204, 21, 201, 11,  153, 155, 119, 43,  79,  199, 166, 253, 76, 219,
                           71,  8,  117, 43,  15,  21,  68,  184, 53,  192, 231, 25,  9,  125,
                           233, 35, 47,  33,  242, 129, 38,  135, 120, 105, 118, 235}),
                   {"--colors", "3"},
                   0,
                   "4236bbad513f3ecd71",
                   "000001000002010002010100020001020200"},
        // A round in which a single colour moves to another entry is not
        // the last.
        exact_case{"MeansGoOnWhileOneColourMoves",
                   p6_row({245, 243, 138, 62,  237, 56,  227, 199, 103, 78,  151, 200, 245, 9,
                           99,  203, 91,  103, 32,  30,  238, 207, 76,  153, 122, 102, 70,  154,
                           246, 105, 45,  185, 77,  180, 119, 216, 32,  121, 240, 189, 181, 153,
                           185, 204, 191, 183, 114, 61,  1,   182, 197, 112, 66,  177, 39,  130,
                           91,  199, 32,  186, 244, 16,  165, 33,  243, 177, 239, 70,  103}),
                   {"--colors", "4"},
                   0,
                   "c8d78a24c3785761d6cd4076",
                   "0001000203030203030001020200000301020103030103"},
        // A box of one colour cannot be cut again: it must not be picked
        // for a cut that has nothing to part.
        exact_case{"OneColourBox",
                   p6_row({1, 128, 255, 80, 74, 32, 50, 54, 32, 54, 32, 49, 32, 50, 49, 72, 10, 1}),
                   {"--colors", "3"},
                   0,
                   "0180ff363529480a01",
                   "000101010102"}),
    [](const testing::TestParamInfo<exact_case> &info) { return info.param.name; });

// More than 4 Mpx: the colour cache is as large as it grows, and no larger.
TEST(Reduced, ImageLargerThanTheCache) {
    if (target_is_emulated()) GTEST_SKIP() << "a long run under emulation; native targets run it";
    std::string input = p6_ramp(2048, 2049);
    run_result r = run_program("pnm_to_img", {"--colors", "2"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<written_image> images;
    ASSERT_TRUE(parse(r.out, images));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].colormap.size(), 6u);
    EXPECT_EQ(fingerprint(r.out), 0xfbe30386c03bb4bbu) << std::hex << fingerprint(r.out);
}

// An image with as many colours as asked or fewer, and any gray image, is
// written as it would be without the options.
class Unreduced : public testing::TestWithParam<run_case> {};

TEST_P(Unreduced, IsWrittenAsWithoutTheOptions) {
    const run_case &c = GetParam();
    run_result plain = run_program("pnm_to_img", {}, c.input);
    ASSERT_EQ(plain.status, 0) << plain.err;
    run_result r = run_program("pnm_to_img", c.args, c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, plain.err);
    EXPECT_TRUE(r.out == plain.out) << first_difference(r.out, plain.out);
}

// Gray levels, one of each from 0 to n - 1, as a PGM and as a PPM.
std::string gray_levels(const char *magic, int n) {
    std::string out = std::string(magic) + " " + std::to_string(n) + " 1 255\n";
    for (int i = 0; i < n; ++i)
        out.append(magic[1] == '5' ? 1 : 3, static_cast<char>(i));
    return out;
}

// n colours, each pixel a new one.
std::string p6_colors(int n) {
    std::string out = "P6\n" + std::to_string(n) + " 1\n255\n";
    for (int i = 0; i < n; ++i)
        out += bytes({i & 255, i >> 8, 7});
    return out;
}

run_case unreduced(const char *name, std::string input, std::vector<std::string> args) {
    return run_case{name, std::move(input), "", "", 0, std::move(args)};
}

const std::string three = "P6\n2 2\n255\n" + bytes({10, 20, 30, 0, 0, 0, 10, 20, 30, 255, 0, 0});

INSTANTIATE_TEST_SUITE_P(
    Cases, Unreduced,
    testing::Values(unreduced("ThreeColorsOfThree", three, {"--colors", "3"}),
                    unreduced("ThreeColorsOf256Dithered", three, {"--colors", "256", "--dither"}),
                    unreduced("TwoHundredFiftySixOf256", p6_colors(256), {"--colors", "256"}),
                    unreduced("SixteenOfSixteen", p6_colors(16), {"--colors=16"}),
                    unreduced("PlainColour", "P3 2 1 255\n1 2 3 4 5 6\n", {"--colors", "2"}),
                    // Scaling makes two of the three colours one.
                    unreduced("MergedByScaling", "P3 3 1 65535\n65535 0 0  65534 0 0  0 0 1000\n",
                              {"--colors", "2"}),
                    unreduced("ScaledSmallMaxval", "P6 2 1 7\n" + bytes({7, 0, 3, 1, 2, 3}),
                              {"--colors", "2"}),
                    // img keeps every gray level without a colormap.
                    unreduced("GrayMap", gray_levels("P5", 200), {"--colors", "2", "--dither"}),
                    unreduced("GrayPixmap", gray_levels("P6", 200), {"--colors", "2"}),
                    unreduced("Bitmap", "P1 3 1 1 0 1\n", {"--colors", "2"}),
                    unreduced("NoPixels", "P6 0 0 255\n", {"--colors", "2"}),
                    unreduced("NoRows", "P6 5 0 255\n", {"--colors", "2", "--dither"}),
                    unreduced("NoColumns", "P6 0 3 255\n", {"--colors", "2", "--dither"}),
                    // A colour image, then a gray one that must bring its colormap.
                    unreduced("ColourThenGray", three + gray_levels("P5", 100), {"--colors", "4"})),
    case_name);

TEST(Reduced, EachImageOfAStreamOnItsOwn) {
    std::string first = p6_ramp(32, 32), second = fixture(photo);
    ASSERT_FALSE(second.empty());
    std::vector<std::string> args = {"--colors", "16"};
    run_result both = run_program("pnm_to_img", args, first + second);
    run_result one = run_program("pnm_to_img", args, first);
    run_result two = run_program("pnm_to_img", args, second);
    ASSERT_EQ(both.status, 0) << both.err;
    // The second file without its preamble.
    EXPECT_TRUE(both.out == one.out + two.out.substr(8));
}

class ColorsUsage : public testing::TestWithParam<run_case> {};

TEST_P(ColorsUsage, Run) {
    expect_run(GetParam(), "pnm_to_img");
}

run_case bad_colors(const char *name, std::vector<std::string> args, const std::string &shown) {
    return run_case{
        name,
        "P5 1 1 255\n\x05",
        "",
        report("option '--colors' takes a number from 2 to 256, not '" + shown + "'") + pnm_usage,
        1,
        std::move(args)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorsUsage,
    testing::Values(bad_colors("One", {"--colors", "1"}, "1"),
                    bad_colors("Zero", {"--colors", "0"}, "0"),
                    bad_colors("TwoHundredFiftySeven", {"--colors", "257"}, "257"),
                    bad_colors("Negative", {"--colors", "-3"}, "-3"),
                    bad_colors("Signed", {"--colors=+16"}, "+16"),
                    bad_colors("Hexadecimal", {"--colors", "0x10"}, "0x10"),
                    bad_colors("TrailingLetters", {"--colors", "16x"}, "16x"),
                    bad_colors("Empty", {"--colors="}, ""),
                    bad_colors("Huge", {"--colors", "99999999999999999999"},
                               "99999999999999999999"),
                    bad_colors("ControlCharacters", {"--colors", "1\n6"}, "1?6"),
                    // The last one given counts.
                    bad_colors("LastCounts", {"--colors", "16", "--colors", "300"}, "300"),
                    run_case{"NoNumber",
                             "",
                             "",
                             report("option '--colors' needs a number") + pnm_usage,
                             1,
                             {"--colors"}},
                    run_case{"DitherAlone",
                             "",
                             "",
                             report("option '--dither' needs '--colors N'") + pnm_usage,
                             1,
                             {"--dither"}},
                    run_case{"DitherTakesNoValue",
                             "",
                             "",
                             report("unknown option '--dither=1'") + pnm_usage,
                             1,
                             {"--colors", "4", "--dither=1"}}),
    case_name);

// A run that cannot have the memory for the image it must hold says so.
TEST(Reduced, RefusesWhatMemoryCannotHold) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    if (target_runs_interface() || target_is_emulated() || target_system() != "Linux")
        GTEST_SKIP() << "limits the address space with ulimit, as Linux has it";
    run_result r = run_script(
        "ulimit -v 100000; printf 'P6 4000 9999 255\\n' | \"$PNM_TO_IMG\" --colors 256", "");
    EXPECT_EQ(r.err, report("out of memory for an image of 4000 x 9999 pixels"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == img::zero_preamble());
}

} // namespace
