// Output that appears whole, where only POSIX systems can show it: a signal
// handler that removes the temporaries of a process that is ending, links,
// and folders that are files.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ombrix/system.hpp"
#include "support/scratch.hpp"

namespace {

using ombrix_system::output_blame;
using ombrix_system::output_file;

extern "C" void remove_and_end(int) {
    ombrix_system::remove_temporaries();
    _exit(3);
}

// A process ended by SIGTERM while three threads hold outputs open, two
// named and one not, and a fourth opens and commits outputs without end:
// its handler removes the temporaries the three hold, and leaves every
// committed file whole. (One the fourth makes while the handler runs may
// stay, and holds "made" or nothing.)
TEST(OutputPosix, SignalHandlerRemovesTemporaries) {
    scratch s;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        signal(SIGTERM, remove_and_end);
        std::atomic<int> opened{0};
        std::vector<std::thread> holders;
        for (int i = 0; i < 3; ++i) {
            holders.emplace_back([&s, &opened, i] {
                output_file out{};
                std::string path = s / ("held" + std::to_string(i) + ".img");
                if (!ombrix_system::output_open(out, path.c_str(), i < 2) ||
                    !ombrix_system::output_write(out, "held", 4))
                    _exit(1);
                ++opened;
                for (;;)
                    pause();
            });
        }
        holders.emplace_back([&s, &opened] {
            for (unsigned i = 0;; ++i) {
                // One the handler took the temporary of fails; the others
                // are whole.
                output_file out{};
                std::string path = s / ("made" + std::to_string(i % 8) + ".img");
                if (ombrix_system::output_open(out, path.c_str(), true) &&
                    ombrix_system::output_write(out, "made", 4) &&
                    ombrix_system::output_commit(out) && i == 0)
                    ++opened;
                ombrix_system::output_discard(out);
            }
        });
        while (opened < 4)
            std::this_thread::yield();
        if (write(ready[1], "r", 1) != 1) _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child did not open its outputs";
    close(ready[0]);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
    std::set<std::string> names = names_in(s.dir);
    EXPECT_TRUE(names.contains("made0.img"));
    for (const std::string &name : names) {
        std::string bytes = contents(s.dir / name);
        if (name.rfind(".tmp-", 0) == 0)
            EXPECT_NE(bytes, "held") << name << ": a temporary held at the signal";
        else
            EXPECT_EQ(bytes, "made") << name;
        EXPECT_EQ(name.rfind("held", 0), std::string::npos) << name;
    }
}

// What stands at the name, reached through links: the file an input reads,
// by another name or through a link, is the one a commit would replace.
TEST(OutputPosix, ReplacesTellsAnInputByAnyName) {
    scratch s;
    std::string input = s / "in.img";
    put_file(input, "input");
    ASSERT_EQ(link(input.c_str(), (s / "hard.img").c_str()), 0);
    ASSERT_EQ(symlink("in.img", (s / "soft.img").c_str()), 0);
    ASSERT_EQ(symlink("soft.img", (s / "softer.img").c_str()), 0);
    FILE *in = fopen(input.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    for (const char *name : {"hard.img", "soft.img", "softer.img"}) {
        SCOPED_TRACE(name);
        output_file out{};
        ASSERT_TRUE(ombrix_system::output_open(out, (s / name).c_str()));
        EXPECT_TRUE(ombrix_system::output_replaces(out, in));
        ombrix_system::output_discard(out);
    }
    // A device is no one's input, even the very one input reads.
    FILE *null = fopen("/dev/null", "rb");
    ASSERT_NE(null, nullptr);
    output_file out{};
    ASSERT_TRUE(ombrix_system::output_open(out, "/dev/null"));
    EXPECT_FALSE(ombrix_system::output_replaces(out, null));
    ombrix_system::output_discard(out);
    fclose(null);
    fclose(in);
}

// Names whose folder is a file, or that go round in links.
TEST(OutputPosix, RefusedWhenOpened) {
    scratch s;
    put_file(s.dir / "file", "");
    ASSERT_EQ(symlink("loop.img", (s / "loop.img").c_str()), 0);
    ASSERT_EQ(symlink("missing/a.img", (s / "dangling.img").c_str()), 0);
    const struct {
        const char *name;
        int error;
        output_blame blame;
        const char *folder;
    } cases[] = {
        {"file/a.img", ENOTDIR, output_blame::folder, "file"},
        {"loop.img", ELOOP, output_blame::file, ""},
        // The folder blamed is the link's target's.
        {"dangling.img", ENOENT, output_blame::folder, "missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        output_file out{};
        EXPECT_FALSE(ombrix_system::output_open(out, (s / c.name).c_str()));
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.blame, c.blame);
        if (c.blame == output_blame::folder) {
            EXPECT_STREQ(ombrix_system::output_folder(out), (s / c.folder).c_str());
        }
        ombrix_system::output_discard(out);
    }
}

} // namespace
