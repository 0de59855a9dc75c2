// Every stream is bytes, on every system: images full of the bytes a text
// stream would change (0x0A, 0x0D, 0x1A, 0x00, 0xFF) in pixels, colormaps,
// lengths and preamble, read from a file and from standard input, written to
// standard output and to -o FILE, must come out exactly.
#include <gtest/gtest.h>

#include <tuple>

#include "support/case.hpp"
#include "support/img.hpp"

namespace {

const int special[] = {0x0A, 0x0D, 0x1A, 0x00, 0xFF};

// count bytes that put each special byte, and each pair of them (so "\r\n"
// and "\n\r" too), at every position modulo the row length.
std::string special_bytes(size_t count) {
    std::string out;
    for (size_t i = 0; out.size() < count; ++i) {
        out += static_cast<char>(special[i % 5]);
        if (out.size() < count) out += static_cast<char>(special[(i / 5) % 5]);
    }
    return out;
}

// A full colormap made of the special bytes only.
const std::string colormap = special_bytes(768);

struct binary_image {
    const char *name;
    std::string img;
    std::string ppm;
    std::string err; // a warning, so that standard error has a line to check
};

const std::string first_1a =
    img::bytes({0x1A, 0x1A, 0x0A, 0x0D, 0x0A, 0x0D, 0x00, 0xFF, 0x1A, 0x0A});

// Sizes whose bytes would be special too: 10 and 13 columns, 26 rows.
const binary_image images[] = {
    {"Gray",
     img::bytes({0x1A, 0x0A, 0x0D, 0x0A, 0x00, 0xFF, 0x0D, 0x1A}) + img::attributes(10, 26, 0) +
         img::pixel_data(special_bytes(10 * 26)),
     img::gray_ppm(10, 26, special_bytes(10 * 26)), ""},
    {"Colormap",
     std::string("\n\n\n\n\r\r\r\r") + img::attributes(13, 10, 256) + img::colormap(colormap) +
         img::pixel_data(special_bytes(13 * 10)),
     img::mapped_ppm(13, 10, special_bytes(13 * 10), colormap), ""},
    // A text stream would end the input at the 0x1A that starts the payload.
    {"EndOfFileByteFirst",
     std::string(8, '\x1a') + img::attributes(10, 1, 0) + img::chunk("PD", first_1a, 13),
     img::gray_ppm(10, 1, first_1a),
     "img_convert: pixel data length (13) does not match image size (10)\n"},
};

enum class input_from { file, standard_input };
enum class output_to { standard_output, file };

using binary_case = std::tuple<binary_image, input_from, output_to>;

void PrintTo(const binary_image &i, std::ostream *os) {
    *os << i.name;
}

class BinaryStreams : public testing::TestWithParam<binary_case> {};

TEST_P(BinaryStreams, BytesPassUnchanged) {
    const auto &[image, from, to] = GetParam();
    std::vector<std::string> args;
    if (to == output_to::file) args = {"-o", "{out}"};
    if (from == input_from::file) args.push_back("{file}");
    if (target_runs_interface() && !interface_takes("img_convert", args))
        GTEST_SKIP() << interface_has_no_files;
    run_result r = run_convert(args, image.img);

    EXPECT_EQ(r.status, 0) << r.err;
    // Reports end in a bare line feed, like every line the program writes.
    EXPECT_EQ(r.err, image.err);
    const std::string &written = to == output_to::file ? r.out_file : r.out;
    size_t at = 0;
    while (at < written.size() && at < image.ppm.size() && written[at] == image.ppm[at])
        ++at;
    EXPECT_TRUE(written == image.ppm) << written.size() << " bytes written, " << image.ppm.size()
                                      << " expected; first difference at byte " << at;
    if (to == output_to::file) {
        EXPECT_EQ(r.out, "");
    }
}

std::string case_name(const testing::TestParamInfo<binary_case> &info) {
    const auto &[image, from, to] = info.param;
    return std::string(image.name) + (from == input_from::file ? "_FromFile" : "_FromStdin") +
           (to == output_to::file ? "_ToFile" : "_ToStdout");
}

INSTANTIATE_TEST_SUITE_P(
    Images, BinaryStreams,
    testing::Combine(testing::ValuesIn(images),
                     testing::Values(input_from::file, input_from::standard_input),
                     testing::Values(output_to::standard_output, output_to::file)),
    case_name);

// Reports that carry a name or the usage are lines of their own too.
TEST(BinaryStreams, UsageLinesEndInLineFeeds) {
    if (target_runs_interface() && !interface_takes("img_convert", {"-x"}))
        GTEST_SKIP() << interface_has_no_files;
    run_result r = run_convert({"-x"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal("unknown option '-x'") + convert_usage);
}

} // namespace
