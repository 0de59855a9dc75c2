// pnm_to_img on every prefix of a few small valid streams, and on each of a
// handful of byte changes at every offset: each run must end as
// check_pnm_outcome demands, with no crash and no sanitizer report.
#include <gtest/gtest.h>

#include "pnm_outcome.hpp"
#include "support/run.hpp"
#include "sweep.hpp"

namespace {

struct sample {
    const char *name;
    std::string input;
};

// Raw forms, colour before gray, wide samples, a comment.
const sample raw = {"Raw", std::string("P6 2 2 255\n") +
                               std::string("\x0a\x14\x1e\x00\x00\x00\x0a\x14\x1e\xff\x00\x00", 12) +
                               "P5\n# c\n3 1\n1000\n" + std::string("\x00\x00\x01\xf4\x03\xe8", 6) +
                               "P4 9 2\n" + std::string("\xa5\x80\x5a\x00", 4) + "\n"};

// Plain forms and PAM.
const sample plain = {"PlainAndPam", "P1 3 2 101 0 1 0\nP2 2 2 9\n0 9\n# c\n3 4\n"
                                     "P3 2 1 15 1 2 3 15 15 15\n"
                                     "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE "
                                     "RGB\nENDHDR\n\x01\x02\x03\x04\x05\x06"};

struct sweep_case {
    const sample *file;
    int change;
};

void PrintTo(const sweep_case &s, std::ostream *os) {
    *os << s.file->name << " " << s.change;
}

class PnmSweep : public testing::TestWithParam<sweep_case> {};

TEST_P(PnmSweep, EveryRunEndsCleanly) {
    const sample &s = *GetParam().file;
    int change = GetParam().change;
    quick_runner runner("pnm_to_img");

    run_result whole = runner.run(s.input);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(check_pnm_outcome(whole), "");

    sweep::run_all(runner, s.input, change, [&](const run_result &r, int how) {
        std::string wrong = check_pnm_outcome(r);
        // A stream cut short and refused can only lose the end of its output.
        // (One that converts may differ: a plain sample cut to its first
        // digits is a whole, smaller sample.)
        if (wrong.empty() && how == sweep::cut && r.status != 0 &&
            whole.out.compare(0, r.out.size(), r.out) != 0)
            wrong = "output is not a prefix of the whole stream's";
        return wrong;
    });
}

std::vector<sweep_case> sweeps() {
    std::vector<sweep_case> all;
    for (const sample *s : {&raw, &plain}) {
        for (int change : {sweep::cut, 0x00, 0xff, int{'-'}, int{'9'}, int{' '}, int{'A'}, int{'0'},
                           int{'#'}, int{'\n'}, sweep::flip})
            all.push_back({s, change});
    }
    return all;
}

std::string name(const testing::TestParamInfo<sweep_case> &info) {
    return std::string(info.param.file->name) + sweep::change_name(info.param.change);
}

INSTANTIATE_TEST_SUITE_P(Streams, PnmSweep, testing::ValuesIn(sweeps()), name);

} // namespace
