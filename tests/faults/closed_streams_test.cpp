// Runs started with standard streams closed. A file the run opens must never
// take the place of one: reports would land in the output, or the output in
// the input. Each case is run once with every stream open, and its output
// file must come out the same, byte for byte, whichever are closed; but
// input from a closed standard input is a read error, whatever else is closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/img.hpp"
#include "support/run.hpp"

namespace {

struct closed_case {
    std::string name;
    std::string program; // the variable that starts it: IMG_CONVERT or PNM_TO_IMG
    std::string input;
    bool from_stdin;        // the input on standard input, else named
    int closed;             // bit n: descriptor n is closed
    std::string read_error; // the start of the program's report of a failed read
    // The input is standard input, and it is closed.
    bool input_closed() const { return from_stdin && (closed & 1) != 0; }
};

void PrintTo(const closed_case &c, std::ostream *os) {
    *os << c.name;
}

// Both programs warn, then write; or write, then fail: every kind of report
// goes through standard error while the output file is open.
const std::string convert_warns =
    img::preamble() + img::attributes(2, 2, 0) + img::chunk("PD", "abcd", 3);
const std::string convert_fails =
    img::preamble() + img::attributes(2, 2, 0) + img::pixel_data("abcd").substr(0, 13);
const std::string pnm_warns = "P5 4097 1 255\n" + std::string(4097, 'w');
const std::string pnm_fails = "P5 3 2 255\nabcde";

std::string script(const closed_case &c, bool closing) {
    std::string s = "\"$" + c.program + "\" -o \"$OUT\"";
    s += c.from_stdin ? " < \"$INPUT\"" : " \"$INPUT\"";
    if (closing) {
        if (c.closed & 1) s += " <&-";
        if (c.closed & 2) s += " >&-";
        if (c.closed & 4) s += " 2>&-";
    }
    // The input, on the script's own standard output: it is read, never written.
    return s + "\nstatus=$?; cat \"$INPUT\"; exit $status\n";
}

class ClosedStreams : public testing::TestWithParam<closed_case> {};

TEST_P(ClosedStreams, OutputAsWithThemOpen) {
    const closed_case &c = GetParam();
    // The shell closes the descriptors of wine, which may open files of its own on
    // them before the Windows program starts: what that program is given may be
    // wine's, not closed streams, and with all three closed the wine server
    // has hung for every later program.
    if (target_is_windows() && target_is_emulated())
        GTEST_SKIP() << "under wine, the descriptors the shell closes are wine's to reuse before "
                        "the Windows program starts";
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_process_streams;
    if (c.input_closed()) {
        // Reading fails as reading a closed stream does. The output file,
        // which the run opened first, must not pass for the input, nor get a
        // byte.
        run_result closed = run_script(script(c, true), c.input);
        EXPECT_EQ(closed.status, 1);
        ASSERT_TRUE(closed.made_out_file);
        EXPECT_EQ(closed.out_file.size(), 0u);
        EXPECT_TRUE(closed.out == c.input) << "the input changed";
        if (c.closed & 4) {
            EXPECT_EQ(closed.err, "");
        } else {
            EXPECT_EQ(closed.err.rfind(c.read_error, 0), 0u) << closed.err;
            EXPECT_EQ(closed.err.find('\n'), closed.err.size() - 1) << closed.err;
        }
        return;
    }
    run_result open = run_script(script(c, false), c.input);
    ASSERT_TRUE(open.made_out_file);
    ASSERT_NE(open.err, "") << "the case must report something";
    run_result closed = run_script(script(c, true), c.input);
    EXPECT_EQ(closed.status, open.status) << closed.err;
    ASSERT_TRUE(closed.made_out_file);
    EXPECT_TRUE(closed.out_file == open.out_file)
        << closed.out_file.size() << " bytes, " << open.out_file.size()
        << " with every stream open";
    EXPECT_TRUE(closed.out == c.input) << "the input changed";
    EXPECT_EQ(closed.err, c.closed & 4 ? "" : open.err);
}

std::vector<closed_case> closed_cases() {
    struct program {
        const char *label;
        const char *variable;
        const std::string *warns;
        const std::string *fails;
        const char *read_error;
    };
    const program programs[] = {
        {"Convert", "IMG_CONVERT", &convert_warns, &convert_fails, "img_convert: read error"},
        {"Pnm", "PNM_TO_IMG", &pnm_warns, &pnm_fails, "pnm_to_img: read error: "}};
    static const char *const stream_names[] = {"Stdin", "Stdout", "Stderr"};
    std::vector<closed_case> out;
    for (const program &p : programs) {
        for (bool from_stdin : {false, true}) {
            for (bool fails : {false, true}) {
                for (int closed = 1; closed < 8; ++closed) {
                    // Input from a closed standard input is never read: what
                    // it would hold does not matter.
                    bool input_closed = from_stdin && (closed & 1);
                    if (input_closed && fails) continue;
                    std::string name = std::string(p.label) +
                                       (from_stdin ? "FromStdin" : "FromFile") +
                                       (input_closed ? ""
                                        : fails      ? "Failing"
                                                     : "Warning") +
                                       "Closed";
                    for (int fd = 0; fd < 3; ++fd) {
                        if (closed & (1 << fd)) name += stream_names[fd];
                    }
                    out.push_back({name, p.variable, fails ? *p.fails : *p.warns, from_stdin,
                                   closed, p.read_error});
                }
            }
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Combinations, ClosedStreams, testing::ValuesIn(closed_cases()),
                         [](const testing::TestParamInfo<closed_case> &info) {
                             return info.param.name;
                         });

} // namespace
