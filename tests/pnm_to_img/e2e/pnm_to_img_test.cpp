// pnm_to_img seen from outside: the exact img bytes each kind of image
// becomes, the chunks a stream of images needs, every way a run ends, and the
// command line.
#include <gtest/gtest.h>

#include "support/case.hpp"
#include "support/img.hpp"
#include "support/pnm.hpp"

namespace {

using img::bytes;

const std::string start = img::zero_preamble();

// Entry i is gray level i: the colormap of a gray image once colours came.
std::string gray_ramp() {
    std::string rgb;
    for (int i = 0; i < 256; ++i)
        rgb.append(3, static_cast<char>(i));
    return img::colormap(rgb);
}

std::string gray_image(int cols, int rows, const std::string &levels) {
    return img::attributes(cols, rows, 0) + img::pixel_data(levels);
}

std::string gray_after_colour(int cols, int rows, const std::string &levels) {
    return img::attributes(cols, rows, 256) + gray_ramp() + img::pixel_data(levels);
}

std::string colour_image(int cols, int rows, const std::string &rgb, const std::string &indices) {
    return img::attributes(cols, rows, static_cast<int>(rgb.size() / 3)) + img::colormap(rgb) +
           img::pixel_data(indices);
}

const std::string p6_three_colours =
    "P6\n2 2\n255\n" + bytes({10, 20, 30, 0, 0, 0, 10, 20, 30}) + bytes({255, 0, 0});
const std::string three_colours_img =
    colour_image(2, 2, bytes({10, 20, 30, 0, 0, 0, 255, 0, 0}), bytes({0, 1, 0, 2}));

// An image of n colours, each pixel a new one, and its img.
std::string p6_colours(int n) {
    std::string out = "P6\n" + std::to_string(n) + " 1\n255\n";
    for (int i = 0; i < n; ++i)
        out += bytes({i & 255, i >> 8, 7});
    return out;
}

std::string colours_img(int n) {
    std::string rgb, indices;
    for (int i = 0; i < n; ++i) {
        rgb += bytes({i & 255, i >> 8, 7});
        indices += static_cast<char>(i);
    }
    return colour_image(n, 1, rgb, indices);
}

class Images : public testing::TestWithParam<run_case> {};

TEST_P(Images, Run) {
    expect_run(GetParam(), "pnm_to_img");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Images,
    testing::Values(
        // Gray: the bytes are the levels, no colormap.
        run_case{"PlainGray", "P2 4 2 255\n0 64 128 255\n1 2 3 4\n",
                 start + gray_image(4, 2, bytes({0, 64, 128, 255, 1, 2, 3, 4})), "", 0},
        run_case{"RawGray", "P5\n3 1\n255\n" + bytes({0, 9, 255}),
                 start + gray_image(3, 1, bytes({0, 9, 255})), "", 0},
        // Scaled to 0..255, halves up: 1/2 is 127.5.
        run_case{"GrayScaled", "P2 3 1 2\n0 1 2\n", start + gray_image(3, 1, bytes({0, 128, 255})),
                 "", 0},
        run_case{"GrayTwoBytesASample", "P5 3 1 1000\n" + bytes({0, 0, 0x01, 0xf4, 0x03, 0xe8}),
                 start + gray_image(3, 1, bytes({0, 128, 255})), "", 0},
        // A bitmap's 1 is black.
        run_case{"PlainBitmap", "P1\n3 1\n1 0 1\n", start + gray_image(3, 1, bytes({0, 255, 0})),
                 "", 0},
        run_case{"RawBitmap", "P4 10 1\n" + bytes({0xa0, 0x40}),
                 start + gray_image(10, 1, bytes({0, 255, 0, 255, 255, 255, 255, 255, 255, 0})), "",
                 0},
        run_case{"PamBitmap",
                 "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
                     bytes({0, 1}),
                 start + gray_image(2, 1, bytes({0, 255})), "", 0},
        run_case{"PamGray",
                 "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 3\nTUPLTYPE GRAYSCALE\nENDHDR\n" +
                     bytes({1, 3}),
                 start + gray_image(2, 1, bytes({85, 255})), "", 0},
        run_case{"NoPixels", "P5 0 0 255\n", start + gray_image(0, 0, ""), "", 0},
        run_case{"NoRows", "P6 5 0 255\n", start + gray_image(5, 0, ""), "", 0},

        // Colour: the colours in the order they first appear, then indices.
        run_case{"RawColour", p6_three_colours, start + three_colours_img, "", 0},
        run_case{"PlainColour", "P3 2 1 255\n1 2 3 4 5 6\n",
                 start + colour_image(2, 1, bytes({1, 2, 3, 4, 5, 6}), bytes({0, 1})), "", 0},
        run_case{"PamColour",
                 "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" +
                     bytes({1, 2, 3, 1, 2, 3}),
                 start + colour_image(2, 1, bytes({1, 2, 3}), bytes({0, 0})), "", 0},
        // A colour seen again is found again, never a second entry: black
        // and red share their low bits.
        run_case{"ColourSeenAgain", "P6 3 1 255\n" + bytes({0, 0, 0, 255, 0, 0, 0, 0, 0}),
                 start + colour_image(3, 1, bytes({0, 0, 0, 255, 0, 0}), bytes({0, 1, 0})), "", 0},
        // Two colours that scale to one are one entry.
        run_case{"ColoursMergedByScaling", "P3 3 1 65535\n65535 0 0  65534 0 0  0 0 1000\n",
                 start + colour_image(3, 1, bytes({255, 0, 0, 0, 0, 4}), bytes({0, 0, 1})), "", 0},
        // Too few samples to pay for a scale table: each is scaled on its own,
        // halves up.
        run_case{"FewRawColourSamplesScaled", "P6 1 1 7\n" + bytes({7, 0, 3}),
                 start + colour_image(1, 1, bytes({255, 0, 109}), bytes({0})), "", 0},
        run_case{"FewRawColourSamplesHalvesUp", "P6 1 1 254\n" + bytes({254, 0, 127}),
                 start + colour_image(1, 1, bytes({255, 0, 128}), bytes({0})), "", 0},
        run_case{"TwoHundredFiftySixColours", p6_colours(256), start + colours_img(256), "", 0},
        // Nothing of the image is written; the images before it stay.
        run_case{"TwoHundredFiftySevenColours", p6_colours(1) + p6_colours(257),
                 start + colours_img(1), report("too many colors for a colormap (more than 256)"),
                 1},
        // A PPM whose pixels are gray is written gray.
        run_case{"GrayPixmap", "P3 2 1 255\n7 7 7 9 9 9\n", start + gray_image(2, 1, bytes({7, 9})),
                 "", 0},
        run_case{"GrayAfterScaling", "P3 2 1 65535\n65535 65534 65535 0 1 0\n",
                 start + gray_image(2, 1, bytes({255, 0})), "", 0},

        // Several images: once a colormap is out, every later image brings one.
        run_case{"GrayThenColour", "P5 1 1 255\n" + bytes({5}) + p6_three_colours,
                 start + gray_image(1, 1, bytes({5})) + three_colours_img, "", 0},
        run_case{"ColourThenGray", p6_three_colours + "P5 2 1 255\n" + bytes({5, 6}),
                 start + three_colours_img + gray_after_colour(2, 1, bytes({5, 6})), "", 0},
        run_case{"ColourThenGrayPixmap", p6_three_colours + "P3 1 1 255 8 8 8",
                 start + three_colours_img + gray_after_colour(1, 1, bytes({8})), "", 0},
        run_case{"ColourThenBitmap", p6_three_colours + "P1 2 1 10",
                 start + three_colours_img + gray_after_colour(2, 1, bytes({0, 255})), "", 0},
        run_case{"ColourThenColour", p6_three_colours + "P3 1 1 255 4 5 6\n",
                 start + three_colours_img + colour_image(1, 1, bytes({4, 5, 6}), bytes({0})), "",
                 0},
        // White space may end the stream; anything else must be an image.
        run_case{"WhiteSpaceAfterTheLast", "P5 1 1 255\n" + bytes({5}) + " \n\t\r\n",
                 start + gray_image(1, 1, bytes({5})), "", 0},
        run_case{"JunkAfterTheLast", "P5 1 1 255\n" + bytes({5}) + "\nabc",
                 start + gray_image(1, 1, bytes({5})),
                 report("not a PNM image (no magic number P1 to P7)"), 1}),
    case_name);

// What a run that fails leaves: nothing before the input shows itself to be
// PNM; after that, whole chunk starts and whole rows.
class Failures : public testing::TestWithParam<run_case> {};

TEST_P(Failures, Run) {
    expect_run(GetParam(), "pnm_to_img");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    testing::Values(
        run_case{"EmptyInput", "", "", report("no PNM image in the input"), 1},
        run_case{"WhiteSpaceOnly", " \n", "", report("no PNM image in the input"), 1},
        run_case{"NotPnm", "\x89PNG\r\n", "", report("not a PNM image (no magic number P1 to P7)"),
                 1},
        run_case{"HeaderCut", "P6 2", "", report("input ends inside a PNM header"), 1},
        // Every whole row of a gray image before the fault goes out, plain
        // or raw (which is read many rows at a time).
        run_case{"PlainGrayRowsCut", "P2 2 2 255\n1 2 3",
                 start + img::attributes(2, 2, 0) + img::chunk("PD", "", 4) + bytes({1, 2}),
                 report("input ends inside the rows of a PNM image"), 1},
        run_case{"RawGrayRowsCut", "P5 2 3 255\n" + bytes({1, 2, 3, 4, 5}),
                 start + img::attributes(2, 3, 0) + img::chunk("PD", "", 6) + bytes({1, 2, 3, 4}),
                 report("input ends inside the rows of a PNM image"), 1},
        run_case{"RawGraySampleAboveMaxval", "P5 2 3 100\n" + bytes({1, 2, 3, 4, 5, 101}),
                 start + img::attributes(2, 3, 0) + img::chunk("PD", "", 6) + bytes({3, 5, 8, 10}),
                 report("sample 101 is above maxval 100"), 1},
        run_case{"ColourRowsCut", "P6 1 2 255\n" + bytes({1, 2, 3, 4}), start,
                 report("input ends inside the rows of a PNM image"), 1},
        run_case{"SampleAboveMaxval", "P2 2 1 100\n100 101\n",
                 start + img::attributes(2, 1, 0) + img::chunk("PD", "", 2),
                 report("sample 101 is above maxval 100"), 1},
        run_case{"SecondImageBad", "P5 1 1 255\n" + bytes({5}) + "P5 1 1 0\n",
                 start + gray_image(1, 1, bytes({5})),
                 report("bad PNM header: maxval 0 is outside 1 to 65535"), 1},
        run_case{"Alpha",
                 "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", "",
                 report("PAM tuple type RGB_ALPHA has an alpha channel, which img cannot keep"), 1},
        run_case{"TooWide", "P5 10000 1 255\n", "",
                 report("image too large for img (10000 x 1, at most 9999 x 9999)"), 1},
        run_case{"TooTall", "P4 1 10000\n", "",
                 report("image too large for img (1 x 10000, at most 9999 x 9999)"), 1},
        run_case{"SidesOverflowAnInt", "P6 2147483647 2147483647 255\n", "",
                 report("a PNM image of 2147483647 x 2147483647 pixels is too large to read"), 1}),
    case_name);

// Rows wider than a 4096-byte buffer are written, with a warning that
// --quiet silences.
TEST(WideRows, AreWrittenWithAWarning) {
    std::string levels = img::pattern(4097, 1);
    std::string input = "P5 4097 1 255\n" + levels;
    for (bool quiet : {false, true}) {
        run_result r =
            run_program("pnm_to_img",
                        quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{}, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, quiet ? ""
                               : report("image width 4097: readers with a 4096-byte row "
                                        "buffer cannot read it"));
        EXPECT_TRUE(r.out == start + gray_image(4097, 1, levels));
    }
    run_result r = run_program("pnm_to_img", {}, "P5 4096 1 255\n" + img::pattern(4096, 1));
    EXPECT_EQ(r.err, "");
}

TEST(LargestImage, FitsEveryField) {
    if (target_is_emulated()) GTEST_SKIP() << "some 400 MB through an emulator take too long";
    // 9999 x 9999 pixels, eight digits of pixel data length: a gray image,
    // which streams, and a pixmap, which is held whole (and turns out gray).
    for (const char *magic : {"P5", "P6"}) {
        SCOPED_TRACE(magic);
        std::string samples = magic == std::string("P5") ? "99980001" : "299940003";
        run_result r = run_script(std::string("{ printf '") + magic +
                                      " 9999 9999 255\\n'; head -c " + samples +
                                      " /dev/zero; } | \"$PNM_TO_IMG\" -q | wc -c; "
                                      "exit ${PIPESTATUS[1]}",
                                  "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(8 + 22 + 10 + 99980001) + "\n");
    }
    // The chunk starts alone, as a stream cut before its rows leaves them.
    run_result r = run_program("pnm_to_img", {}, "P5 9999 9999 255\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == start + "AT      12999999990000PD99980001") << r.out;
}

run_case command_case(const char *name, std::vector<std::string> args, std::string out,
                      std::string err, int status, std::string input = "P5 1 1 255\n\x05") {
    return run_case{name,           std::move(input), std::move(out),
                    std::move(err), status,           std::move(args)};
}

const std::string one = start + gray_image(1, 1, "\x05");

class CommandLine : public testing::TestWithParam<run_case> {};

TEST_P(CommandLine, Run) {
    expect_run(GetParam(), "pnm_to_img");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        command_case("StandardInput", {}, one, "", 0),
        command_case("NamedFile", {"{file}"}, one, "", 0), command_case("Dash", {"-"}, one, "", 0),
        command_case("OptionsEnd", {"--", "{file}"}, one, "", 0),
        command_case("TwoOperands", {"{file}", "more"}, "", pnm_usage, 1),
        command_case("MissingFile", {"/nonexistent/a.pnm"}, "",
                     report("cannot open '/nonexistent/a.pnm': No such file or directory"), 1),
        command_case("UnknownOption", {"-x"}, "", report("unknown option '-x'") + pnm_usage, 1),
        command_case("Version", {"--version"}, "pnm_to_img " + project_version() + "\n", "", 0),
        command_case("OutputNeedsName", {"-o"}, "",
                     report("option '-o' needs a file name") + pnm_usage, 1)),
    case_name);

TEST(CommandLine, HelpNamesTheProgram) {
    run_result r = run_program("pnm_to_img", {"--help"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: pnm_to_img [options] [pnmfile]\n", 0), 0u) << r.out;
}

TEST(CommandLine, OutputFileGetsTheImage) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    run_result r = run_program("pnm_to_img", {"-o", "{out}", "{file}"}, "P5 1 1 255\n\x05");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(r.made_out_file);
    EXPECT_TRUE(r.out_file == one);
}

TEST(CommandLine, StandardInputThatCannotBeReadIsAnError) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_process_streams;
    run_result r = run_script("exec \"$PNM_TO_IMG\" < /", "");
    EXPECT_EQ(r.err.rfind("pnm_to_img: read error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
}

} // namespace
