// Output that appears whole, on its own: the file at its name is the old one
// or the whole new one, never a part; names that can never be written are
// refused when opened, blaming the name or its folder; temporaries go when
// given up, committed or removed; outputs open at once in threads keep apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ombrix/system.hpp"
#include "support/scratch.hpp"

namespace {

using ombrix_system::output_blame;
using ombrix_system::output_file;

// Whether a name is a named temporary's: short, and not the file's.
bool is_temporary(const std::string &name) {
    return name.size() == 13 && name.rfind(".tmp-", 0) == 0;
}

// A name the file system takes, of its longest.
const std::string longest = std::string(251, 'n') + ".img";

struct whole_case {
    const char *name;
    std::string file;
    const char *old; // the file there before, or nullptr
    bool named;      // a named temporary even where the system has unnamed files
    bool stream;     // written through output_stream
};

void PrintTo(const whole_case &c, std::ostream *out) {
    *out << c.name;
}

class Whole : public testing::TestWithParam<whole_case> {};

TEST_P(Whole, AppearsOnlyAtCommit) {
    const whole_case &c = GetParam();
    scratch s;
    std::string path = s / c.file;
    std::set<std::string> there;
    if (c.old != nullptr) {
        put_file(from_utf8(path), c.old);
        there = {c.file};
    }
    output_file out{};
    ASSERT_TRUE(ombrix_system::output_open(out, path.c_str(), c.named)) << strerror(out.error);
    if (c.stream) {
        FILE *stream = ombrix_system::output_stream(out);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ombrix_system::output_stream(out), stream) << "one stream an output";
        ASSERT_GE(fputs("new bytes", stream), 0);
        ASSERT_EQ(fflush(stream), 0);
    } else {
        ASSERT_TRUE(ombrix_system::output_write(out, "new ", 4));
        ASSERT_TRUE(ombrix_system::output_write(out, "bytes", 5));
    }
    // Until the commit: the old file, and at most a temporary that is not the
    // file's name with a suffix.
    EXPECT_EQ(contents(from_utf8(path)), c.old != nullptr ? c.old : "(none)");
    std::set<std::string> during = names_in(s.dir);
    for (const std::string &name : there)
        during.erase(name);
    if (out.unnamed) {
        EXPECT_TRUE(during.empty()) << *during.begin();
    } else {
        ASSERT_EQ(during.size(), 1u);
        EXPECT_TRUE(is_temporary(*during.begin())) << *during.begin();
    }
    ASSERT_TRUE(ombrix_system::output_commit(out)) << strerror(out.error);
    EXPECT_FALSE(ombrix_system::output_write(out, "x", 1)) << "a committed output takes more";
    ombrix_system::output_discard(out);
    EXPECT_EQ(contents(from_utf8(path)), "new bytes");
    EXPECT_EQ(names_in(s.dir), std::set<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(
    Output, Whole,
    testing::Values(whole_case{"new", "new.img", nullptr, false, false},
                    whole_case{"replaced", "out.img", "old", false, true},
                    whole_case{"named_new", "new.img", nullptr, true, true},
                    whole_case{"named_replaced", "out.img", "old", true, false},
                    whole_case{"longest_new", longest, nullptr, false, false},
                    whole_case{"longest_replaced", longest, "old", true, false},
                    whole_case{"script", "été 图 🖼.img", "old", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Given up, or failing to commit: the old file as it was, and nothing else,
// before the record is discarded.
TEST(Output, GivenUpLeavesWhatWasThere) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed where the system has them");
        scratch s;
        std::string path = s / "out.img";
        put_file(from_utf8(path), "old");
        output_file out{};
        ASSERT_TRUE(ombrix_system::output_open(out, path.c_str(), named));
        ASSERT_TRUE(ombrix_system::output_write(out, "new", 3));
        ombrix_system::output_discard(out);
        ombrix_system::output_discard(out);
        EXPECT_EQ(contents(from_utf8(path)), "old");
        EXPECT_EQ(names_in(s.dir), std::set<std::string>{"out.img"});

        // A folder where the file was, by the time of the commit.
        std::string other = s / "other.img";
        ASSERT_TRUE(ombrix_system::output_open(out, other.c_str(), named));
        ASSERT_TRUE(ombrix_system::output_write(out, "new", 3));
        fs::create_directory(from_utf8(other));
        EXPECT_FALSE(ombrix_system::output_commit(out));
        EXPECT_EQ(out.blame, output_blame::file);
        EXPECT_EQ(names_in(s.dir), (std::set<std::string>{"out.img", "other.img"}));
        EXPECT_FALSE(ombrix_system::output_commit(out)) << "a failed output committed";
        ombrix_system::output_discard(out);
    }
}

// Renamed before its commit, as a file's first image is once a second
// begins: the file appears at the new name alone, whole, committed with or
// without waiting for the disk. A folder at the new name is refused.
TEST(Output, RenamedBeforeItsCommit) {
    for (bool named : {false, true}) {
        for (bool sync : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed where the system has them") +
                         (sync ? ", synced" : ", not synced"));
            scratch s;
            std::string first = s / "a.ppm", second = s / "a-1.ppm";
            put_file(from_utf8(second), "old");
            output_file out{};
            ASSERT_TRUE(ombrix_system::output_open(out, first.c_str(), named));
            ASSERT_TRUE(ombrix_system::output_write(out, "new", 3));
            ASSERT_TRUE(ombrix_system::output_rename(out, second.c_str())) << strerror(out.error);
            ASSERT_TRUE(ombrix_system::output_commit(out, sync)) << strerror(out.error);
            ombrix_system::output_discard(out);
            EXPECT_EQ(contents(from_utf8(second)), "new");
            EXPECT_EQ(names_in(s.dir), std::set<std::string>{"a-1.ppm"});

            fs::create_directory(s.dir / "dir");
            std::string folder = s / "dir";
            ASSERT_TRUE(ombrix_system::output_open(out, first.c_str(), named));
            EXPECT_FALSE(ombrix_system::output_rename(out, folder.c_str()));
            EXPECT_EQ(out.error, EISDIR);
            EXPECT_FALSE(ombrix_system::output_commit(out)) << "a failed output committed";
            ombrix_system::output_discard(out);
            EXPECT_EQ(names_in(s.dir), (std::set<std::string>{"a-1.ppm", "dir"}));
        }
    }
}

struct refused_case {
    const char *name;
    std::string path; // in the scratch folder, but for ""
    int error;
    output_blame blame;
    std::string folder; // output_folder's, in the scratch folder, when blamed
};

// What can never be written is refused when opened, and nothing is made.
TEST(Output, RefusedWhenOpened) {
    scratch s;
    fs::create_directory(s.dir / "dir");
    const std::vector<refused_case> cases = {
        {"empty", "", ENOENT, output_blame::file, ""},
        {"slash", "out/", EISDIR, output_blame::file, ""},
        {"dot", ".", EISDIR, output_blame::file, ""},
        {"dot_dot", "dir/..", EISDIR, output_blame::file, ""},
        // A folder's name, though nothing stands there to say so.
        {"dot_dot_of_nothing", "missing/..", EISDIR, output_blame::file, ""},
        {"folder", "dir", EISDIR, output_blame::file, ""},
        {"no_folder", "missing/a.img", ENOENT, output_blame::folder, "missing"},
        {"no_folders", "missing/deeper/a.img", ENOENT, output_blame::folder, "missing/deeper"},
    };
    for (const refused_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.path.empty() ? "" : s / c.path;
        output_file out{};
        errno = 0;
        EXPECT_FALSE(ombrix_system::output_open(out, path.c_str()));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.blame, c.blame);
        if (c.blame == output_blame::folder) {
            EXPECT_EQ(from_utf8(ombrix_system::output_folder(out)), from_utf8(s / c.folder));
        }
        EXPECT_FALSE(ombrix_system::output_write(out, "x", 1));
        EXPECT_FALSE(ombrix_system::output_commit(out));
        ombrix_system::output_discard(out);
        EXPECT_EQ(names_in(s.dir), std::set<std::string>{"dir"});
    }
}

// The output that would replace the file an input reads says so, by
// whatever name, before it is committed.
TEST(Output, ReplacesTellsAnInput) {
    scratch s;
    std::string input = s / "in.img", other = s / "other.img";
    put_file(from_utf8(input), "input");
    put_file(from_utf8(other), "other");
    FILE *in = fopen(from_utf8(input).string().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    struct {
        std::string path;
        bool replaces;
    } const cases[] = {
        {input, true}, {s / "./in.img", true}, {other, false}, {s / "new.img", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        output_file out{};
        ASSERT_TRUE(ombrix_system::output_open(out, c.path.c_str()));
        EXPECT_EQ(ombrix_system::output_replaces(out, in), c.replaces);
        ombrix_system::output_discard(out);
    }
    fclose(in);
    EXPECT_EQ(contents(from_utf8(input)), "input");
}

// Every named temporary there is, at once, and no other file; an output that
// lost its temporary fails to commit.
TEST(Output, RemoveTemporariesTakesEveryNamedOne) {
    scratch s;
    output_file open[3] = {}, done{};
    for (int i = 0; i < 3; ++i) {
        std::string path = s / ("open" + std::to_string(i) + ".img");
        ASSERT_TRUE(ombrix_system::output_open(open[i], path.c_str(), true));
        ASSERT_TRUE(ombrix_system::output_write(open[i], "x", 1));
    }
    std::string path = s / "done.img";
    ASSERT_TRUE(ombrix_system::output_open(done, path.c_str(), true));
    ASSERT_TRUE(ombrix_system::output_commit(done));
    ombrix_system::output_discard(done);
    ASSERT_EQ(names_in(s.dir).size(), 4u);

    ombrix_system::remove_temporaries();
    for (output_file &out : open) {
        EXPECT_FALSE(ombrix_system::output_commit(out));
        ombrix_system::output_discard(out);
    }
    EXPECT_EQ(names_in(s.dir), std::set<std::string>{"done.img"});
    // Once more, with nothing listed.
    ombrix_system::remove_temporaries();
    EXPECT_EQ(names_in(s.dir), std::set<std::string>{"done.img"});
}

// Outputs open at once in several threads, each its own file, named and
// unnamed: every one whole, and nothing else left.
TEST(Output, ManyAtOnceInThreads) {
    scratch s;
    constexpr int threads = 4, each = 25;
    std::vector<std::thread> workers;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&s, &failures, t] {
            output_file held[2] = {};
            for (int i = 0; i < each; ++i) {
                // Two open at a time, the older committed as the next opens.
                output_file &out = held[i % 2];
                std::string name = std::to_string(t) + "-" + std::to_string(i);
                std::string path = s / (name + ".img");
                if (!ombrix_system::output_open(out, path.c_str(), i % 3 == 0) ||
                    !ombrix_system::output_write(out, name.data(), name.size()))
                    ++failures[t];
                output_file &older = held[(i + 1) % 2];
                if (i > 0 && !ombrix_system::output_commit(older)) ++failures[t];
                ombrix_system::output_discard(older);
            }
            if (!ombrix_system::output_commit(held[(each - 1) % 2])) ++failures[t];
            ombrix_system::output_discard(held[(each - 1) % 2]);
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(failures, std::vector<int>(threads, 0));
    std::set<std::string> names = names_in(s.dir);
    EXPECT_EQ(names.size(), static_cast<size_t>(threads * each));
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < each; ++i) {
            std::string name = std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(contents(s.dir / (name + ".img")), name);
        }
    }
}

} // namespace
