// pnm_to_img on every prefix of a few small valid streams, and on each of a
// handful of byte changes at every offset: each run must end as
// check_pnm_outcome demands, with no crash and no sanitizer report.
#include <gtest/gtest.h>

#include "pnm_outcome.hpp"
#include "quick_run.hpp"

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

struct sweep {
    const sample *file;
    int change; // -1: every prefix; otherwise the replacement byte, or 256 for a bit flip
};

std::string show(const std::string &input) {
    std::string text;
    char hex[8];
    for (unsigned char c : input) {
        snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f && c != '\\' ? "%c" : "\\%02x", c);
        text += hex;
    }
    return text;
}

void PrintTo(const sweep &s, std::ostream *os) {
    *os << s.file->name << " " << s.change;
}

class PnmSweep : public testing::TestWithParam<sweep> {};

TEST_P(PnmSweep, EveryRunEndsCleanly) {
    const sample &s = *GetParam().file;
    int change = GetParam().change;
    quick_runner runner("pnm_to_img");

    run_result whole = runner.run(s.input);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(check_pnm_outcome(whole), "");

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
        std::string wrong = check_pnm_outcome(r);
        // A stream cut short and refused can only lose the end of its output.
        // (One that converts may differ: a plain sample cut to its first
        // digits is a whole, smaller sample.)
        if (wrong.empty() && change < 0 && r.status != 0 &&
            whole.out.compare(0, r.out.size(), r.out) != 0)
            wrong = "output is not a prefix of the whole stream's";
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
    for (const sample *s : {&raw, &plain}) {
        for (int change :
             std::initializer_list<int>{-1, 0x00, 0xff, '-', '9', ' ', 'A', '0', '#', '\n', 256})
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
                       : c == '#'  ? "Hash"
                       : c == '\n' ? "Newline"
                                   : std::string("Char") + static_cast<char>(c);
    return std::string(info.param.file->name) + what;
}

INSTANTIATE_TEST_SUITE_P(Streams, PnmSweep, testing::ValuesIn(sweeps()), name);

} // namespace
