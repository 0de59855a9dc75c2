// Every relative link of the repository's Markdown resolves as GitHub
// resolves it: the file or folder is there, and an anchor names a heading of
// the page it points into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The next code point of UTF-8 text at i, which moves past it; a byte that
// starts no sequence stands for itself.
char32_t next_code_point(const std::string &text, size_t &i) {
    unsigned char first = static_cast<unsigned char>(text[i++]);
    int more = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
    char32_t c = more == 0 ? first : first & (0x3f >> more);
    for (; more > 0 && i < text.size(); --more)
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3f);
    return c;
}

// The punctuation and symbols outside ASCII that GitHub drops from an
// anchor (Latin-1's, general punctuation such as dashes and quotes, arrows
// and mathematical operators); letters of every script stay.
bool dropped_outside_ascii(char32_t c) {
    return (c >= 0xa0 && c <= 0xbf) || c == 0xd7 || c == 0xf7 || (c >= 0x2000 && c <= 0x206f) ||
           (c >= 0x2190 && c <= 0x22ff);
}

// What a heading shows of its links and images: "[text](target)" becomes
// "text", and an image "![text](target)" nothing.
std::string link_texts(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t close = text[i] == '[' ? text.find("](", i) : std::string::npos;
        size_t end = close == std::string::npos ? close : text.find(')', close);
        if (end == std::string::npos) {
            out += text[i];
            continue;
        }
        if (!out.empty() && out.back() == '!')
            out.pop_back();
        else
            out += text.substr(i + 1, close - i - 1);
        i = end;
    }
    return out;
}

// GitHub's anchor for a heading's text: what the heading shows, in lower
// case, with spaces as '-' and every other character but letters, digits,
// '-' and '_' dropped.
std::string github_anchor(const std::string &heading) {
    std::string shown = link_texts(heading), out;
    for (size_t i = 0; i < shown.size();) {
        size_t start = i;
        char32_t c = next_code_point(shown, i);
        if (c >= 0x80) {
            if (!dropped_outside_ascii(c)) out += shown.substr(start, i - start);
        } else if (c == ' ') {
            out += '-';
        } else if (std::isalnum(static_cast<int>(c)) || c == '-' || c == '_') {
            out += static_cast<char>(std::tolower(static_cast<int>(c)));
        }
    }
    return out;
}

// The Markdown with its code blanked out, so that neither a link nor a
// heading is found in it: fenced blocks whole, and code spans, the lines
// kept where they were.
std::string without_code(const std::string &text) {
    std::string out;
    std::istringstream in(text);
    std::string fence; // the fence of the open block, if any
    for (std::string line; std::getline(in, line);) {
        size_t indent = line.find_first_not_of(' ');
        std::string rest = indent == std::string::npos ? "" : line.substr(indent);
        size_t run = rest.find_first_not_of(rest.empty() ? '`' : rest[0]);
        run = run == std::string::npos ? rest.size() : run;
        bool is_fence = run >= 3 && (rest[0] == '`' || rest[0] == '~');
        if (fence.empty() && is_fence) {
            fence = rest.substr(0, run);
            out += '\n';
        } else if (!fence.empty()) {
            if (is_fence && rest[0] == fence[0] && run >= fence.size() &&
                rest.find_first_not_of(' ', run) == std::string::npos)
                fence.clear();
            out += '\n';
        } else {
            out += line + '\n';
        }
    }
    // A code span: a run of backquotes up to the next run as long.
    for (size_t i = 0; i < out.size();) {
        if (out[i] != '`') {
            ++i;
            continue;
        }
        size_t run = out.find_first_not_of('`', i) - i, close = i + run;
        for (;;) {
            close = out.find(std::string(run, '`'), close);
            if (close == std::string::npos || close + run >= out.size() || out[close + run] != '`')
                break;
            close = out.find_first_not_of('`', close);
        }
        if (close == std::string::npos) {
            i += run;
            continue;
        }
        for (size_t j = i; j < close + run; ++j)
            if (out[j] != '\n') out[j] = ' ';
        i = close + run;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The text of an ATX heading ("## Usage ##" gives "Usage"), or nothing.
bool heading_text(const std::string &line, std::string &text) {
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || indent > 3 || line[indent] != '#') return false;
    size_t marks = line.find_first_not_of('#', indent);
    if (marks - indent > 6 || (marks != std::string::npos && line[marks] != ' ')) return false;
    text = marks == std::string::npos ? "" : line.substr(marks);
    size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    // A closing run of '#' after a space goes.
    size_t closing = text.find_last_not_of('#');
    if (closing != std::string::npos && closing + 1 < text.size() && text[closing] == ' ') {
        end = text.find_last_not_of(' ', closing);
        text.resize(end == std::string::npos ? 0 : end + 1);
    }
    size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? "" : text.substr(first);
    return true;
}

// The anchors of a page: its headings', a repeated one given "-1", "-2",
// ... as GitHub gives it, and those of HTML's id="..." and name="...".
std::set<std::string> page_anchors(const std::string &markdown) {
    std::set<std::string> anchors;
    std::map<std::string, int> repeats;
    std::string plain = without_code(markdown);
    for (const std::string &line : lines_of(plain)) {
        std::string text;
        if (!heading_text(line, text)) continue;
        std::string base = github_anchor(text), anchor = base;
        while (anchors.count(anchor) != 0)
            anchor = base + "-" + std::to_string(++repeats[base]);
        anchors.insert(anchor);
    }
    for (const char *attribute : {" id=\"", " name=\""}) {
        for (size_t at = plain.find(attribute); at != std::string::npos;
             at = plain.find(attribute, at + 1)) {
            size_t start = at + std::string(attribute).size(), end = plain.find('"', start);
            if (end != std::string::npos) anchors.insert(plain.substr(start, end - start));
        }
    }
    return anchors;
}

struct link {
    size_t line;
    std::string target;
};

// The targets of a page's links and images, inline ("[text](target
// "title")"), by reference ("[name]: target") and in HTML (href, src).
std::vector<link> links_of(const std::string &markdown) {
    std::vector<link> out;
    std::vector<std::string> lines = lines_of(without_code(markdown));
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string &line = lines[n];
        auto add = [&](size_t start, const std::string &ends) {
            if (start >= line.size()) {
                out.push_back({n + 1, ""});
                return;
            }
            if (line[start] == '<') {
                size_t end = line.find('>', start);
                if (end != std::string::npos)
                    out.push_back({n + 1, line.substr(start + 1, end - start - 1)});
                return;
            }
            size_t end = line.find_first_of(ends, start);
            out.push_back(
                {n + 1, line.substr(start, end == std::string::npos ? end : end - start)});
        };
        for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2))
            add(at + 2, " )");
        size_t indent = line.find_first_not_of(' ');
        if (indent != std::string::npos && indent <= 3 && line[indent] == '[') {
            size_t close = line.find("]:", indent);
            if (close != std::string::npos) add(line.find_first_not_of(' ', close + 2), " ");
        }
        for (const char *attribute : {"href=\"", "src=\""}) {
            for (size_t at = line.find(attribute); at != std::string::npos;
                 at = line.find(attribute, at + 1))
                add(at + std::string(attribute).size(), "\"");
        }
    }
    return out;
}

std::string percent_decoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_external(const std::string &target) {
    if (target.rfind("//", 0) == 0) return true;
    size_t colon = target.find(':');
    if (colon == std::string::npos || !std::isalpha(static_cast<unsigned char>(target[0])))
        return false;
    return std::all_of(target.begin(), target.begin() + static_cast<long>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
    });
}

// Folders that hold no page of the repository: builds, installed packages,
// caches.
bool skipped_folder(const fs::path &folder, const fs::path &root) {
    std::string name = folder.filename().string();
    bool top = folder.parent_path() == root;
    return name.empty() || name[0] == '.' || name == "node_modules" || name == "__pycache__" ||
           (name.size() > 9 && name.substr(name.size() - 9) == ".egg-info") ||
           (top && (name.rfind("build", 0) == 0 || name == "dist")) ||
           folder == root / "fuzz" / "out";
}

// The repository's Markdown files, relative to its root, in order.
std::vector<fs::path> markdown_files(const fs::path &root) {
    std::vector<fs::path> out;
    for (auto it =
             fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && skipped_folder(it->path(), root)) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file() && it->path().extension() == ".md") {
            out.push_back(fs::relative(it->path(), root));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every relative link of the pages that does not resolve, as
// "PAGE:LINE: TARGET: why".
std::vector<std::string> broken_links(const fs::path &root) {
    std::vector<std::string> out;
    std::map<fs::path, std::set<std::string>> anchors;
    auto anchors_of = [&](const fs::path &page) -> const std::set<std::string> & {
        auto found = anchors.find(page);
        if (found == anchors.end())
            found = anchors.emplace(page, page_anchors(read_text(root / page))).first;
        return found->second;
    };
    for (const fs::path &page : markdown_files(root)) {
        for (const link &l : links_of(read_text(root / page))) {
            std::string where = page.generic_string() + ":" + std::to_string(l.line) + ": " +
                                (l.target.empty() ? "(empty)" : l.target) + ": ";
            if (is_external(l.target)) continue;
            std::string path = l.target, anchor;
            size_t hash = path.find('#');
            if (hash != std::string::npos) {
                anchor = percent_decoded(path.substr(hash + 1));
                path.resize(hash);
            }
            path = percent_decoded(path.substr(0, path.find('?')));
            if (path.empty() && anchor.empty()) {
                out.push_back(where + "links nowhere");
                continue;
            }
            fs::path target = path.empty()     ? page
                              : path[0] == '/' ? fs::path(path.substr(1))
                                               : page.parent_path() / path;
            target = target.lexically_normal();
            if (!target.empty() && *target.begin() == "..") {
                out.push_back(where + "leads out of the repository");
                continue;
            }
            std::error_code error;
            if (!fs::exists(root / target, error)) {
                out.push_back(where + "no such file or folder");
                continue;
            }
            // An anchor into a page must name one of its headings; GitHub
            // gives other files' anchors (lines of code) meanings of its own.
            if (!anchor.empty() && target.extension() == ".md" &&
                fs::is_regular_file(root / target, error) && anchors_of(target).count(anchor) == 0)
                out.push_back(where + "no heading of " + target.generic_string() +
                              " has the anchor #" + anchor);
        }
    }
    return out;
}

TEST(Links, EveryRelativeLinkOfTheRepositoryResolves) {
    fs::path root = SOURCE_DIR;
    std::vector<fs::path> pages = markdown_files(root);
    // The front page and the pages it leads to are among those checked.
    for (const char *page : {"README.md", "doc/img_convert.md", "tests/README.md"})
        EXPECT_NE(std::find(pages.begin(), pages.end(), fs::path(page)), pages.end()) << page;
    std::string broken;
    for (const std::string &report : broken_links(root))
        broken += report + "\n";
    EXPECT_EQ(broken, "");
}

// The anchors GitHub gives headings, which the links into a page must use.
struct anchor_case {
    const char *heading;
    const char *anchor;
};

void PrintTo(const anchor_case &c, std::ostream *os) {
    *os << c.heading;
}

class Anchor : public testing::TestWithParam<anchor_case> {};

TEST_P(Anchor, IsGitHubs) {
    EXPECT_EQ(github_anchor(GetParam().heading), GetParam().anchor);
}

const anchor_case anchor_cases[] = {
    {"Usage", "usage"},
    {"Exit status", "exit-status"},
    {"pnm_to_img: writing img files", "pnm_to_img-writing-img-files"},
    {"Reading: libimgread", "reading-libimgread"},
    {"Presets, targets and options", "presets-targets-and-options"},
    {"In the browser: the page and npm", "in-the-browser-the-page-and-npm"},
    {"`-d DIR`: many files", "-d-dir-many-files"},
    {"Many  spaces", "many--spaces"},
    {"See [the suite](suite/README.md) here", "see-the-suite-here"},
    {"Colour reduction \xe2\x80\x94 photographs", "colour-reduction--photographs"},
    {"4096 \xc3\x97 4096", "4096--4096"},
    {"The page ![icon](icon.png) and [npm](web.md#npm)", "the-page--and-npm"},
    {"Caf\xc3\xa9", "caf\xc3\xa9"},
};

INSTANTIATE_TEST_SUITE_P(Headings, Anchor, testing::ValuesIn(anchor_cases));

// The checker itself, on small trees: what it must report, and what it
// must let pass.
struct tree_case {
    const char *name;
    std::map<std::string, std::string> files;
    std::vector<std::string> broken;
};

void PrintTo(const tree_case &c, std::ostream *os) {
    *os << c.name;
}

class Checker : public testing::TestWithParam<tree_case> {};

TEST_P(Checker, ReportsWhatDoesNotResolve) {
    std::string made = (fs::temp_directory_path() / "img_convert_links.XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    fs::path root = made;
    for (const auto &[name, text] : GetParam().files) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << text;
    }
    std::vector<std::string> found = broken_links(root);
    fs::remove_all(root);
    EXPECT_EQ(found, GetParam().broken);
}

const tree_case tree_cases[] = {
    {"good",
     {{"README.md", "# T\n\nSee [a](doc/a.md), [its part](doc/a.md#two-words), [b](doc/a.md#x-1),\n"
                    "[up](#t), [the folder](doc/), [root](/doc/a.md), [the top](/) and "
                    "![p](doc/p.png).\n"
                    "[ref]: doc/a.md#two-words\n"
                    "<a href=\"doc/a.md\">a</a>, [web](https://example.org/x.md#nowhere), "
                    "[mail](mailto:a@example.org)\n"},
      {"doc/a.md", "# Two words\n\n## x\n\n## x\n\n##   Closed ##\n\n[back](../README.md#t), "
                   "[closed](#closed)\n"},
      {"doc/p.png", ""}},
     {}},
    {"missing_file",
     {{"README.md", "# T\n\n[gone](doc/gone.md) and [gone too](gone/)\n"}},
     {"README.md:3: doc/gone.md: no such file or folder",
      "README.md:3: gone/: no such file or folder"}},
    {"missing_anchor",
     {{"README.md", "# T\n\n[a](a.md#usage), [self](#nothing)\n\n[x-2](a.md#x-2)\n"},
      {"a.md", "# Use\n\n## x\n\n## x\n"}},
     {"README.md:3: a.md#usage: no heading of a.md has the anchor #usage",
      "README.md:3: #nothing: no heading of README.md has the anchor #nothing",
      "README.md:5: a.md#x-2: no heading of a.md has the anchor #x-2"}},
    {"relative_to_the_page",
     {{"doc/a.md", "[the README](README.md), [a picture](doc/p.png)\n"},
      {"README.md", "# T\n"},
      {"doc/p.png", ""}},
     {"doc/a.md:1: README.md: no such file or folder",
      "doc/a.md:1: doc/p.png: no such file or folder"}},
    {"out_of_the_tree",
     {{"README.md", "[out](../elsewhere.md) and [nothing]()\n"}},
     {"README.md:1: ../elsewhere.md: leads out of the repository",
      "README.md:1: (empty): links nowhere"}},
    // Code is not Markdown: neither its links nor its headings count.
    {"code",
     {{"README.md", "# T\n\n```sh\n# Shell comment\ncat [a](gone.md)\n```\n\n"
                    "`[b](gone.md)` and ``x `[c](gone.md)` y``\n\n"
                    "  ```cpp\n  f[i](gone.md);\n  ```\n\n[d](#shell-comment)\n\n"
                    "~~~\n# Tilde comment\n[e](gone.md) and ``` [f](gone.md)\n~~~\n"}},
     {"README.md:14: #shell-comment: no heading of README.md has the anchor #shell-comment"}},
    {"reference_and_html",
     {{"README.md", "[x]: gone.md\n<img src=\"gone.png\">\n[y]:\n"}},
     {"README.md:1: gone.md: no such file or folder",
      "README.md:2: gone.png: no such file or folder", "README.md:3: (empty): links nowhere"}},
};

INSTANTIATE_TEST_SUITE_P(Trees, Checker, testing::ValuesIn(tree_cases),
                         [](const testing::TestParamInfo<tree_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
