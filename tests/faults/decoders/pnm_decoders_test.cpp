// The PNM streams pnm_to_img reads, read also by independent decoders
// (ImageMagick, GraphicsMagick, Pillow): the pixels that come back through
// pnm_to_img | img_convert must be theirs.
//
// The decoders scale samples their own ways, so each gives them at 16 bits
// and the comparison goes through the sample value:
// - ImageMagick and GraphicsMagick (Q16) give round(v * 65535 / maxval), from
//   which v comes back exactly; it must scale, by our rule, to our byte.
// - Pillow gives 16 bits for gray above maxval 255 (the same way back), and
//   otherwise 8 bits, round(v / maxval * 255) in floating point, halves to
//   even: it must equal our byte, except by one where v * 255 / maxval is a
//   half exactly.
// Pillow reads neither PAM nor past the first image of a stream; ImageMagick
// and GraphicsMagick read every image.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "support/pnm.hpp"
#include "support/run.hpp"

namespace {

using pnm::form;
using pnm::kind;

struct decoder_case {
    std::string name;
    std::vector<pnm::image> images;
    std::vector<form> forms;
    pnm::style style;
    std::string input() const {
        std::string out;
        for (size_t i = 0; i < images.size(); ++i)
            out += pnm::encode(images[i], forms[i], style);
        return out;
    }
};

pnm::image random_image(int cols, int rows, int maxval, kind what, unsigned seed) {
    std::mt19937 rng(seed);
    pnm::image im{cols, rows, maxval, what, {}};
    std::uniform_int_distribution<uint32_t> sample(0, static_cast<uint32_t>(maxval));
    size_t count =
        static_cast<size_t>(cols) * static_cast<size_t>(rows) * static_cast<size_t>(im.depth());
    for (size_t i = 0; i < count; ++i)
        im.samples.push_back(i < 3 ? static_cast<uint32_t>(maxval) * (i % 2) : sample(rng));
    return im;
}

// Every index of 256 colours that differ in every sample.
pnm::image colours_256() {
    pnm::image im{16, 16, 255, kind::color, {}};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = (i * 167) & 255;
        im.samples.insert(im.samples.end(), {c, 255 - c, (c * 37) & 255});
    }
    return im;
}

std::vector<decoder_case> cases() {
    std::vector<decoder_case> out;
    unsigned seed = 1;
    auto add = [&](const std::string &name, pnm::image im, form f) {
        bool lines = seed % 2 == 0;
        out.push_back({name + (lines ? "Commented" : ""), {std::move(im)}, {f}, {false, lines}});
        ++seed;
    };
    // Odd widths, so a bitmap row ends inside a byte.
    for (form f : {form::p1, form::p4, form::pam})
        add("Bitmap" + std::to_string(static_cast<int>(f)),
            random_image(13, 7, 1, kind::bitmap, seed), f);
    for (int maxval : {3, 100, 255, 1000, 65535}) {
        for (form f : {form::p2, form::p5, form::pam})
            add("Gray" + std::to_string(static_cast<int>(f)) + "Maxval" + std::to_string(maxval),
                random_image(13, 7, maxval, kind::gray, seed), f);
        for (form f : {form::p3, form::p6, form::pam})
            add("Colour" + std::to_string(static_cast<int>(f)) + "Maxval" + std::to_string(maxval),
                random_image(9, 7, maxval, kind::color, seed), f);
    }
    add("Colours256", colours_256(), form::p6);
    add("Width4097", random_image(4097, 2, 255, kind::gray, seed), form::p5);
    out.push_back(
        {"Stream",
         {random_image(5, 3, 255, kind::color, 90), random_image(6, 2, 1000, kind::gray, 91),
          random_image(11, 2, 1, kind::bitmap, 92), random_image(2, 2, 7, kind::color, 93)},
         {form::p6, form::p5, form::p4, form::pam},
         {}});
    return out;
}

struct decoder {
    const char *name;
    const char *probe; // prints the program and exits 0, or says why not
    // Prints "cols rows bits" for each image it reads, "--", then the
    // samples, 16 bits each, most significant byte first.
    std::string (*script)(const std::string &program, size_t images);
    bool reads_pam;
    bool reads_stream;
    // Raw gray samples at maxvals below this are misread (GraphicsMagick
    // 1.3 takes every sample above 0 for the maxval at maxval 1 to 3).
    int least_raw_gray_maxval;
};

std::string imagemagick(const std::string &program, size_t images) {
    std::string script =
        "set -e\n\"" + program + "\" \"$INPUT\" -format '%w %h 16\\n' info:-\necho --\n";
    for (size_t i = 0; i < images; ++i) {
        // The PAM reader leaves the image little-endian; rgb: would follow it.
        script += "\"" + program + "\" \"$INPUT[" + std::to_string(i) +
                  "]\" -endian MSB -depth 16 rgb:-\n";
    }
    return script;
}

std::string graphicsmagick(const std::string &program, size_t) {
    return "set -eo pipefail\n\"" + program +
           "\" identify -format '%w %h 16\\n' \"$INPUT\" | sed '/^$/d'\necho --\n\"" + program +
           "\" convert \"$INPUT\" -depth 16 rgb:-\n";
}

std::string pillow(const std::string &program, size_t) {
    return "\"" + program +
           "\" -c '\n"
           "import struct, sys\n"
           "from PIL import Image\n"
           "im = Image.open(sys.argv[1])\n"
           "if im.mode == \"I\":\n"
           "    bits, rgb = 16, [v for v in im.getdata() for _ in range(3)]\n"
           "else:\n"
           "    bits, rgb = 8, [v * 257 for v in im.convert(\"RGB\").tobytes()]\n"
           "sys.stdout.write(\"%d %d %d\\n--\\n\" % (im.size + (bits,)))\n"
           "sys.stdout.flush()\n"
           "sys.stdout.buffer.write(struct.pack(\">%dH\" % len(rgb), *rgb))\n"
           "' \"$INPUT\"\n";
}

const decoder decoders[] = {
    {"ImageMagick",
     "p=/usr/bin/convert; [ -x $p ] && $p -version 2>/dev/null | grep -q '^Version: ImageMagick' "
     "&&\n"
     "  $p -version | grep -q Q16 && { echo $p; exit 0; }\n"
     "echo 'no ImageMagick (Q16) at /usr/bin/convert'; exit 1\n",
     imagemagick, true, true, 1},
    {"GraphicsMagick",
     "p=$(command -v gm) && gm version 2>/dev/null | grep -q '^GraphicsMagick.* Q16 ' &&\n"
     "  { echo \"$p\"; exit 0; }\n"
     "echo 'no GraphicsMagick (Q16) gm on the path'; exit 1\n",
     graphicsmagick, true, true, 4},
    // Debian's Pillow belongs to /usr/bin/python3.
    {"Pillow",
     "/usr/bin/python3 -c 'import PIL.Image' 2>/dev/null && { echo /usr/bin/python3; exit 0; }\n"
     "echo 'no Pillow for /usr/bin/python3'; exit 1\n",
     pillow, false, false, 1},
};

const probe_result &probe(const decoder &d) {
    return probe_once(d.name, d.probe);
}

void PrintTo(const decoder &d, std::ostream *os) {
    *os << d.name;
}
void PrintTo(const decoder_case &c, std::ostream *os) {
    *os << c.name;
}

// v * 255 / maxval is a half exactly.
bool is_half(uint32_t v, int maxval) {
    uint64_t m = static_cast<uint64_t>(maxval);
    return 2 * (static_cast<uint64_t>(v) * 255 % m) == m;
}

class PnmDecoders : public testing::TestWithParam<std::tuple<decoder, decoder_case>> {};

TEST_P(PnmDecoders, SeeOurPixels) {
    const auto &[d, c] = GetParam();
    const probe_result &found = probe(d);
    if (!found.found) GTEST_SKIP() << d.name << " cannot be run here: " << found.text;
    bool pam = false;
    for (form f : c.forms)
        pam = pam || f == form::pam;
    if (pam && !d.reads_pam) GTEST_SKIP() << d.name << " does not read PAM";
    for (size_t i = 0; i < c.images.size(); ++i) {
        bool raw_gray = c.images[i].depth() == 1 && c.forms[i] != form::p1 &&
                        c.forms[i] != form::p2 && c.forms[i] != form::p4;
        if (raw_gray && c.images[i].maxval < d.least_raw_gray_maxval)
            GTEST_SKIP() << d.name << " misreads raw gray samples at maxval " << c.images[i].maxval;
    }

    std::string input = c.input();
    // Through a file, not a pipe: this compares pixels, and under wine a pipe
    // between two of its programs has once ended early (pipes have tests of
    // their own).
    run_result ours = run_script("\"$PNM_TO_IMG\" -q -o \"$DIR/stream.img\" \"$INPUT\" && "
                                 "\"$IMG_CONVERT\" \"$DIR/stream.img\"",
                                 input);
    ASSERT_EQ(ours.status, 0) << ours.err;

    size_t count = d.reads_stream ? c.images.size() : 1;
    run_result decoded = run_script(d.script(found.text, count), input);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    size_t mark = decoded.out.find("--\n");
    ASSERT_NE(mark, std::string::npos) << decoded.out.substr(0, 200);
    std::istringstream sizes(decoded.out.substr(0, mark));
    size_t at16 = mark + 3, at_ours = 0;
    int halves = 0;
    for (size_t i = 0; i < count; ++i) {
        const pnm::image &im = c.images[i];
        SCOPED_TRACE("image " + std::to_string(i));
        int cols = 0, rows = 0, bits = 0;
        ASSERT_TRUE(sizes >> cols >> rows >> bits);
        ASSERT_EQ(cols, im.cols);
        ASSERT_EQ(rows, im.rows);
        std::string header = "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
        ASSERT_EQ(ours.out.compare(at_ours, header.size(), header), 0);
        at_ours += header.size();
        size_t samples = 3 * static_cast<size_t>(cols) * static_cast<size_t>(rows);
        ASSERT_GE(decoded.out.size(), at16 + 2 * samples);
        ASSERT_GE(ours.out.size(), at_ours + samples);
        int wrong = 0;
        for (size_t s = 0; s < samples; ++s) {
            auto q =
                static_cast<uint32_t>(static_cast<unsigned char>(decoded.out[at16 + 2 * s]) << 8 |
                                      static_cast<unsigned char>(decoded.out[at16 + 2 * s + 1]));
            auto mine = static_cast<unsigned char>(ours.out[at_ours + s]);
            uint32_t v = im.samples[im.what == kind::color ? s : s / 3];
            bool same;
            if (bits == 16) {
                uint64_t m = static_cast<uint64_t>(im.maxval);
                auto theirs = static_cast<uint32_t>((q * m + 32767) / 65535);
                same = pnm::scaled(theirs, im.maxval) == mine;
            } else {
                int theirs = static_cast<int>(q / 257);
                same = theirs == mine;
                if (!same && (theirs - mine == 1 || mine - theirs == 1) && is_half(v, im.maxval)) {
                    same = true;
                    ++halves;
                }
            }
            if (!same && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << s / 3 << " sample " << s % 3 << ": " << d.name
                              << " gives " << q << " of 65535, we give " << int{mine} << " (input "
                              << v << " of " << im.maxval << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
        at16 += 2 * samples;
        at_ours += samples;
    }
    RecordProperty("halves", halves);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PnmDecoders,
                         testing::Combine(testing::ValuesIn(decoders), testing::ValuesIn(cases())),
                         [](const testing::TestParamInfo<std::tuple<decoder, decoder_case>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
