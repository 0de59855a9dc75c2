// -o/--output: the images go to a file instead of standard output, with the
// same bytes, the same reports and the same care with the input.
#include <gtest/gtest.h>

#include <optional>

#include "support/case.hpp"
#include "support/img.hpp"

namespace {

const std::string image = img::preamble() + img::attributes(4, 2, 0) +
                          img::pixel_data(img::bytes({0, 64, 128, 255, 1, 2, 3, 4}));
const std::string image_ppm = img::gray_ppm(4, 2, img::bytes({0, 64, 128, 255, 1, 2, 3, 4}));
// Cut inside the second row: the header and the first row are written.
const std::string cut = image.substr(0, image.size() - 2);
const std::string cut_ppm = image_ppm.substr(0, img::ppm_header(4, 2).size() + 12);

struct output_case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::optional<std::string> file; // what {out} must hold; none: it must not exist
    std::string err;
    int status;
};

void PrintTo(const output_case &c, std::ostream *os) {
    *os << c.name;
}

class OutputFile : public testing::TestWithParam<output_case> {};

TEST_P(OutputFile, Run) {
    const output_case &c = GetParam();
    if (target_runs_interface() && !interface_takes("img_convert", c.args))
        GTEST_SKIP() << interface_has_no_files;
    run_result r = run_convert(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // Nothing but the file receives the images.
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.made_out_file, c.file.has_value());
    if (c.file) {
        EXPECT_TRUE(r.out_file == *c.file) << r.out_file.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFile,
    testing::Values(
        output_case{"Short", {"-o", "{out}", "{file}"}, image, image_ppm, "", 0},
        output_case{"Long", {"--output", "{out}", "{file}"}, image, image_ppm, "", 0},
        output_case{"LongWithEquals", {"--output={out}"}, image, image_ppm, "", 0},
        output_case{"ShortJoined", {"-o{out}"}, image, image_ppm, "", 0},
        output_case{"AfterTheOperand", {"{file}", "-o", "{out}"}, image, image_ppm, "", 0},
        output_case{"LastOneWins", {"-o", "{dir}/first", "-o", "{out}"}, image, image_ppm, "", 0},
        // What was written before a fatal error stays in the file.
        output_case{
            "CutInput", {"-o", "{out}", "{file}"}, cut, cut_ppm, fatal("EOF / read error"), 1},
        output_case{
            "NoImage", {"-o", "{out}"}, img::preamble(), "", fatal("missing pixel data header"), 1},
        // A run that cannot start creates nothing.
        output_case{"UsageErrorCreatesNothing",
                    {"-o", "{out}", "{file}", "extra"},
                    image,
                    std::nullopt,
                    convert_usage,
                    1},
        output_case{"MissingInputCreatesNothing",
                    {"-o", "{out}", "/nonexistent/a.img"},
                    image,
                    std::nullopt,
                    fatal("cannot open '/nonexistent/a.img': No such file or directory"),
                    1},
        output_case{"CannotCreate",
                    {"-o", "/nonexistent/out.ppm"},
                    image,
                    std::nullopt,
                    fatal("cannot create '/nonexistent/out.ppm': No such file or directory"),
                    1},
        output_case{"NoFileName",
                    {"{file}", "-o"},
                    image,
                    std::nullopt,
                    fatal("option '-o' needs a file name") + convert_usage,
                    1},
        output_case{"NoFileNameLong",
                    {"{file}", "--output"},
                    image,
                    std::nullopt,
                    fatal("option '--output' needs a file name") + convert_usage,
                    1}),
    [](const testing::TestParamInfo<output_case> &info) { return std::string(info.param.name); });

TEST(OutputFileNamed, DashIsStandardOutput) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    run_result r = run_convert({"-o", "-", "{file}"}, image);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == image_ppm);
}

// The same file, however it is named, is never the output: the input would be
// cut to nothing before a byte of it was read.
struct same_file_case {
    const char *name;
    std::string script;
};

void PrintTo(const same_file_case &c, std::ostream *os) {
    *os << c.name;
}

class SameFile : public testing::TestWithParam<same_file_case> {};

TEST_P(SameFile, IsRefusedAndLeftAsItWas) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    run_result r =
        run_script(GetParam().script + "\nstatus=$?; cat \"$INPUT\"; exit $status\n", image);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("': it is the input file\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("img_convert: cannot create '", 0), 0u) << r.err;
    EXPECT_TRUE(r.out == image) << "the input changed: " << r.out.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Names, SameFile,
    testing::Values(
        same_file_case{"SameName", "\"$IMG_CONVERT\" -o \"$INPUT\" \"$INPUT\""},
        same_file_case{"OnStandardInput", "\"$IMG_CONVERT\" -o \"$INPUT\" < \"$INPUT\""},
        same_file_case{"OtherPath", "cd \"$DIR\" && \"$IMG_CONVERT\" -o ./input \"$INPUT\""},
        same_file_case{"HardLink", "ln \"$INPUT\" \"$DIR/link\" && "
                                   "\"$IMG_CONVERT\" -o \"$DIR/link\" \"$INPUT\""},
        same_file_case{"SymbolicLink", "ln -s \"$INPUT\" \"$DIR/link\" && "
                                       "\"$IMG_CONVERT\" -o \"$DIR/link\" \"$INPUT\""}),
    [](const testing::TestParamInfo<same_file_case> &info) {
        return std::string(info.param.name);
    });

// Standard output that is the input file, as `prog FILE >> FILE` makes it:
// the run would destroy what it has yet to read, or read its own output back
// until the disk is full. Refused as the -o case is, for both programs, before
// a byte is written; what the shell's ">" emptied is an empty input.
struct own_input_case {
    const char *name;
    const char *program; // the variable that starts it
    std::string input;
    std::string script; // "$P" stands for the program
    std::string err;    // the whole of standard error
    bool emptied;       // the shell emptied the input: it must stay empty
};

void PrintTo(const own_input_case &c, std::ostream *os) {
    *os << c.name;
}

class OwnInput : public testing::TestWithParam<own_input_case> {};

TEST_P(OwnInput, IsRefusedAndLeftAsItWas) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_process_streams;
    const own_input_case &c = GetParam();
    std::string script = c.script;
    std::string program = std::string("\"$") + c.program + "\"";
    for (size_t at = 0; (at = script.find("$P", at)) != std::string::npos; at += program.size())
        script.replace(at, 2, program);
    run_result r = run_script(script + "\nstatus=$?; cat \"$INPUT\"; exit $status\n", c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out == (c.emptied ? "" : c.input))
        << "the input holds " << r.out.size() << " bytes";
}

const std::string pnm_image = "P5 2 1 255\nab";
const std::string convert_refusal =
    "img_convert: cannot write to standard output: it is the input file\n";
const std::string pnm_refusal =
    "pnm_to_img: cannot write to standard output: it is the input file\n";

INSTANTIATE_TEST_SUITE_P(
    Redirections, OwnInput,
    testing::Values(own_input_case{"Appended", "IMG_CONVERT", image, "$P \"$INPUT\" >> \"$INPUT\"",
                                   convert_refusal, false},
                    own_input_case{"AppendedFromStdin", "IMG_CONVERT", image,
                                   "$P < \"$INPUT\" >> \"$INPUT\"", convert_refusal, false},
                    own_input_case{"AppendedDashIsStdout", "IMG_CONVERT", image,
                                   "$P -o - - < \"$INPUT\" >> \"$INPUT\"", convert_refusal, false},
                    // Opened for reading and writing, not cut: the rows would overwrite the input.
                    own_input_case{"ReadWrite", "IMG_CONVERT", image,
                                   "$P \"$INPUT\" 1<> \"$INPUT\"", convert_refusal, false},
                    own_input_case{"AppendedThroughLink", "IMG_CONVERT", image,
                                   "ln \"$INPUT\" \"$DIR/link\" && $P \"$DIR/link\" >> \"$INPUT\"",
                                   convert_refusal, false},
                    own_input_case{"Emptied", "IMG_CONVERT", image, "$P \"$INPUT\" > \"$INPUT\"",
                                   fatal("missing pixel data header"), true},
                    own_input_case{"PnmAppended", "PNM_TO_IMG", pnm_image,
                                   "$P \"$INPUT\" >> \"$INPUT\"", pnm_refusal, false},
                    own_input_case{"PnmAppendedFromStdin", "PNM_TO_IMG", pnm_image,
                                   "$P < \"$INPUT\" >> \"$INPUT\"", pnm_refusal, false},
                    own_input_case{"PnmReadWrite", "PNM_TO_IMG", pnm_image,
                                   "$P \"$INPUT\" 1<> \"$INPUT\"", pnm_refusal, false},
                    own_input_case{"PnmEmptied", "PNM_TO_IMG", pnm_image,
                                   "$P \"$INPUT\" > \"$INPUT\"",
                                   "pnm_to_img: no PNM image in the input\n", true}),
    [](const testing::TestParamInfo<own_input_case> &info) {
        return std::string(info.param.name);
    });

// The null device is read and written by many, and is no one's input.
TEST(OwnInputNot, NullDeviceOnBothSides) {
    run_result r = run_script("\"$IMG_CONVERT\" < /dev/null > /dev/null", "");
    EXPECT_EQ(r.err, fatal("missing pixel data header"));
    EXPECT_EQ(r.status, 1);
}

TEST(OutputFileNamed, LongerFileIsCutToTheImages) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    run_result r = run_script("head -c 100000 /dev/zero > \"$OUT\"\n"
                              "\"$IMG_CONVERT\" -o \"$OUT\" \"$INPUT\" || exit\n"
                              "cat \"$OUT\"\n",
                              image);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == image_ppm) << r.out.size() << " bytes";
}

TEST(OutputFileNamed, DirectoryCannotBeCreated) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    run_result r =
        run_script("mkdir \"$OUT\" && exec \"$IMG_CONVERT\" -o \"$OUT\" \"$INPUT\"", image);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/out': Is a directory\n"), std::string::npos) << r.err;
}

// A full disk may show only when the buffered images are written at the end.
TEST(OutputFileNamed, FullDeviceIsAnError) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    run_result r = run_script("exec \"$IMG_CONVERT\" -o /dev/full \"$INPUT\"", image);
    EXPECT_EQ(r.err, fatal("write error: No space left on device"));
    EXPECT_EQ(r.status, 1);
}

} // namespace
