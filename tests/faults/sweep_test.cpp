// Every prefix of a few small valid files, and every one of a handful of
// byte changes at every offset, converted: each run must end as
// check_outcome demands, with no crash and no sanitizer report.
#include <gtest/gtest.h>

#include "outcome.hpp"
#include "support/img.hpp"
#include "support/run.hpp"
#include "sweep.hpp"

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

struct sweep_case {
    const sample *file;
    int change;
};

// Keeps test names short: gtest would print the record's bytes.
void PrintTo(const sweep_case &s, std::ostream *os) {
    *os << s.file->name << " " << s.change;
}

class Sweep : public testing::TestWithParam<sweep_case> {};

TEST_P(Sweep, EveryRunEndsCleanly) {
    const sample &s = *GetParam().file;
    int change = GetParam().change;
    quick_runner runner;

    run_result whole = runner.run(s.input);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_TRUE(whole.out == s.ppm) << "the unchanged file converts wrongly";

    sweep::run_all(runner, s.input, change, [&](const run_result &r, int how) {
        std::string wrong = check_outcome(r);
        // A file cut short can only lose the end of its output.
        if (wrong.empty() && how == sweep::cut && s.ppm.compare(0, r.out.size(), r.out) != 0)
            wrong = "output is not a prefix of the whole file's";
        return wrong;
    });
}

std::vector<sweep_case> sweeps() {
    std::vector<sweep_case> all;
    for (const sample *s : {&all_chunks, &mismatches}) {
        for (int change : {sweep::cut, 0x00, 0xff, int{'-'}, int{'9'}, int{' '}, int{'A'}, int{'0'},
                           sweep::flip})
            all.push_back({s, change});
    }
    return all;
}

std::string name(const testing::TestParamInfo<sweep_case> &info) {
    return std::string(info.param.file->name) + sweep::change_name(info.param.change);
}

INSTANTIATE_TEST_SUITE_P(Files, Sweep, testing::ValuesIn(sweeps()), name);

} // namespace
