// Our PPM read back by the decoders users pipe it into: ImageMagick,
// GraphicsMagick, ffmpeg and Pillow. Each must see exactly the sizes and the
// RGB bytes the img file describes.
//
// What each one makes of a stream of several images (tried with each):
// - ImageMagick reads them all; "ppm:-[N]" picks image N alone.
// - GraphicsMagick reads them all and writes their rasters one after another.
// - ffmpeg's image2pipe reads each image as a frame. It scales every frame to
//   the first one's size unless told not to, hence -autoscale 0.
// - Pillow opens the first image and never looks past it.
// So every image of a stream is checked by the first three, the first image
// of a stream by Pillow.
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
};

struct decoder_case {
    const char *name;
    std::string img;
    std::vector<image> images;
};

// A decoder's script prints one "cols rows" line per image it read, a line
// "--", then the RGB bytes of the images, one after another.
struct decoder {
    const char *name;
    // Prints the program to run and exits 0, or says why it cannot be run.
    const char *probe;
    std::string (*script)(const std::string &program, size_t images);
    bool reads_stream;
};

std::string raster(const std::string &ppm, int cols, int rows) {
    return ppm.substr(img::ppm_header(cols, rows).size());
}

image gray(int cols, int rows, const std::string &pixels) {
    return image{cols, rows, raster(img::gray_ppm(cols, rows, pixels), cols, rows)};
}

image mapped(int cols, int rows, const std::string &pixels, const std::string &colormap) {
    return image{cols, rows, raster(img::mapped_ppm(cols, rows, pixels, colormap), cols, rows)};
}

// 256 entries that differ in every sample, so a wrong index or a swapped
// sample shows.
std::string full_colormap() {
    std::string rgb;
    for (int i = 0; i < 256; ++i) {
        rgb += static_cast<char>(i);
        rgb += static_cast<char>(255 - i);
        rgb += static_cast<char>((i * 37) & 0xff);
    }
    return rgb;
}

// Every index once, out of order.
std::string every_index() {
    std::string pixels;
    for (int i = 0; i < 256; ++i)
        pixels += static_cast<char>((i * 167) & 0xff);
    return pixels;
}

std::string ramp(int count) {
    std::string pixels;
    for (int i = 0; i < count; ++i)
        pixels += static_cast<char>(i);
    return pixels;
}

const std::string small = img::bytes({0, 64, 128, 255, 1, 2, 3, 4});
const std::string colors = full_colormap();
const std::string wide_gray = img::pattern(4097, 3);
const std::string wide_mapped = img::pattern(9999, 2);
const std::string second = img::pattern(3, 5);

const decoder_case cases[] = {
    {"Gray4x2", img::preamble() + img::gray_file(4, 2, small), {gray(4, 2, small)}},
    {"GrayRamp16x16",
     img::preamble() + img::gray_file(16, 16, ramp(256)),
     {gray(16, 16, ramp(256))}},
    {"Colormap256",
     img::preamble() + img::mapped_file(16, 16, every_index(), colors),
     {mapped(16, 16, every_index(), colors)}},
    {"OnePixel", img::preamble() + img::gray_file(1, 1, "\xc8"), {gray(1, 1, "\xc8")}},
    // Rows wider than the converter's 4096-byte work buffer.
    {"Width4097", img::preamble() + img::gray_file(4097, 3, wide_gray), {gray(4097, 3, wide_gray)}},
    {"Width9999",
     img::preamble() + img::mapped_file(9999, 2, wide_mapped, colors),
     {mapped(9999, 2, wide_mapped, colors)}},
    // The second image differs in size and kind, so its own header counts.
    {"TwoImages",
     img::preamble() + img::gray_file(4, 2, small) + img::mapped_file(3, 5, second, colors),
     {gray(4, 2, small), mapped(3, 5, second, colors)}},
};

std::string imagemagick_script(const std::string &program, size_t images) {
    std::string script = "set -e\n\"" + program +
                         "\" ppm:- -format '%w %h\\n' info:- < \"$INPUT\"\n"
                         "echo --\n";
    for (size_t i = 0; i < images; ++i) {
        script +=
            "\"" + program + "\" 'ppm:-[" + std::to_string(i) + "]' -depth 8 rgb:- < \"$INPUT\"\n";
    }
    return script;
}

// gm ends what identify prints with one more newline.
std::string graphicsmagick_script(const std::string &program, size_t) {
    return "set -eo pipefail\n\"" + program +
           "\" identify -format '%w %h\\n' ppm:- < \"$INPUT\" | sed '/^$/d'\n"
           "echo --\n\"" +
           program + "\" convert ppm:- -depth 8 rgb:- < \"$INPUT\"\n";
}

std::string ffmpeg_script(const std::string &, size_t) {
    return "set -eo pipefail\n"
           "ffprobe -v error -f image2pipe -i - -show_entries frame=width,height -of csv=p=0 "
           "< \"$INPUT\" | tr , ' '\n"
           "echo --\n"
           "ffmpeg -v error -f image2pipe -c:v ppm -i - -autoscale 0 -f rawvideo -pix_fmt rgb24 - "
           "< \"$INPUT\"\n";
}

std::string pillow_script(const std::string &program, size_t) {
    return "\"" + program +
           "\" -c '\n"
           "import sys\n"
           "from PIL import Image\n"
           "im = Image.open(sys.stdin.buffer)\n"
           "if im.mode != \"RGB\": sys.exit(\"Pillow read mode \" + im.mode)\n"
           "sys.stdout.write(\"%d %d\\n--\\n\" % im.size)\n"
           "sys.stdout.flush()\n"
           "sys.stdout.buffer.write(im.tobytes())\n"
           "' < \"$INPUT\"\n";
}

// /usr/local/bin/convert may be a stand-in on machines of this kind, so the
// real ImageMagick is looked for by path and by what it says it is.
const decoder decoders[] = {
    {"ImageMagick",
     "for p in /usr/bin/convert \"$(command -v magick)\"; do\n"
     "  [ -x \"$p\" ] && \"$p\" -version 2>/dev/null | grep -q '^Version: ImageMagick' &&\n"
     "    { echo \"$p\"; exit 0; }\n"
     "done\n"
     "echo 'no ImageMagick at /usr/bin/convert or as magick'; exit 1\n",
     imagemagick_script, true},
    {"GraphicsMagick",
     "p=$(command -v gm) && gm version 2>/dev/null | grep -q '^GraphicsMagick' &&\n"
     "  { echo \"$p\"; exit 0; }\n"
     "echo 'no GraphicsMagick gm on the path'; exit 1\n",
     graphicsmagick_script, true},
    {"Ffmpeg",
     "command -v ffprobe >/dev/null && p=$(command -v ffmpeg) &&\n"
     "  ffmpeg -version 2>/dev/null | grep -q '^ffmpeg version' && { echo \"$p\"; exit 0; }\n"
     "echo 'no ffmpeg and ffprobe on the path'; exit 1\n",
     ffmpeg_script, true},
    // Debian's Pillow belongs to /usr/bin/python3, whatever python3 comes
    // first on the path.
    {"Pillow",
     "/usr/bin/python3 -c 'import PIL.Image' 2>/dev/null && { echo /usr/bin/python3; exit 0; }\n"
     "echo 'no Pillow for /usr/bin/python3'; exit 1\n",
     pillow_script, false},
};

const probe_result &probe(const decoder &d) {
    return probe_once(d.name, d.probe);
}

// Where two rasters first differ, in words.
std::string first_difference(const std::string &got, const std::string &want,
                             const std::vector<image> &images) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    std::string where = "byte " + std::to_string(at);
    size_t start = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        size_t size = images[i].rgb.size();
        if (at < start + size) {
            size_t pixel = (at - start) / 3;
            size_t cols = static_cast<size_t>(images[i].cols);
            where += " (image " + std::to_string(i) + ", row " + std::to_string(pixel / cols) +
                     ", column " + std::to_string(pixel % cols) + ")";
            break;
        }
        start += size;
    }
    return where + "; " + std::to_string(got.size()) + " bytes decoded, " +
           std::to_string(want.size()) + " expected";
}

void PrintTo(const decoder &d, std::ostream *out) {
    *out << d.name;
}
void PrintTo(const decoder_case &c, std::ostream *out) {
    *out << c.name;
}

class Decoders : public testing::TestWithParam<std::tuple<decoder, decoder_case>> {};

TEST_P(Decoders, ReadOurOutputExactly) {
    const auto &[d, c] = GetParam();
    const probe_result &found = probe(d);
    if (!found.found) GTEST_SKIP() << d.name << " cannot be run here: " << found.text;

    run_result converted = run_convert({}, c.img);
    ASSERT_EQ(converted.status, 0) << converted.err;
    ASSERT_EQ(converted.err, "");

    size_t count = d.reads_stream ? c.images.size() : 1;
    std::vector<image> want(c.images.begin(), c.images.begin() + static_cast<long>(count));
    std::string want_sizes, want_rgb;
    for (const image &i : want) {
        want_sizes += std::to_string(i.cols) + " " + std::to_string(i.rows) + "\n";
        want_rgb += i.rgb;
    }

    run_result decoded = run_script(d.script(found.text, count), converted.out);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");
    size_t mark = decoded.out.find("--\n");
    ASSERT_NE(mark, std::string::npos) << decoded.out.substr(0, 200);
    EXPECT_EQ(decoded.out.substr(0, mark), want_sizes);
    std::string rgb = decoded.out.substr(mark + 3);
    EXPECT_TRUE(rgb == want_rgb) << "RGB bytes differ at " << first_difference(rgb, want_rgb, want);
}

INSTANTIATE_TEST_SUITE_P(Images, Decoders,
                         testing::Combine(testing::ValuesIn(decoders), testing::ValuesIn(cases)),
                         [](const testing::TestParamInfo<std::tuple<decoder, decoder_case>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
