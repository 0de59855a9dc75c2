// Every prefix of a few small valid files, and every one of a handful of
// byte changes at every offset, converted: each run must end as
// check_outcome demands, with no crash and no sanitizer report.
#include <gtest/gtest.h>

#include "outcome.hpp"
#include "quick_run.hpp"
#include "support/img.hpp"

namespace {

struct sample {
    const char *name;
    std::string input;
    std::string ppm; // what the whole file converts to
};

const std::string rgb = "\x10\x20\x30\x40\x50\x60\x70\x80\x90";

// Stray bytes before and between chunks, a colormap, two images.
const sample all_chunks = {"AllChunks",
                           img::preamble() + "xy" + img::attributes(3, 2, 3) + img::colormap(rgb) +
                               img::pixel_data(img::bytes({0, 1, 2, 2, 1, 0})) + "zz" +
                               img::pixel_data(img::bytes({1, 1, 1, 0, 0, 0})) + "!",
                           img::mapped_ppm(3, 2, img::bytes({0, 1, 2, 2, 1, 0}), rgb) +
                               img::mapped_ppm(3, 2, img::bytes({1, 1, 1, 0, 0, 0}), rgb)};

// Headers that disagree with the attributes, and a second attributes chunk.
const sample mismatches = {"Mismatches",
                           img::preamble() + img::attributes(2, 2, 0) +
                               img::chunk("PD", "abcd", 6) + img::attributes(1, 1, 2) +
                               img::colormap("RGB") + img::pixel_data(img::bytes({0})),
                           img::gray_ppm(2, 2, "abcd") + img::ppm_header(1, 1) + "RGB"};

struct sweep {
    const sample *file;
    int change; // -1: every prefix; otherwise the replacement byte, or 256 for a bit flip
};

std::string show(const std::string &input) {
    std::string text;
    char hex[4];
    for (unsigned char c : input) {
        snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f && c != '\\' ? "%c" : "\\%02x", c);
        text += hex;
    }
    return text;
}

// Keeps test names short: gtest would print the record's bytes.
void PrintTo(const sweep &s, std::ostream *os) {
    *os << s.file->name << " " << s.change;
}

class Sweep : public testing::TestWithParam<sweep> {};

TEST_P(Sweep, EveryRunEndsCleanly) {
    const sample &s = *GetParam().file;
    int change = GetParam().change;
    quick_runner runner;

    run_result whole = runner.run(s.input);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_TRUE(whole.out == s.ppm) << "the unchanged file converts wrongly";

    int runs = 0, failures = 0;
    for (size_t at = 0; at < s.input.size(); ++at) {
        std::string input;
        if (change < 0) {
            input = s.input.substr(0, at);
        } else {
            unsigned char old = static_cast<unsigned char>(s.input[at]);
            unsigned char now = change == 256 ? old ^ 0x01 : static_cast<unsigned char>(change);
            if (now == old) continue;
            input = s.input;
            input[at] = static_cast<char>(now);
        }
        run_result r = runner.run(input);
        ++runs;
        std::string wrong = check_outcome(r);
        // A file cut short can only lose the end of its output.
        if (wrong.empty() && change < 0 && s.ppm.compare(0, r.out.size(), r.out) != 0)
            wrong = "output is not a prefix of the whole file's";
        if (!wrong.empty() && ++failures <= 10) {
            ADD_FAILURE() << wrong << "\n  input: " << show(input) << "\n  status " << r.status
                          << ", stderr:\n"
                          << r.err;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << runs << " runs";
    RecordProperty("runs", runs);
}

std::vector<sweep> sweeps() {
    std::vector<sweep> all;
    for (const sample *s : {&all_chunks, &mismatches}) {
        for (int change : std::initializer_list<int>{-1, 0x00, 0xff, '-', '9', ' ', 'A', '0', 256})
            all.push_back({s, change});
    }
    return all;
}

std::string name(const testing::TestParamInfo<sweep> &info) {
    int c = info.param.change;
    std::string what = c < 0       ? "Prefixes"
                       : c == 256  ? "BitFlip"
                       : c == 0x00 ? "Zero"
                       : c == 0xff ? "Ff"
                       : c == '-'  ? "Minus"
                       : c == ' '  ? "Space"
                                   : std::string("Char") + static_cast<char>(c);
    return std::string(info.param.file->name) + what;
}

INSTANTIATE_TEST_SUITE_P(Files, Sweep, testing::ValuesIn(sweeps()), name);

} // namespace
