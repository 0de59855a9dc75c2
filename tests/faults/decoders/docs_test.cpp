// The manual pages and the programs' pages in doc/ say what the programs say
// of themselves: the same usage line, the same options, the same version,
// every report.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/run.hpp"

namespace {

// What each program's reports come from: its own header, and the library's
// but for those it can never give.
struct program_doc {
    const char *name;
    const char *reports; // the program's own report header
    // Library reports the program never gives: by name, "pnm::" before those
    // of reading PNM.
    std::set<std::string> not_given;
    bool reads_pnm;
    const char *page; // its page in doc/, whose "## Usage" shows its usage
};

const program_doc programs[] = {
    // img_convert reads no PNM and holds no whole image.
    {"img_convert",
     "convert/reports.hpp",
     {"image_too_large", "image_out_of_memory"},
     false,
     "doc/img_convert.md"},
    // pnm_to_img writes no PPM.
    {"pnm_to_img",
     "pnm_to_img/reports.hpp",
     {"negative_size", "bad_maxval", "create_in_folder_failed"},
     true,
     "doc/pnm_to_img.md"},
};

void PrintTo(const program_doc &p, std::ostream *os) {
    *os << p.name;
}

// The manual page as the build makes it, with the project's version.
std::string man_source(const program_doc &p) {
    return std::string(MAN_DIR) + "/" + p.name + ".1";
}

std::string read_source(const std::string &path) {
    return read_file(std::string(SOURCE_DIR) + "/" + path);
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string trim(const std::string &text) {
    size_t first = text.find_first_not_of(" \n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

// The manual page as a reader sees it, in plain text.
struct rendering {
    bool done;
    std::string text; // or why there is none
};

const rendering &man_page(const program_doc &p) {
    static std::map<std::string, rendering> pages;
    auto found = pages.find(p.name);
    if (found != pages.end()) return found->second;
    run_result r = run_script("command -v groff >/dev/null || { echo groff is not installed; "
                              "exit 77; }\n"
                              "groff -man -Tascii -P-cbou -- '" +
                                  man_source(p) + "'\n",
                              "");
    return pages
        .emplace(p.name, rendering{r.status == 0, r.status == 0 ? r.out : trim(r.out + r.err)})
        .first->second;
}

// The lines of a rendered section, from its heading to the next one.
std::vector<std::string> man_section(const program_doc &p, const std::string &heading) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string &line : lines(man_page(p).text)) {
        bool is_heading = !line.empty() && line[0] != ' ';
        if (is_heading)
            inside = line == heading;
        else if (inside)
            out.push_back(line);
    }
    return out;
}

struct help_text {
    std::string synopsis; // the usage line without "usage: "
    std::set<std::string> options;
};

help_text help(const program_doc &p) {
    run_result r = run_program(p.name, {"--help"}, "");
    EXPECT_EQ(r.status, 0);
    help_text out;
    std::vector<std::string> shown = lines(r.out);
    // The usage line, and the further ways to call the program under it,
    // one a line.
    if (!shown.empty() && shown[0].rfind("usage: ", 0) == 0) out.synopsis = shown[0].substr(7);
    std::string more = "       " + std::string(p.name) + " ";
    for (size_t i = 1; i < shown.size() && shown[i].rfind(more, 0) == 0; ++i)
        out.synopsis += "\n" + shown[i].substr(7);
    // Option lines: "  -h, --help     show this help and exit", or with the
    // option's argument: "  -o, --output FILE  write to FILE".
    static const std::regex option_line("^  (-[^ ,]*(, -[^ ,]*)*)( [A-Z]+)?(  .*)?$");
    static const std::regex option("-[^ ,]*");
    for (const std::string &line : shown) {
        std::smatch m;
        if (!std::regex_match(line, m, option_line)) continue;
        std::string names = m[1];
        for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it)
            out.options.insert(it->str());
    }
    return out;
}

// A report's printf format as a pattern for the line that shows it, with a
// placeholder word where a number or a name goes.
std::string report_pattern(const std::string &format) {
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            out += "\\S+";
            ++i;
        } else if (format[i] != '\n') {
            if (special.find(format[i]) != std::string::npos) out += '\\';
            out += format[i];
        }
    }
    return out;
}

// Every report text in a header of string constants, by name, except what
// the program says of itself at length. Names inside "namespace pnm {" get
// "pnm::" before them.
std::vector<std::pair<std::string, std::string>> report_texts(const std::string &path) {
    // What the usage and the options say, and the words that fill a report.
    static const std::set<std::string> not_reports = {
        "synopsis",     "summary",     "options_first",  "option_line",
        "options_last", "colors_help", "dither_help",    "a_number",
        "a_file_name",  "usage_more",  "batch_synopsis", "output_dir_help",
        "format_help",  "jobs_help",   "a_folder",       "a_format"};
    static const std::regex constant(
        R"re(inline constexpr const char \*(\w+) =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);)re");
    static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::string source = read_source(path);
    size_t pnm_start = source.find("namespace pnm {");
    size_t pnm_end = source.find("} // namespace pnm");
    std::vector<std::pair<std::string, std::string>> out;
    for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it) {
        if (not_reports.count((*it)[1]) != 0) continue;
        std::string parts = (*it)[2], text;
        for (std::sregex_iterator p(parts.begin(), parts.end(), literal); p != end; ++p)
            text += (*p)[1];
        size_t at = static_cast<size_t>(it->position());
        bool in_pnm = pnm_start != std::string::npos && at > pnm_start && at < pnm_end;
        out.emplace_back((in_pnm ? "pnm::" : "") + (*it)[1].str(),
                         std::regex_replace(text, std::regex(R"(\\n)"), "\n"));
    }
    return out;
}

// The reports a program can give: its own and the library's.
std::vector<std::string> reports_of(const program_doc &p) {
    std::vector<std::string> texts;
    for (const auto &[name, text] : report_texts(p.reports))
        texts.push_back(text);
    for (const auto &[name, text] : report_texts("ombrix/texts.hpp")) {
        bool pnm = name.rfind("pnm::", 0) == 0;
        if (p.not_given.count(name) == 0 && (!pnm || p.reads_pnm)) texts.push_back(text);
    }
    return texts;
}

#define NEED_MAN_PAGE(p)                                                                           \
    if (!man_page(p).done) GTEST_SKIP() << "cannot render the manual page: " << man_page(p).text

class ManPage : public testing::TestWithParam<program_doc> {};

TEST_P(ManPage, RendersWithoutWarnings) {
    std::string source = man_source(GetParam());
    run_result r = run_script("command -v groff >/dev/null || { echo groff is not installed; "
                              "exit 77; }\n"
                              "groff -man -ww -z -- '" +
                                  source +
                                  "'\n"
                                  "if command -v man >/dev/null; then\n"
                                  "  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '" +
                                  source +
                                  "' >/dev/null\n"
                                  "fi\n",
                              "");
    if (r.status == 77) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_P(ManPage, SynopsisIsTheUsageLine) {
    NEED_MAN_PAGE(GetParam());
    std::string synopsis;
    for (const std::string &line : man_section(GetParam(), "SYNOPSIS")) {
        if (!trim(line).empty()) synopsis += (synopsis.empty() ? "" : "\n") + trim(line);
    }
    EXPECT_EQ(synopsis, help(GetParam()).synopsis);
}

TEST_P(ManPage, ListsTheOptionsHelpShows) {
    NEED_MAN_PAGE(GetParam());
    // Option entries start at the indent of the section's text, the
    // description following on the same line or the next.
    static const std::regex entry("^       (-[^ ,]*(, -[^ ,]*)*)( .*)?$");
    static const std::regex option("-[^ ,]*");
    std::set<std::string> listed;
    for (const std::string &line : man_section(GetParam(), "OPTIONS")) {
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        std::string names = m[1];
        for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it)
            listed.insert(it->str());
    }
    EXPECT_EQ(listed, help(GetParam()).options);
}

TEST_P(ManPage, ListsEveryReport) {
    NEED_MAN_PAGE(GetParam());
    std::vector<std::string> texts = reports_of(GetParam());
    ASSERT_FALSE(texts.empty()) << "no report texts found in the headers";

    // Each report is an entry's heading line, whole.
    std::vector<std::string> shown = man_section(GetParam(), "MESSAGES");
    for (const std::string &text : texts) {
        std::regex heading("^ *" + report_pattern(text) + " *$");
        bool found = false;
        for (const std::string &line : shown)
            found = found || std::regex_match(line, heading);
        EXPECT_TRUE(found) << "the manual page does not list the report \"" << trim(text) << "\"";
    }
}

TEST_P(ManPage, NamesTheVersionTheProgramShows) {
    run_result r = run_program(GetParam().name, {"--version"}, "");
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> source = lines(read_file(man_source(GetParam())));
    ASSERT_FALSE(source.empty());
    // The title line's fourth field, the source, is the name and version.
    static const std::regex title(R"re(^\.TH \S+ \S+ "[^"]*" "([^"]*)".*$)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(source[0], m, title)) << source[0];
    EXPECT_EQ(m[1].str(), trim(r.out));
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<program_doc> &info) {
                             return std::string(info.param.name);
                         });

// The libraries' manual pages, in section 3: each renders without a warning
// and shows every function its header exports in its synopsis, and every
// code of its errors and warnings, so that what the header gains its page
// tells.
struct library_doc {
    const char *name;
    const char *header;
    const char *codes; // the pattern of its codes' names
};

const library_doc libraries[] = {
    {"imgread", "imgread/imgread.h", R"(IMGREAD_[EW]_\w+)"},
    {"imgwrite", "imgwrite/imgwrite.h", R"(IMGWRITE_E_\w+)"},
};

void PrintTo(const library_doc &l, std::ostream *os) {
    *os << l.name;
}

class LibraryManPage : public testing::TestWithParam<library_doc> {
  protected:
    std::string source() const { return std::string(MAN_DIR) + "/" + GetParam().name + ".3"; }
};

TEST_P(LibraryManPage, RendersWithoutWarnings) {
    run_result r = run_script("command -v groff >/dev/null || { echo groff is not installed; "
                              "exit 77; }\n"
                              "groff -man -ww -z -- '" +
                                  source() +
                                  "'\n"
                                  "if command -v man >/dev/null; then\n"
                                  "  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '" +
                                  source() +
                                  "' >/dev/null\n"
                                  "fi\n",
                              "");
    if (r.status == 77) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_P(LibraryManPage, ShowsEveryFunctionAndCodeOfItsHeader) {
    run_result r = run_script("command -v groff >/dev/null || { echo groff is not installed; "
                              "exit 77; }\n"
                              "groff -man -Tascii -P-cbou -- '" +
                                  source() + "'\n",
                              "");
    if (r.status == 77) GTEST_SKIP() << r.out;
    ASSERT_EQ(r.status, 0) << r.err;
    std::string synopsis;
    bool inside = false;
    for (const std::string &line : lines(r.out)) {
        if (!line.empty() && line[0] != ' ')
            inside = line == "SYNOPSIS";
        else if (inside)
            synopsis += line + "\n";
    }
    std::string header = read_source(GetParam().header);
    std::string prefix = GetParam().name;
    for (char &c : prefix)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // "IMGREAD_EXPORT int imgread_push(": every function the library exports.
    const std::regex function(prefix + R"(_EXPORT [^;(]*\b(\w+)\()");
    size_t functions = 0;
    for (std::sregex_iterator it(header.begin(), header.end(), function), end; it != end; ++it) {
        ++functions;
        EXPECT_NE(synopsis.find((*it)[1].str() + "("), std::string::npos)
            << "the synopsis does not show " << (*it)[1];
    }
    EXPECT_GT(functions, 5u) << "no exported function found in " << GetParam().header;
    const std::regex code(std::string("\\b(") + GetParam().codes + ") =");
    for (std::sregex_iterator it(header.begin(), header.end(), code), end; it != end; ++it) {
        EXPECT_NE(r.out.find((*it)[1].str()), std::string::npos)
            << "the page does not tell of " << (*it)[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryManPage, testing::ValuesIn(libraries),
                         [](const testing::TestParamInfo<library_doc> &info) {
                             return std::string(info.param.name);
                         });

// The libraries' page shows the example programs as examples/ holds them,
// which the packages tests build and run against an install.
TEST(LibrariesPage, ShowsTheExamplesAsTheyAre) {
    std::string page = read_source("doc/libraries.md");
    for (const char *name : {"examples/img_to_ppm.c", "examples/ppm_to_img.c"}) {
        EXPECT_NE(page.find("```c\n" + read_source(name) + "```\n"), std::string::npos)
            << "doc/libraries.md does not show " << name << " as it is";
    }
}

// Each program's page shows its usage line, and the option tables of its
// Usage list exactly the options --help shows.
TEST(ProgramPage, ShowsTheUsageLineAndTheOptionsHelpShows) {
    for (const program_doc &p : programs) {
        SCOPED_TRACE(p.name);
        std::string page = read_source(p.page);
        ASSERT_FALSE(page.empty()) << "cannot read " << p.page;
        help_text shown = help(p);
        EXPECT_NE(page.find("```\n" + shown.synopsis + "\n```\n"), std::string::npos)
            << p.page << " does not show the usage line " << shown.synopsis;

        // The option tables: rows whose first cell names options in backquotes.
        static const std::regex row("^\\| (`-[^|]*)\\|.*$");
        // "`-o FILE`": the option's name, without its argument.
        static const std::regex option("`(-[^` =]*)[^`]*`");
        size_t start = page.find("\n## Usage\n");
        ASSERT_NE(start, std::string::npos) << p.page << " has no section ## Usage";
        // Up to the next section.
        std::string part = page.substr(start + 1);
        size_t end = part.find("\n## ");
        if (end != std::string::npos) part.resize(end);
        std::set<std::string> listed;
        for (const std::string &line : lines(part)) {
            std::smatch m;
            if (!std::regex_match(line, m, row)) continue;
            std::string cell = m[1];
            for (std::sregex_iterator it(cell.begin(), cell.end(), option), end; it != end; ++it)
                listed.insert((*it)[1]);
        }
        EXPECT_EQ(listed, shown.options);
    }
}

} // namespace
