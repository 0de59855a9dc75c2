// Colormap chunks colour the images after them: lengths that disagree with
// the announced entries, long and short payloads, and replaced colormaps.
#include <gtest/gtest.h>

#include "case.hpp"
#include "convert/img_convert.hpp"
#include "support/img.hpp"

namespace {

using img::attributes;
using img::bytes;
using img::chunk;
using img::colormap;
using img::mapped_ppm;
using img::pixel_data;

const std::string pre = img::preamble();
const std::string red_blue = bytes({255, 0, 0, 0, 0, 255});
const std::string pixels = bytes({0, 1, 1, 0, 2, 3, 1, 0});

// A 256-entry table of what the converter's colormap should hold: the given
// entries, then black.
std::string table(const std::string &entries) {
    std::string t = entries.substr(0, 768);
    t.resize(768, '\0');
    return t;
}

// count entries that differ from one another, 3 bytes each.
std::string entries(int count) {
    std::string out;
    for (int k = 0; k < count; ++k) {
        out += static_cast<char>(k);
        out += static_cast<char>(255 - (k & 0xff));
        out += static_cast<char>((k * 7) & 0xff);
    }
    return out;
}

std::string mismatch(int cmaplen, int length) {
    return warning("cmaplen (" + std::to_string(cmaplen) + ") and colormap buf length (" +
                   std::to_string(length) + ") do not match");
}

const std::string all_bytes = [] {
    std::string s;
    for (int b = 0; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}();

class Colormap : public testing::TestWithParam<run_case> {};
TEST_P(Colormap, Run) {
    expect_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Colormap,
    testing::Values(
        run_case{"RedAndBlue", pre + attributes(4, 2, 2) + colormap(red_blue) + pixel_data(pixels),
                 mapped_ppm(4, 2, pixels, table(red_blue)), "", 0},
        // Bytes past the announced entries are read and ignored.
        run_case{"LongerThanAnnounced",
                 pre + attributes(4, 2, 2) + colormap(red_blue + bytes({9, 9, 9})) +
                     pixel_data(pixels),
                 mapped_ppm(4, 2, pixels, table(red_blue)), mismatch(2, 9), 0},
        // A short payload lowers the announced length, so the same payload
        // again fits without a word.
        run_case{"ShorterThanAnnounced",
                 pre + attributes(4, 2, 4) + colormap(red_blue) + colormap(red_blue) +
                     pixel_data(pixels),
                 mapped_ppm(4, 2, pixels, table(red_blue)), mismatch(4, 6), 0},
        // With no entries announced none are stored, yet bytes are still
        // looked up: every pixel is black, not gray.
        run_case{"NoEntriesAnnounced",
                 pre + attributes(4, 2, 0) + colormap(red_blue) + pixel_data(pixels),
                 mapped_ppm(4, 2, pixels, table("")), mismatch(0, 6), 0},
        run_case{"NegativeEntriesAnnounced",
                 pre + attributes(4, 2, -1) + colormap(red_blue) + pixel_data(pixels),
                 mapped_ppm(4, 2, pixels, table("")), mismatch(-1, 6), 0},
        run_case{"BeforeAttributes", pre + colormap(red_blue) + attributes(4, 2, 2), "",
                 fatal("missing attributes header"), 1},
        // A second colormap colours only the images after it; the entries it
        // does not reach keep their colours, and bytes past the announced
        // entries still select them.
        run_case{"ReplacedBetweenImages",
                 pre + attributes(4, 2, 4) + colormap(entries(4)) + pixel_data(pixels) +
                     attributes(4, 2, 1) + colormap(bytes({7, 7, 7})) + pixel_data(pixels),
                 mapped_ppm(4, 2, pixels, table(entries(4))) +
                     mapped_ppm(4, 2, pixels, table(bytes({7, 7, 7}) + entries(4).substr(3))),
                 "", 0},
        run_case{"AfterTheOnlyImage",
                 pre + attributes(4, 2, 2) + pixel_data(pixels) + colormap(red_blue),
                 img::gray_ppm(4, 2, pixels), "", 0},
        run_case{"EmptyPayload", pre + attributes(4, 2, 2) + colormap(""), "",
                 fatal("bad colormap buf"), 1},
        run_case{"NegativeLength", pre + attributes(4, 2, 2) + chunk("CM", red_blue, -6), "",
                 fatal("bad colormap buf"), 1},
        run_case{"PayloadCut", pre + attributes(4, 2, 2) + chunk("CM", bytes({255, 0}), 6), "",
                 fatal("bad colormap buf"), 1},
        run_case{"LongPayloadCut", pre + attributes(4, 2, 2000) + chunk("CM", entries(1500), 6000),
                 "", fatal("bad colormap buf"), 1},
        run_case{"HeaderCut", pre + attributes(4, 2, 2) + "CM   6", "",
                 fatal("bad colormap header"), 1},
        // Only 256 entries can be selected; the rest of the payload is read
        // and the scan goes on after it.
        run_case{"ThreeHundredEntries",
                 pre + attributes(16, 16, 300) + colormap(entries(300)) + pixel_data(all_bytes),
                 mapped_ppm(16, 16, all_bytes, table(entries(256))), "", 0},
        run_case{"PayloadLargerThanTheWorkBuffer",
                 pre + attributes(16, 16, 2000) + colormap(entries(2000)) + pixel_data(all_bytes),
                 mapped_ppm(16, 16, all_bytes, table(entries(256))), "", 0},
        // A payload across the edge of what the converter reads ahead.
        run_case{"PayloadAcrossTheReadAhead",
                 pre + attributes(16, 16, 256) + std::string(input_buffer_size - 400, 'x') +
                     colormap(entries(256)) + pixel_data(all_bytes),
                 mapped_ppm(16, 16, all_bytes, table(entries(256))), "", 0},
        // An entry cut short takes the bytes there are; the rest is zero,
        // whatever an earlier colormap left in it.
        run_case{"FourBytes",
                 pre + attributes(4, 2, 2) + colormap(entries(2)) + attributes(4, 2, 2) +
                     colormap(bytes({10, 20, 30, 40})) + pixel_data(pixels),
                 mapped_ppm(4, 2, pixels, table(bytes({10, 20, 30, 40, 0, 0}))), mismatch(2, 4), 0},
        run_case{"FiveBytes",
                 pre + attributes(4, 2, 2) + colormap(entries(2)) + attributes(4, 2, 2) +
                     colormap(bytes({10, 20, 30, 40, 50})) + pixel_data(pixels),
                 mapped_ppm(4, 2, pixels, table(bytes({10, 20, 30, 40, 50, 0}))), mismatch(2, 5),
                 0}),
    case_name);

} // namespace
