// Colormap chunks across the edge of what the converter reads ahead. Every
// other colormap case is a file of the conformance suite (suite/).
#include <gtest/gtest.h>

#include "convert/img_convert.hpp"
#include "support/case.hpp"
#include "support/img.hpp"

namespace {

using img::attributes;
using img::colormap;
using img::mapped_ppm;
using img::pixel_data;

const std::string pre = img::preamble();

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

INSTANTIATE_TEST_SUITE_P(Cases, Colormap,
                         testing::Values(
                             // A payload across the edge of what the converter reads ahead.
                             run_case{"PayloadAcrossTheReadAhead",
                                      pre + attributes(16, 16, 256) +
                                          std::string(input_buffer_size - 400, 'x') +
                                          colormap(entries(256)) + pixel_data(all_bytes),
                                      mapped_ppm(16, 16, all_bytes, table(entries(256))), "", 0}),
                         case_name);

} // namespace
