// -d DIR FILE...: each file converted into a folder, several at a time, each
// output whole or not at all, and a file that fails reported by name while
// the others go on.
#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "support/case.hpp"
#include "support/img.hpp"

namespace {

// A folder of the test's own, removed with everything in it.
struct scratch {
    std::string path;
    scratch() {
        char name[] = "/tmp/img_convert_batch.XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    ~scratch() {
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
};

// Every name in a folder, hidden ones (a temporary left behind) included,
// with the bytes of each file; a folder's bytes are "<folder>".
std::map<std::string, std::string> folder_files(const std::string &folder) {
    std::map<std::string, std::string> out;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        std::string path = folder + "/" + name;
        out[name] =
            stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? "<folder>" : read_file(path);
    }
    closedir(dir);
    return out;
}

std::string names_of(const std::map<std::string, std::string> &files) {
    std::string out;
    for (const auto &[name, bytes] : files)
        out += name + " ";
    return out;
}

// "{s}" in text becomes the scratch folder.
std::string expand(std::string text, const std::string &folder) {
    for (size_t at; (at = text.find("{s}")) != std::string::npos;)
        text.replace(at, 3, folder);
    return text;
}

const std::string first_pixels = img::bytes({0, 64, 128, 255, 1, 2, 3, 4});
const std::string second_pixels = img::bytes({9, 200});
const std::string one = img::preamble() + img::attributes(4, 2, 0) + img::pixel_data(first_pixels);
const std::string one_ppm = img::gray_ppm(4, 2, first_pixels);
const std::string second = img::attributes(2, 1, 0) + img::pixel_data(second_pixels);
const std::string second_ppm = img::gray_ppm(2, 1, second_pixels);
const std::string two = one + second;
// Cut inside the second image's rows, inside the first's, and after the
// first image, in the header of a chunk that follows it.
const std::string cut_in_second = two.substr(0, two.size() - 1);
const std::string cut_in_first = one.substr(0, one.size() - 2);
const std::string cut_after_first = one + "AT    ";
const std::string not_img = "this is not an img file\n";
// Its header says 10 bytes for 8 pixels: a warning, and the image all the same.
const std::string long_header =
    img::preamble() + img::attributes(4, 2, 0) + img::chunk("PD", first_pixels, 10) + "\0\0";

const std::string big_pixels = img::pattern(1000, 1000);
const std::string big_then_second =
    img::preamble() + img::attributes(1000, 1000, 0) + img::pixel_data(big_pixels) + second;
const std::string big_ppm = img::gray_ppm(1000, 1000, big_pixels);

struct batch_case {
    const char *name;
    std::map<std::string, std::string> inputs; // by path under the scratch folder
    std::vector<std::string> args;             // "{s}" is the scratch folder
    std::map<std::string, std::string> out;    // what {s}/out holds in the end
    std::string err;
    int status;
};

void PrintTo(const batch_case &c, std::ostream *os) {
    *os << c.name;
}

class Batch : public testing::TestWithParam<batch_case> {};

TEST_P(Batch, Converts) {
    const batch_case &c = GetParam();
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    scratch s;
    for (const auto &[path, bytes] : c.inputs) {
        std::string full = s.path + "/" + path;
        mkdir(full.substr(0, full.rfind('/')).c_str(), 0700);
        write_file(full, bytes);
    }
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(expand(arg, s.path));
    run_result r = run_convert(args, "");
    EXPECT_EQ(r.err, expand(c.err, s.path));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    std::map<std::string, std::string> got = folder_files(s.path + "/out");
    EXPECT_EQ(names_of(got), names_of(c.out));
    for (const auto &[name, bytes] : c.out) {
        if (got.count(name) == 0) continue;
        // The PNG's pixels are read by independent decoders elsewhere.
        if (bytes == "<png>")
            EXPECT_EQ(got[name].substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
        else
            EXPECT_TRUE(got[name] == bytes) << name << ": " << first_difference(got[name], bytes);
    }
    // No input is ever written.
    for (const auto &[path, bytes] : c.inputs)
        EXPECT_TRUE(read_file(s.path + "/" + path) == bytes) << path << " changed";
}

std::string summary(int converted, int files) {
    return "img_convert: " + std::to_string(converted) + " of " + std::to_string(files) +
           " files converted, " + std::to_string(files - converted) + " failed\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Batch,
    testing::Values(
        batch_case{"OneImage",
                   {{"a.img", one}},
                   {"-d", "{s}/out", "{s}/a.img"},
                   {{"a.ppm", one_ppm}},
                   "",
                   0},
        batch_case{"LongForm",
                   {{"a.img", one}},
                   {"--output-dir={s}/out", "{s}/a.img"},
                   {{"a.ppm", one_ppm}},
                   "",
                   0},
        // ".img" goes in any case; any other name keeps all of itself.
        batch_case{"NameWithoutImg",
                   {{"B.IMG", one}, {"c.Img", one}, {"x.bin", one}, {"y.img.bak", one}},
                   {"-d", "{s}/out", "{s}/B.IMG", "{s}/c.Img", "{s}/x.bin", "{s}/y.img.bak"},
                   {{"B.ppm", one_ppm},
                    {"c.ppm", one_ppm},
                    {"x.bin.ppm", one_ppm},
                    {"y.img.bak.ppm", one_ppm}},
                   "",
                   0},
        batch_case{"SeveralImages",
                   {{"two.img", two}},
                   {"-d", "{s}/out", "{s}/two.img"},
                   {{"two-1.ppm", one_ppm}, {"two-2.ppm", second_ppm}},
                   "",
                   0},
        // A cut file keeps the images it completed, named by how many it
        // began; the image the cut fell in is not written.
        batch_case{"CutInSecondImage",
                   {{"cut.img", cut_in_second}},
                   {"-d", "{s}/out", "{s}/cut.img"},
                   {{"cut-1.ppm", one_ppm}},
                   "img_convert: {s}/cut.img: EOF / read error\n" + summary(0, 1),
                   1},
        batch_case{"CutInFirstImage",
                   {{"cut.img", cut_in_first}},
                   {"-d", "{s}/out", "{s}/cut.img"},
                   {},
                   "img_convert: {s}/cut.img: EOF / read error\n" + summary(0, 1),
                   1},
        batch_case{"CutAfterFirstImage",
                   {{"cut.img", cut_after_first}},
                   {"-d", "{s}/out", "{s}/cut.img"},
                   {{"cut.ppm", one_ppm}},
                   "img_convert: {s}/cut.img: bad attributes header\n" + summary(0, 1),
                   1},
        batch_case{"BadAmongGood",
                   {{"a.img", one}, {"bad.img", not_img}, {"two.img", two}},
                   {"-j", "1", "-d", "{s}/out", "{s}/a.img", "{s}/bad.img", "{s}/two.img"},
                   {{"a.ppm", one_ppm}, {"two-1.ppm", one_ppm}, {"two-2.ppm", second_ppm}},
                   "img_convert: {s}/bad.img: missing pixel data header\n" + summary(2, 3),
                   1},
        batch_case{"MissingAmongGood",
                   {{"a.img", one}},
                   {"-j1", "-d", "{s}/out", "{s}/none.img", "{s}/a.img"},
                   {{"a.ppm", one_ppm}},
                   "img_convert: {s}/none.img: cannot open '{s}/none.img': No such file or "
                   "directory\n" +
                       summary(1, 2),
                   1},
        // Two inputs of one name: the later fails, naming the other.
        batch_case{"SameOutputName",
                   {{"x/a.img", one}, {"y/a.IMG", two}, {"b.img", one}},
                   {"-j", "1", "-d", "{s}/out", "{s}/x/a.img", "{s}/y/a.IMG", "{s}/b.img"},
                   {{"a.ppm", one_ppm}, {"b.ppm", one_ppm}},
                   "img_convert: {s}/y/a.IMG: its output would have the name of the output of "
                   "'{s}/x/a.img'\n" +
                       summary(2, 3),
                   1},
        // x.img's second image and x-2.img's only one would both be
        // x-2.ppm: the earlier file on the command line keeps the name, the
        // later fails, whichever comes first. With two jobs x-2.img comes
        // first, while x.img's large first image is converted.
        batch_case{"NameOfAnEarlierFilesImage",
                   {{"x.img", big_then_second}, {"x-2.img", one}},
                   {"-j", "2", "-d", "{s}/out", "{s}/x.img", "{s}/x-2.img"},
                   {{"x-1.ppm", big_ppm}, {"x-2.ppm", second_ppm}},
                   "img_convert: {s}/x-2.img: its output would have the name of the output of "
                   "'{s}/x.img'\n" +
                       summary(1, 2),
                   1},
        batch_case{"NameOfALaterFilesImage",
                   {{"x.img", two}, {"x-2.img", one}},
                   {"-j", "2", "-d", "{s}/out", "{s}/x-2.img", "{s}/x.img"},
                   {{"x-1.ppm", one_ppm}, {"x-2.ppm", one_ppm}},
                   "img_convert: {s}/x.img: its output would have the name of the output of "
                   "'{s}/x-2.img'\n" +
                       summary(1, 2),
                   1},
        batch_case{"SameFileTwice",
                   {{"a.img", one}},
                   {"-d", "{s}/out", "{s}/a.img", "{s}/a.img"},
                   {{"a.ppm", one_ppm}},
                   "img_convert: {s}/a.img: its output would have the name of the output of "
                   "'{s}/a.img'\n" +
                       summary(1, 2),
                   1},
        batch_case{"InputsUnderTheOutputFolder",
                   {{"out/a.img", one}, {"out/two.img", two}},
                   {"-d", "{s}/out", "{s}/out/a.img", "{s}/out/two.img"},
                   {{"a.img", one},
                    {"a.ppm", one_ppm},
                    {"two.img", two},
                    {"two-1.ppm", one_ppm},
                    {"two-2.ppm", second_ppm}},
                   "",
                   0},
        // b's output would be the input b.ppm: refused for b alone.
        batch_case{
            "OutputWouldReplaceAnInput",
            {{"out/b", one}, {"out/b.ppm", two}},
            {"-j", "1", "-d", "{s}/out", "{s}/out/b", "{s}/out/b.ppm"},
            {{"b", one}, {"b.ppm", two}, {"b.ppm-1.ppm", one_ppm}, {"b.ppm-2.ppm", second_ppm}},
            "img_convert: {s}/out/b: cannot create '{s}/out/b.ppm': it is one of the "
            "input files\n" +
                summary(1, 2),
            1},
        batch_case{"Warning",
                   {{"w.img", long_header}},
                   {"-d", "{s}/out", "{s}/w.img"},
                   {{"w.ppm", one_ppm}},
                   "img_convert: {s}/w.img: pixel data length (10) does not match image size "
                   "(8)\n",
                   0},
        batch_case{"QuietWarning",
                   {{"w.img", long_header}},
                   {"-q", "-d", "{s}/out", "{s}/w.img"},
                   {{"w.ppm", one_ppm}},
                   "",
                   0},
        // Folders above it are made too.
        batch_case{"FolderIsMade",
                   {{"a.img", one}},
                   {"-d", "{s}/out/new/er", "{s}/a.img"},
                   {{"new", "<folder>"}},
                   "",
                   0},
        batch_case{"FolderCannotBeMade",
                   {{"a.img", one}},
                   {"-d", "{s}/a.img/out", "{s}/a.img"},
                   {},
                   "img_convert: cannot create the folder '{s}/a.img/out': Not a directory\n",
                   1},
        // A PNG has no image without pixels: the image is left out, with a
        // warning, and the next one keeps its number.
        batch_case{
            "PngOfNoPixels",
            {{"z.img", img::preamble() + img::attributes(0, 3, 0) + img::pixel_data("") + second}},
            {"-f", "png", "-d", "{s}/out", "{s}/z.img"},
            {{"z-2.png", "<png>"}},
            "img_convert: {s}/z.img: a PNG cannot hold an image of 0 x 3 pixels: none is "
            "written for it\n",
            0},
        batch_case{"Png",
                   {{"two.img", two}},
                   {"-f", "png", "-d", "{s}/out", "{s}/two.img"},
                   {{"two-1.png", "<png>"}, {"two-2.png", "<png>"}},
                   "",
                   0}),
    [](const testing::TestParamInfo<batch_case> &info) { return std::string(info.param.name); });

// The output's name is a hard link to an input: refused, whatever it is
// called.
TEST(BatchInput, NeverReplacedThroughALink) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    scratch s;
    mkdir((s.path + "/out").c_str(), 0700);
    write_file(s.path + "/c.img", one);
    ASSERT_EQ(link((s.path + "/c.img").c_str(), (s.path + "/out/c.ppm").c_str()), 0);
    run_result r = run_convert({"-d", s.path + "/out", s.path + "/c.img"}, "");
    EXPECT_EQ(r.err, "img_convert: " + s.path + "/c.img: cannot create '" + s.path +
                         "/out/c.ppm': it is one of the input files\n" + summary(0, 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(s.path + "/c.img") == one);
    EXPECT_EQ(names_of(folder_files(s.path + "/out")), "c.ppm ");
}

// Files of every kind, several of each: sizes, gray and colormapped, one to
// three images, cut and bad ones among them.
std::vector<std::pair<std::string, std::string>> mixed_files() {
    std::vector<std::pair<std::string, std::string>> files;
    std::string colors;
    for (int i = 0; i < 256; ++i)
        colors += img::bytes({i, (i * 7) & 0xff, 255 - i});
    for (int i = 0; i < 40; ++i) {
        int cols = 1 + (i * 37) % 300, rows = 1 + (i * 11) % 60;
        if (i == 5) cols = 2000, rows = 300; // a large one, for the others to pass
        std::string file = img::preamble();
        for (int k = 0; k <= i % 3; ++k) {
            bool mapped = (i + k) % 3 == 0;
            file += img::attributes(cols, rows, mapped ? 256 : 0);
            if (mapped) file += img::colormap(colors);
            file += img::pixel_data(img::pattern(cols + k, rows).substr(0, size_t(cols) * rows));
        }
        if (i % 7 == 6) file.resize(file.size() - 3);
        if (i % 13 == 12) file = not_img;
        char name[32];
        snprintf(name, sizeof name, "f%02d.img", i);
        files.emplace_back(name, file);
    }
    return files;
}

std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each file is converted alone, whichever thread takes it: the outputs are
// the same bytes however many run at once, and so are the reports, in
// whatever order.
TEST(BatchJobs, OneAtATimeAndFourGiveTheSameFiles) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    scratch s;
    mkdir((s.path + "/in").c_str(), 0700);
    std::vector<std::string> inputs;
    for (const auto &[name, bytes] : mixed_files()) {
        write_file(s.path + "/in/" + name, bytes);
        inputs.push_back(s.path + "/in/" + name);
    }
    for (const char *format : {"ppm", "png"}) {
        SCOPED_TRACE(format);
        std::map<std::string, run_result> runs;
        std::map<std::string, std::map<std::string, std::string>> made;
        for (const char *jobs : {"1", "4"}) {
            std::string folder = s.path + "/" + format + jobs;
            std::vector<std::string> args = {"-j", jobs, "-f", format, "-d", folder};
            args.insert(args.end(), inputs.begin(), inputs.end());
            runs[jobs] = run_convert(args, "");
            made[jobs] = folder_files(folder);
        }
        EXPECT_EQ(runs["1"].status, 1);
        EXPECT_EQ(runs["4"].status, runs["1"].status);
        EXPECT_EQ(sorted_lines(runs["4"].err), sorted_lines(runs["1"].err));
        EXPECT_EQ(names_of(made["4"]), names_of(made["1"]));
        EXPECT_GT(made["1"].size(), 40u);
        for (const auto &[name, bytes] : made["1"])
            EXPECT_TRUE(made["4"][name] == bytes) << name;
    }
}

// An interrupted run removes what it had begun to write and ends as the
// signal ends it. The second file is a FIFO the test holds open after the
// first rows of its image, so that the run is known to be inside it.
struct interrupt_case {
    const char *name;
    const char *signal;
    int status;
};

void PrintTo(const interrupt_case &c, std::ostream *os) {
    *os << c.name;
}

class BatchInterrupt : public testing::TestWithParam<interrupt_case> {};

TEST_P(BatchInterrupt, LeavesNoTemporary) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    const interrupt_case &c = GetParam();
    if (target_is_windows() && std::string(c.signal) == "TERM")
        GTEST_SKIP() << "Windows has no SIGTERM: under wine one ends the process unannounced";
    // Larger than the run reads ahead at once, which it must have read
    // several times over once the test's write of the head returns.
    std::string pixels = img::pattern(1000, 1000);
    std::string image = img::preamble() + img::attributes(1000, 1000, 0) + img::pixel_data(pixels);
    run_result r = run_script(
        "set -m\n" // a job of its own, which keeps SIGINT
        "cp \"$INPUT\" \"$DIR/good.img\" && mkfifo \"$DIR/slow.img\" || exit 2\n"
        "exec 3<>\"$DIR/slow.img\"\n"
        "\"$IMG_CONVERT\" -j 1 -d \"$DIR/out\" \"$DIR/good.img\" \"$DIR/slow.img\" & pid=$!\n"
        "head -c 600000 \"$INPUT\" >&3\n"
        // Inside the second image once its output is open: a temporary in
        // the folder, or (an unnamed one) among the files the run holds.
        "for ((i = 0; i < 6000; ++i)); do\n"
        "  ls -A \"$DIR/out\" 2>/dev/null | grep -q '^\\.tmp-' && break\n"
        "  ls -l /proc/$pid/fd 2>/dev/null | grep -q \"$DIR/out/\" && break\n"
        "  sleep 0.01\n"
        "done\n"
        "kill -" +
            std::string(c.signal) +
            " $pid\n"
            "wait $pid\n"
            "echo \"status $?\"\n"
            "exec 3>&-\n"
            "ls -A \"$DIR/out\"\n",
        image);
    EXPECT_EQ(r.out, "status " + std::to_string(c.status) + "\ngood.ppm\n") << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchInterrupt,
                         testing::Values(interrupt_case{"Interrupt", "INT", 130},
                                         interrupt_case{"Terminate", "TERM", 143}),
                         [](const testing::TestParamInfo<interrupt_case> &info) {
                             return std::string(info.param.name);
                         });

// The progress line, on a terminal alone: drawn from the start, a report
// never written over it, and cleared at the end. script(1) gives the run a
// pseudo-terminal, and writes what the run drew on it.
struct progress_case {
    const char *name;
    const char *options;
    bool bad_file;
    std::vector<std::string> shows; // in this order
    bool drawn;
    bool ends_cleared; // the last thing on the terminal is the line cleared
};

void PrintTo(const progress_case &c, std::ostream *os) {
    *os << c.name;
}

class BatchProgress : public testing::TestWithParam<progress_case> {};

TEST_P(BatchProgress, OnATerminal) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    const progress_case &c = GetParam();
    if (target_is_windows())
        GTEST_SKIP() << "wine redraws a terminal as a console of its own, in escape sequences";
    run_result r = run_script(
        std::string("command -v script >/dev/null || { echo no script; exit 77; }\n"
                    "for f in a b c; do cp \"$INPUT\" \"$DIR/$f.img\"; done\n") +
            (c.bad_file ? "echo bad > \"$DIR/b.img\"\n" : "") +
            "script -qec \"'$IMG_CONVERT' -j 1 " + c.options +
            " -d '$DIR/out' '$DIR/a.img' '$DIR/b.img' '$DIR/c.img'\" /dev/null < /dev/null\n",
        one);
    if (r.status == 77) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.status, c.bad_file ? 1 : 0) << r.out << r.err;
    size_t at = 0;
    for (const std::string &text : c.shows) {
        size_t found = r.out.find(text, at);
        EXPECT_NE(found, std::string::npos) << "no " << testing::PrintToString(text)
                                            << " in order in " << testing::PrintToString(r.out);
        if (found != std::string::npos) at = found + text.size();
    }
    if (!c.drawn) {
        EXPECT_EQ(r.out.find(" files, "), std::string::npos) << testing::PrintToString(r.out);
    }
    if (c.ends_cleared) {
        // Cleared at the end: blanks over the line, and back to its start.
        ASSERT_GE(r.out.size(), 3u);
        size_t blanks = r.out.find_last_not_of(' ', r.out.size() - 2);
        EXPECT_EQ(r.out.back(), '\r');
        EXPECT_EQ(r.out[blanks], '\r') << testing::PrintToString(r.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchProgress,
    testing::Values(
        progress_case{"Drawn",
                      "",
                      false,
                      {"\r0 of 3 files, 0 B of " + std::to_string(3 * one.size()) + " B"},
                      true,
                      true},
        // A report starts where the line was, which is gone, and so does the
        // summary.
        progress_case{"WithAReport",
                      "",
                      true,
                      {"\r0 of 3 files", "   \rimg_convert: ",
                       "/b.img: missing pixel data header\r\nimg_convert: 2 of 3 files converted"},
                      true,
                      false},
        progress_case{"Quiet", "-q", false, {}, false, false}),
    [](const testing::TestParamInfo<progress_case> &info) { return std::string(info.param.name); });

// What the command line cannot mean: the usage error's report, then the
// usage, and nothing made.
class BatchUsage : public testing::TestWithParam<run_case> {};

TEST_P(BatchUsage, IsRefused) {
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_files;
    scratch s;
    const run_case &c = GetParam();
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(expand(arg, s.path));
    write_file(s.path + "/a.img", one);
    run_result r = run_convert(args, one);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_of(folder_files(s.path)), "a.img ");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchUsage,
    testing::Values(
        run_case{"NoFile",
                 "",
                 "",
                 fatal("option '-d' needs at least one imgfile") + convert_usage,
                 1,
                 {"-d", "{s}/out"}},
        run_case{"StandardInput",
                 "",
                 "",
                 fatal("option '-d' converts named files: '-' (standard input) cannot be one") +
                     convert_usage,
                 1,
                 {"-d", "{s}/out", "{s}/a.img", "-"}},
        run_case{"WithOutput",
                 "",
                 "",
                 fatal("options '-o' and '-d' cannot go together") + convert_usage,
                 1,
                 {"-o", "{s}/o.ppm", "-d", "{s}/out", "{s}/a.img"}},
        run_case{"WithOutputToStandardOutput",
                 "",
                 "",
                 fatal("options '-o' and '-d' cannot go together") + convert_usage,
                 1,
                 {"-d", "{s}/out", "-o", "-", "{s}/a.img"}},
        run_case{"NoFolder",
                 "",
                 "",
                 fatal("option '-d' needs a folder") + convert_usage,
                 1,
                 {"{s}/a.img", "-d"}},
        run_case{"UnknownFormat",
                 "",
                 "",
                 fatal("option '--format' takes ppm or png, not 'gif'") + convert_usage,
                 1,
                 {"-f", "gif", "{s}/a.img"}},
        run_case{"FormatInCapitals",
                 "",
                 "",
                 fatal("option '--format' takes ppm or png, not 'PNG'") + convert_usage,
                 1,
                 {"--format=PNG", "-d", "{s}/out", "{s}/a.img"}},
        run_case{"NoFormat",
                 "",
                 "",
                 fatal("option '--format' needs a format") + convert_usage,
                 1,
                 {"{s}/a.img", "--format"}},
        run_case{"NoJobs",
                 "",
                 "",
                 fatal("option '--jobs' takes a number from 1 to 256, not '0'") + convert_usage,
                 1,
                 {"-j", "0", "-d", "{s}/out", "{s}/a.img"}},
        run_case{"TooManyJobs",
                 "",
                 "",
                 fatal("option '--jobs' takes a number from 1 to 256, not '257'") + convert_usage,
                 1,
                 {"-j257", "-d", "{s}/out", "{s}/a.img"}},
        run_case{"JobsNotANumber",
                 "",
                 "",
                 fatal("option '--jobs' takes a number from 1 to 256, not '4x'") + convert_usage,
                 1,
                 {"--jobs=4x", "-d", "{s}/out", "{s}/a.img"}},
        // Without -d, two operands are what they always were.
        run_case{"TwoOperandsWithoutFolder", "", "", convert_usage, 1, {"{s}/a.img", "{s}/a.img"}}),
    case_name);

} // namespace
