// The command line, the choice of input and the ways a run ends, seen from
// outside: standard output bytes, standard error and exit status.
#include <gtest/gtest.h>

#include <cstdlib>

#include "convert/img_convert.hpp"
#include "support/case.hpp"
#include "support/img.hpp"

namespace {

const std::string tiny = img::preamble() + img::attributes(1, 1, 0) + img::pixel_data("\x80");
const std::string tiny_ppm = img::gray_ppm(1, 1, "\x80");

class Driver : public testing::TestWithParam<run_case> {};

TEST_P(Driver, Run) {
    expect_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Driver,
    testing::Values(
        // Where the input comes from, and how many operands there may be.
        run_case{"StandardInput", tiny, tiny_ppm, "", 0},
        run_case{"NamedFile", tiny, tiny_ppm, "", 0, {"{file}"}},
        run_case{"DashIsStandardInput", tiny, tiny_ppm, "", 0, {"-"}},
        run_case{"FileAfterOptionsEnd", tiny, tiny_ppm, "", 0, {"--", "{file}"}},
        run_case{"TwoOperandsFirstOpens", tiny, "", convert_usage, 1, {"{file}", "extra"}},
        run_case{"TwoOperandsFirstMissing",
                 tiny,
                 "",
                 fatal("cannot open '/nonexistent/a.img': No such file or directory"),
                 1,
                 {"/nonexistent/a.img", "extra"}},
        run_case{"MissingFile",
                 "",
                 "",
                 fatal("cannot open '/nonexistent/a.img': No such file or directory"),
                 1,
                 {"/nonexistent/a.img"}},
        run_case{"Directory", "", "", fatal("cannot open '/': Is a directory"), 1, {"/"}},
        run_case{"ControlCharactersInNameStayOnOneLine",
                 "",
                 "",
                 fatal("cannot open '/nonexistent/a?b': No such file or directory"),
                 1,
                 {"/nonexistent/a\nb"}},
        run_case{"SpaceInNameShownAsIs",
                 "",
                 "",
                 fatal("cannot open '/nonexistent/a b.img': No such file or directory"),
                 1,
                 {"/nonexistent/a b.img"}},
        run_case{"OptionLikeNameAfterOptionsEnd",
                 "",
                 "",
                 fatal("cannot open '-x': No such file or directory"),
                 1,
                 {"--", "-x"}},

        // Options.
        run_case{"Version", "", "img_convert " + project_version() + "\n", "", 0, {"--version"}},
        run_case{"VersionShort", "", "img_convert " + project_version() + "\n", "", 0, {"-V"}},
        run_case{
            "UnknownOption", tiny, "", fatal("unknown option '-x'") + convert_usage, 1, {"-x"}},
        run_case{"UnknownLongOption",
                 tiny,
                 "",
                 fatal("unknown option '--colour'") + convert_usage,
                 1,
                 {"--colour", "{file}"}},
        run_case{"QuietBeforeFile", tiny, tiny_ppm, "", 0, {"-q", "{file}"}},
        run_case{"QuietAfterFile", tiny, tiny_ppm, "", 0, {"{file}", "--quiet"}},

        run_case{"EvenStrayBytesAreSkipped",
                 img::preamble() + "xy" + img::attributes(1, 1, 0) + "zz" +
                     img::pixel_data("\x80") + "!",
                 tiny_ppm, "", 0}),
    case_name);

// The converter reads ahead in pieces of input_buffer_size bytes. A tag on
// the two-byte step must be seen, and one off it must not, whatever the
// pieces: before, across and after the edge of the first piece and, once a
// chunk of odd length has turned the step round, of the second; from a file
// and from a pipe.
struct edge_case {
    size_t tag_at;   // where the tag "PD" of a 1 x 1 image starts in the input
    bool odd_origin; // the step counts from an odd offset
    bool turn;       // a chunk of odd length halfway turns the step round
    bool piped;
};

void PrintTo(const edge_case &c, std::ostream *os) {
    *os << "tag at " << c.tag_at << (c.odd_origin ? ", odd origin" : ", even origin")
        << (c.turn ? ", turned" : "") << (c.piped ? ", piped" : "");
}

// Stray bytes with no tag on the step, and "AT" just off it all along.
std::string stray(size_t n) {
    std::string out = "x";
    while (out.size() < n)
        out += "AT";
    return out.substr(0, n);
}

// Whatever follows the third number is ignored, so this 13-byte payload
// gives 1 x 1 as the usual 12 bytes do.
const std::string attributes_odd = img::chunk("AT", "0001000100001");

class AcrossTheReadAhead : public testing::TestWithParam<edge_case> {};

TEST_P(AcrossTheReadAhead, SeesTheTagsOnTheStepOnly) {
    const edge_case &c = GetParam();
    if (!c.piped && target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    std::string input =
        img::preamble() + (c.odd_origin ? attributes_odd : img::attributes(1, 1, 0));
    if (c.turn) {
        size_t half = input_buffer_size + input_buffer_size / 2;
        input += stray(half - input.size() - (half - input.size()) % 2) + attributes_odd;
    }
    bool seen = (c.tag_at - input.size()) % 2 == 0;
    input += stray(c.tag_at - input.size()) + img::pixel_data("\x42");

    run_result r =
        c.piped ? run_script("cat \"$INPUT\" | \"$IMG_CONVERT\"; exit ${PIPESTATUS[1]}", input)
                : run_convert({"{file}"}, input);
    EXPECT_EQ(r.status, seen ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, seen ? "" : fatal("missing pixel data header"));
    EXPECT_EQ(r.out, seen ? img::gray_ppm(1, 1, "\x42") : "");
}

std::vector<edge_case> edge_cases() {
    std::vector<edge_case> all;
    for (bool piped : {false, true}) {
        for (bool odd_origin : {false, true}) {
            // From the pixel byte across the edge to the tag just after it.
            for (size_t at = input_buffer_size - 10; at <= input_buffer_size + 1; ++at)
                all.push_back({at, odd_origin, false, piped});
            for (size_t at = 2 * input_buffer_size - 3; at <= 2 * input_buffer_size + 1; ++at)
                all.push_back({at, odd_origin, true, piped});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Edges, AcrossTheReadAhead, testing::ValuesIn(edge_cases()),
                         [](const testing::TestParamInfo<edge_case> &info) {
                             const edge_case &c = info.param;
                             size_t edge = c.turn ? 2 * input_buffer_size : input_buffer_size;
                             long from_edge = static_cast<long>(c.tag_at) - static_cast<long>(edge);
                             return std::string(c.turn ? "SecondEdge" : "FirstEdge") +
                                    (c.odd_origin ? "Odd" : "Even") + "Step" +
                                    (from_edge < 0 ? "Minus" : "Plus") +
                                    std::to_string(std::labs(from_edge)) +
                                    (c.piped ? "Pipe" : "File");
                         });

TEST(Driver, HelpGoesToStandardOutput) {
    if (target_runs_interface() && !interface_takes("img_convert", {"--help"}))
        GTEST_SKIP() << interface_has_no_files;
    run_result r = run_convert({"--help"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: img_convert [options] [imgfile]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--quiet"), std::string::npos);
}

TEST(Driver, StandardInputThatCannotBeReadIsAnError) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_process_streams;
    run_result r = run_script("exec \"$IMG_CONVERT\" < /", "");
    EXPECT_EQ(r.err, fatal("read error"));
    EXPECT_EQ(r.status, 1);
}

} // namespace

namespace {

// Names in any script open, are created and are shown as they were given
// (Windows hands a program its arguments in a narrow code page unless it
// asks for them whole).
TEST(Driver, NamesInAnyScript) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    run_result r = run_script("cp \"$INPUT\" \"$DIR/café ☃.img\" &&\n"
                              "\"$IMG_CONVERT\" -o \"$DIR/öut ☃.ppm\" \"$DIR/café ☃.img\" &&\n"
                              "cat \"$DIR/öut ☃.ppm\" &&\n"
                              "exec \"$IMG_CONVERT\" \"$DIR/nöpe ☃.img\"\n",
                              tiny);
    EXPECT_TRUE(r.out == tiny_ppm) << r.out.size() << " bytes";
    EXPECT_NE(r.err.find("/nöpe ☃.img': No such file or directory\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
}

} // namespace

namespace {

// Each report reaches standard error in one write, so that reports of
// programs sharing a terminal never interleave mid-line.
struct write_case {
    const char *name;
    std::string args;
    std::string input;
    int writes; // one per report
};

void PrintTo(const write_case &c, std::ostream *os) {
    *os << c.name;
}

class ReportWrites : public testing::TestWithParam<write_case> {};

TEST_P(ReportWrites, OneWriteEach) {
    if (target_is_emulated()) GTEST_SKIP() << "the system calls traced would be the emulator's";
    // The leak checker of a sanitizer build cannot work under strace, and
    // says so on standard error.
    run_result r = run_script("command -v strace >/dev/null || exit 77\n"
                              "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=write -s 0 -o "
                              "\"$DIR/trace\" \"$IMG_CONVERT\" " +
                                  GetParam().args +
                                  " < \"$INPUT\" >/dev/null 2>&1\n"
                                  "grep -c '^[0-9]* *write(2,' \"$DIR/trace\"\n",
                              GetParam().input);
    if (r.status == 77) GTEST_SKIP() << "strace is not installed";
    EXPECT_EQ(r.out, std::to_string(GetParam().writes) + "\n") << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportWrites,
    testing::Values(write_case{"UnknownOptionAndUsage", "-x", "", 1},
                    write_case{"Usage", "\"$INPUT\" extra", "", 1},
                    write_case{"OpenFailure", "/nonexistent/a.img", "", 1},
                    write_case{"WarningThenError", "",
                               img::preamble() + img::attributes(1, 1, 0) + img::chunk("PD", "", 5),
                               2}),
    [](const testing::TestParamInfo<write_case> &info) { return std::string(info.param.name); });

} // namespace
