// The command line, the choice of input and the ways a run ends, seen from
// outside: standard output bytes, standard error and exit status.
#include <gtest/gtest.h>

#include "case.hpp"
#include "support/img.hpp"

namespace {

// Attributes announce an image but are not one: with no pixel data after them the run must print
// nothing, report the missing pixel data header and exit with 1.
const std::string attributes_only = img::preamble() + img::attributes(4, 2, 0);
// One gray pixel with no colormap. A plain string literal will do because the pixel is 0x80; a
// zero byte would end the literal early and leave the payload empty.
const std::string tiny = img::preamble() + img::attributes(1, 1, 0) + img::pixel_data("\x80");
// Cases that differ only in how the input is named all expect these same bytes, so a failure among
// them points to the command line and not to the conversion.
const std::string tiny_ppm = img::gray_ppm(1, 1, "\x80");

// The plain TEST cases below also use the suite name Driver, but they do not use this class. The
// two do not clash because the table's suite is registered under its prefix, as Cases/Driver. A
// TEST_F on this class would clash, since googletest wants one fixture class per suite.
class Driver : public testing::TestWithParam<run_case> {};

TEST_P(Driver, Run) {
    expect_run(GetParam());
}

// Each row gives a name, the input, the expected standard output, standard error and exit status,
// then the arguments if there are any. "{file}" stands for the path of a file holding the input.
// The two TwoOperands rows fix an order: the first operand is opened before the second is refused,
// so a missing first file gives the open error and no usage text. In OddStrayByteHidesTag the lone
// x makes the scan see the pairs "xA" and "T ", never "AT"; two stray bytes keep the step.
INSTANTIATE_TEST_SUITE_P(
    Cases, Driver,
    testing::Values(
        // Where the input comes from, and how many operands there may be.
        run_case{"StandardInput", tiny, tiny_ppm, "", 0},
        run_case{"NamedFile", tiny, tiny_ppm, "", 0, {"{file}"}},
        run_case{"DashIsStandardInput", tiny, tiny_ppm, "", 0, {"-"}},
        run_case{"FileAfterOptionsEnd", tiny, tiny_ppm, "", 0, {"--", "{file}"}},
        run_case{"TwoOperandsFirstOpens", tiny, "", usage, 1, {"{file}", "extra"}},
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
        run_case{"OptionLikeNameAfterOptionsEnd",
                 "",
                 "",
                 fatal("cannot open '-x': No such file or directory"),
                 1,
                 {"--", "-x"}},

        // Options.
        run_case{"Version", "", "img_convert 1.0.0\n", "", 0, {"--version"}},
        run_case{"VersionShort", "", "img_convert 1.0.0\n", "", 0, {"-V"}},
        run_case{"UnknownOption", tiny, "", fatal("unknown option '-x'") + usage, 1, {"-x"}},
        run_case{"UnknownLongOption",
                 tiny,
                 "",
                 fatal("unknown option '--colour'") + usage,
                 1,
                 {"--colour", "{file}"}},
        run_case{"QuietBeforeFile", tiny, tiny_ppm, "", 0, {"-q", "{file}"}},
        run_case{"QuietAfterFile", tiny, tiny_ppm, "", 0, {"{file}", "--quiet"}},

        // Inputs that end before any image.
        run_case{"EmptyInput", "", "", fatal("missing pixel data header"), 1},
        run_case{"PreambleAlone", img::preamble(), "", fatal("missing pixel data header"), 1},
        run_case{"ShortPreamble", "IMG", "", fatal("missing pixel data header"), 1},
        run_case{"AttributesOnly", attributes_only, "", fatal("missing pixel data header"), 1},
        run_case{"StrayBytesOnly", img::preamble() + "xyzzy, no tags here", "",
                 fatal("missing pixel data header"), 1},
        run_case{"AttributesHeaderCut", img::preamble() + "AT   1", "",
                 fatal("bad attributes header"), 1},
        run_case{"AttributesPayloadCut", img::preamble() + "AT      12   4   2", "",
                 fatal("bad attributes buf"), 1},
        run_case{"AttributesEmptyPayload", img::preamble() + img::chunk("AT", ""), "",
                 fatal("bad attributes buf"), 1},
        run_case{"AttributesTooLong", img::preamble() + img::chunk("AT", std::string(5000, ' ')),
                 "", fatal("attributes buf too long"), 1},
        // A tag off the two-byte step is not seen.
        run_case{"OddStrayByteHidesTag",
                 img::preamble() + "x" + img::attributes(1, 1, 0) + img::pixel_data("\x80"), "",
                 fatal("missing pixel data header"), 1},
        run_case{"EvenStrayBytesAreSkipped",
                 img::preamble() + "xy" + img::attributes(1, 1, 0) + "zz" +
                     img::pixel_data("\x80") + "!",
                 tiny_ppm, "", 0}),
    case_name);

// Help that was asked for is a success on standard output, while the same usage text after a bad
// command line goes to standard error with status 1.
TEST(Driver, HelpGoesToStandardOutput) {
    run_result r = run_convert({"--help"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the very start, so the result is 0 for
    // a match and npos otherwise. Only the first line is fixed here; the option list may grow.
    EXPECT_EQ(r.out.rfind("usage: img_convert [options] [imgfile]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--quiet"), std::string::npos);
}

TEST(Driver, StandardInputThatCannotBeReadIsAnError) {
    // The shell can open a directory for reading, but reading from it fails. That must not pass
    // for an empty input, which is reported as a missing pixel data header instead.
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
    // The first run writes through -o and cat brings that file to standard output; the second run
    // is there to fail on a name that does not exist. The && chain stops at the first step that
    // fails, so the last run is reached only if everything before it worked.
    run_result r = run_script("cp \"$INPUT\" \"$DIR/café ☃.img\" &&\n"
                              "\"$IMG_CONVERT\" -o \"$DIR/öut ☃.ppm\" \"$DIR/café ☃.img\" &&\n"
                              "cat \"$DIR/öut ☃.ppm\" &&\n"
                              "exec \"$IMG_CONVERT\" \"$DIR/nöpe ☃.img\"\n",
                              tiny);
    EXPECT_TRUE(r.out == tiny_ppm) << r.out.size() << " bytes";
    // Only the tail of the path is compared because $DIR is known only to the script. The letters
    // must appear unchanged, unlike a control character, which is shown as a question mark.
    EXPECT_NE(r.err.find("/nöpe ☃.img': No such file or directory\n"), std::string::npos) << r.err;
    // A failed cp could also end the script with 1, so this means something only together with the
    // two checks above.
    EXPECT_EQ(r.status, 1);
}

} // namespace

namespace {

// Each report reaches standard error in one write, so that reports of
// programs sharing a terminal never interleave mid-line.
struct write_case {
    const char *name;
    // Pasted into the script as shell text, not passed as one argument: it may use $INPUT, and
    // must bring its own quotes.
    std::string args;
    std::string input;
    int writes; // one per report
};

// Must stay in the namespace of write_case, where googletest finds it by argument type; without it
// a failure would print the struct as raw bytes.
void PrintTo(const write_case &c, std::ostream *os) {
    *os << c.name;
}

class ReportWrites : public testing::TestWithParam<write_case> {};

TEST_P(ReportWrites, OneWriteEach) {
    if (target_is_emulated()) GTEST_SKIP() << "the system calls traced would be the emulator's";
    // With -f each trace line starts with a process id, which the pattern skips before it looks
    // for write(2,. The converter's standard error goes to /dev/null but is still descriptor 2, so
    // its writes are counted.
    run_result r =
        run_script("command -v strace >/dev/null || exit 77\n"
                   "strace -f -qq -e trace=write -s 0 -o \"$DIR/trace\" \"$IMG_CONVERT\" " +
                       GetParam().args +
                       " < \"$INPUT\" >/dev/null 2>&1\n"
                       "grep -c '^[0-9]* *write(2,' \"$DIR/trace\"\n",
                   GetParam().input);
    // The script otherwise ends with the status of grep, which is 1 when it counts nothing, so 77
    // can only mean that strace was not found.
    if (r.status == 77) GTEST_SKIP() << "strace is not installed";
    EXPECT_EQ(r.out, std::to_string(GetParam().writes) + "\n") << r.err;
}

// An unknown option yields an error and the usage text, yet they must leave in a single write. In
// WarningThenError the header announces 5 bytes for an image of 1, which warns, and then no byte
// follows, which is fatal: two reports, two writes.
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
