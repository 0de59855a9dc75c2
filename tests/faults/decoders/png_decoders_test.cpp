// Our PNG read back by independent decoders, ImageMagick and Pillow: each
// must see exactly the sizes and the RGB bytes of the PPM that the same file
// gives, whichever way the PNG is written (into a folder, to a file, to
// standard output), and the kind each image was stored as: gray where every
// pixel must be gray, the colormap as a palette where the image is large,
// RGB where it is small.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "support/img.hpp"
#include "support/run.hpp"

namespace {

struct image {
    int cols;
    int rows;
    std::string rgb;
    const char *mode; // as Pillow opens it: "L" gray, "P" a palette, "RGB"
};

struct png_case {
    const char *name;
    std::string img;
    std::vector<image> images;
};

std::string raster(const std::string &ppm, int cols, int rows) {
    return ppm.substr(img::ppm_header(cols, rows).size());
}

image gray(int cols, int rows, const std::string &pixels) {
    return image{cols, rows, raster(img::gray_ppm(cols, rows, pixels), cols, rows), "L"};
}

image mapped(int cols, int rows, const std::string &pixels, const std::string &colormap,
             const char *mode) {
    return image{cols, rows, raster(img::mapped_ppm(cols, rows, pixels, colormap), cols, rows),
                 mode};
}

// 256 entries that differ in every sample, so a wrong index or a swapped
// sample shows; and 256 grays, in reverse.
std::string colors() {
    std::string rgb;
    for (int i = 0; i < 256; ++i)
        rgb += img::bytes({i, 255 - i, (i * 37) & 0xff});
    return rgb;
}
std::string grays() {
    std::string rgb;
    for (int i = 0; i < 256; ++i)
        rgb += img::bytes({255 - i, 255 - i, 255 - i});
    return rgb;
}

const std::string small = img::bytes({0, 64, 128, 255, 1, 2, 3, 4});
const std::string palette = colors();
const std::string gray_palette = grays();
const std::string square = img::pattern(64, 64);
const std::string wide = img::pattern(9999, 2);
const std::string second = img::pattern(3, 5);
// Two entries only: bytes past them select the black the colormap holds.
const std::string short_palette = img::bytes({255, 0, 0, 0, 0, 255});

const png_case cases[] = {
    {"Gray4x2", img::preamble() + img::gray_file(4, 2, small), {gray(4, 2, small)}},
    {"GrayWide",
     img::preamble() + img::gray_file(4097, 2, img::pattern(4097, 2)),
     {gray(4097, 2, img::pattern(4097, 2))}},
    // Small: RGB, smaller than a palette of 256 entries.
    {"ColormapSmall",
     img::preamble() + img::mapped_file(16, 16, img::pattern(16, 16), palette),
     {mapped(16, 16, img::pattern(16, 16), palette, "RGB")}},
    {"ColormapLarge",
     img::preamble() + img::mapped_file(64, 64, square, palette),
     {mapped(64, 64, square, palette, "P")}},
    {"ColormapWide",
     img::preamble() + img::mapped_file(9999, 2, wide, palette),
     {mapped(9999, 2, wide, palette, "P")}},
    // Bytes past a short colormap: the same black as the PPM's.
    {"ColormapShort",
     img::preamble() + img::mapped_file(64, 64, square, short_palette),
     {mapped(64, 64, square, short_palette + std::string(762, '\0'), "P")}},
    // A palette of each colour once: 2 and 11 colours (the entries past the
    // colormap are one black) take 1 and 4 bits an index, rows of an odd
    // width ending inside a byte.
    {"ColormapOneBit",
     img::preamble() + img::mapped_file(7, 5, img::pattern(7, 5), img::bytes({255, 0, 0})),
     {mapped(7, 5, img::pattern(7, 5), img::bytes({255, 0, 0}) + std::string(765, '\0'), "P")}},
    {"ColormapFourBits",
     img::preamble() + img::mapped_file(13, 15, img::pattern(13, 15), palette.substr(3, 30)),
     {mapped(13, 15, img::pattern(13, 15), palette.substr(3, 30) + std::string(738, '\0'), "P")}},
    // Every entry gray: the pixels are gray, whichever entries they select.
    {"ColormapOfGrays",
     img::preamble() + img::mapped_file(64, 64, square, gray_palette),
     {mapped(64, 64, square, gray_palette, "L")}},
    {"TwoImages",
     img::preamble() + img::gray_file(4, 2, small) + img::mapped_file(3, 5, second, palette),
     {gray(4, 2, small), mapped(3, 5, second, palette, "RGB")}},
};

struct decoder {
    const char *name;
    const char *probe; // prints the program and exits 0, or says why not
    // Prints "cols rows mode\n--\n" and the RGB bytes of the PNG in $INPUT.
    std::string (*script)(const std::string &program);
};

std::string imagemagick_script(const std::string &program) {
    return "set -e\n\"" + program +
           "\" \"png:$INPUT\" -format '%w %h -\\n' info:-\n"
           "echo --\n\"" +
           program + "\" \"png:$INPUT\" -depth 8 rgb:-\n";
}

std::string pillow_script(const std::string &program) {
    return "\"" + program +
           "\" -c '\n"
           "import sys\n"
           "from PIL import Image\n"
           "im = Image.open(sys.argv[1])\n"
           "im.load()\n"
           "sys.stdout.write(\"%d %d %s\\n--\\n\" % (im.size + (im.mode,)))\n"
           "sys.stdout.flush()\n"
           "sys.stdout.buffer.write(im.convert(\"RGB\").tobytes())\n"
           "' \"$INPUT\"\n";
}

// /usr/local/bin/convert may be a stand-in on machines of this kind: the
// real ImageMagick is looked for by path and by what it says it is.
const decoder decoders[] = {
    {"ImageMagick",
     "for p in /usr/bin/convert \"$(command -v magick)\"; do\n"
     "  [ -x \"$p\" ] && \"$p\" -version 2>/dev/null | grep -q '^Version: ImageMagick' &&\n"
     "    { echo \"$p\"; exit 0; }\n"
     "done\n"
     "echo 'no ImageMagick at /usr/bin/convert or as magick'; exit 1\n",
     imagemagick_script},
    {"Pillow",
     "/usr/bin/python3 -c 'import PIL.Image' 2>/dev/null && { echo /usr/bin/python3; exit 0; }\n"
     "echo 'no Pillow for /usr/bin/python3'; exit 1\n",
     pillow_script},
};

const probe_result &probe(const decoder &d) {
    return probe_once(d.name, d.probe);
}

// The PNG files one after another in a stream, each ending with its IEND
// chunk.
std::vector<std::string> split_pngs(const std::string &stream) {
    static const std::string end("IEND\xae\x42\x60\x82", 8);
    std::vector<std::string> out;
    for (size_t at = 0; at < stream.size();) {
        size_t found = stream.find(end, at);
        if (found == std::string::npos) {
            out.push_back(stream.substr(at));
            break;
        }
        out.push_back(stream.substr(at, found + end.size() - at));
        at = found + end.size();
    }
    return out;
}

// The PNGs each way of writing gives: a file each in a folder, or one after
// another in a file or on standard output.
std::map<std::string, std::vector<std::string>> written(const png_case &c) {
    std::map<std::string, std::vector<std::string>> out;
    run_result to_stdout = run_convert({"-f", "png", "{file}"}, c.img);
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.err, "");
    out["stdout"] = split_pngs(to_stdout.out);
    run_result to_file = run_convert({"--format=png", "-o", "{out}"}, c.img);
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    out["-o"] = split_pngs(to_file.out_file);
    // A script, for the names of what the folder holds.
    run_result to_folder = run_script(
        "\"$IMG_CONVERT\" -f png -d \"$DIR/pngs\" \"$INPUT\" || exit\n"
        "cd \"$DIR/pngs\" && for f in *; do printf '%s %d\\n' \"$f\" \"$(wc -c < \"$f\")\"; done\n"
        "cat *\n",
        c.img);
    EXPECT_EQ(to_folder.status, 0) << to_folder.err;
    // The names and sizes, then the bytes of the files in that order.
    std::vector<std::string> files;
    size_t at = 0;
    std::string names;
    for (size_t i = 0; i < c.images.size(); ++i) {
        size_t line_end = to_folder.out.find('\n', at);
        if (line_end == std::string::npos) break;
        std::string line = to_folder.out.substr(at, line_end - at);
        names += line.substr(0, line.find(' ')) + " ";
        files.push_back(line.substr(line.find(' ') + 1));
        at = line_end + 1;
    }
    EXPECT_EQ(names, c.images.size() == 1 ? "input.png " : "input-1.png input-2.png ");
    for (std::string &file : files) {
        size_t size = std::stoul(file);
        file = to_folder.out.substr(at, size);
        at += size;
    }
    out["-d"] = files;
    return out;
}

void PrintTo(const decoder &d, std::ostream *out) {
    *out << d.name;
}
void PrintTo(const png_case &c, std::ostream *out) {
    *out << c.name;
}

class PngDecoders : public testing::TestWithParam<std::tuple<decoder, png_case>> {};

TEST_P(PngDecoders, ReadOurPngExactly) {
    const auto &[d, c] = GetParam();
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    const probe_result &found = probe(d);
    if (!found.found) GTEST_SKIP() << d.name << " cannot be run here: " << found.text;

    for (const auto &[way, pngs] : written(c)) {
        SCOPED_TRACE(way);
        ASSERT_EQ(pngs.size(), c.images.size());
        for (size_t i = 0; i < pngs.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i + 1));
            const image &want = c.images[i];
            run_result decoded = run_script(d.script(found.text), pngs[i]);
            ASSERT_EQ(decoded.status, 0) << decoded.err;
            EXPECT_EQ(decoded.err, "");
            size_t mark = decoded.out.find("--\n");
            ASSERT_NE(mark, std::string::npos) << decoded.out.substr(0, 200);
            std::string mode = std::string(d.name) == "Pillow" ? want.mode : "-";
            EXPECT_EQ(decoded.out.substr(0, mark), std::to_string(want.cols) + " " +
                                                       std::to_string(want.rows) + " " + mode +
                                                       "\n");
            EXPECT_TRUE(decoded.out.substr(mark + 3) == want.rgb) << "RGB bytes differ";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, PngDecoders,
                         testing::Combine(testing::ValuesIn(decoders), testing::ValuesIn(cases)),
                         [](const testing::TestParamInfo<std::tuple<decoder, png_case>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
