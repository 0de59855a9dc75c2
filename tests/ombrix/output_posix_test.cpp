// Output that appears whole, where only POSIX systems can show it: a signal
// handler that removes the temporaries of a process that is ending, links,
// folders that are files, descriptors that run out or are the standard
// input's, and failures the system reports in its own words.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ombrix/system.hpp"
#include "support/refuse_alloc.hpp"
#include "support/scratch.hpp"

namespace {

// The descriptor whose next close fails, and how, as a close fails on a file
// system that finds a write lost only then (NFS, a disk quota).
std::atomic<int> close_fails_for{-1};
std::atomic<int> close_fails_with{0};

} // namespace

// In front of the C library's close for this program: the descriptor is
// closed all the same, as the system closes it when it reports the failure.
extern "C" int close(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    int result = real(fd);
    int failing = fd;
    if (result == 0 && close_fails_for.compare_exchange_strong(failing, -1)) {
        errno = close_fails_with.load();
        return -1;
    }
    return result;
}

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

// The lowest descriptor free, which the system gives next.
int lowest_free() {
    int fd = dup(2);
    if (fd >= 0) ::close(fd);
    return fd;
}

// The standard input closed or open (on /dev/null) for a test, and put back
// as it was after.
class standard_input {
  public:
    explicit standard_input(bool open) : kept(dup(0)) {
        if (!open) {
            ::close(0);
            return;
        }
        int null = ::open("/dev/null", O_RDONLY);
        if (null > 0) {
            dup2(null, 0);
            ::close(null);
        }
    }
    ~standard_input() {
        if (kept < 0) {
            ::close(0);
            return;
        }
        dup2(kept, 0);
        ::close(kept);
    }
    standard_input(const standard_input &) = delete;
    standard_input &operator=(const standard_input &) = delete;

  private:
    int kept;
};

bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// Descriptors taken and given back: a process whose standard input is
// closed, as a daemon's may be, gets descriptor 0 for its next file, which
// is an output like another; an output that cannot be made (no descriptor
// left) leaves the standard input alone. Either way it keeps no descriptor.
TEST(OutputPosix, DescriptorsGivenBack) {
    scratch s;
    put_file(s.dir / "old.img", "old");
    const struct {
        const char *name;
        bool input_open;
        bool no_descriptor_left;
        std::string path;
        bool named;
        int error; // 0: written and committed
    } rows[] = {
        {"device, input closed", false, false, "/dev/null", false, 0},
        {"named, input closed", false, false, s / "named.img", true, 0},
        {"unnamed, input closed", false, false, s / "unnamed.img", false, 0},
        {"named, no descriptor left", true, true, s / "old.img", true, EMFILE},
        {"unnamed, no descriptor left", true, true, s / "old.img", false, EMFILE},
        {"device, no descriptor left", true, true, "/dev/null", false, EMFILE},
    };
    std::set<std::string> names = {"old.img"};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        bool ok = false;
        output_file out{};
        int free_before = 0;
        {
            standard_input input(row.input_open);
            free_before = lowest_free();
            rlimit was{};
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
            if (row.no_descriptor_left) {
                rlimit none = was;
                none.rlim_cur = static_cast<rlim_t>(free_before);
                ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
            }
            ok = ombrix_system::output_open(out, row.path.c_str(), row.named);
            int error = out.error;
            if (row.no_descriptor_left) {
                ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
            }
            if (ok) {
                ok =
                    ombrix_system::output_write(out, "new", 3) && ombrix_system::output_commit(out);
                error = out.error;
            }
            EXPECT_EQ(ok, row.error == 0) << strerror(error);
            EXPECT_EQ(error, row.error);
            ombrix_system::output_discard(out);
            EXPECT_EQ(is_open(0), row.input_open);
            EXPECT_EQ(lowest_free(), free_before);
        }
        if (row.path.rfind(s.dir.string(), 0) == 0) {
            EXPECT_EQ(contents(row.path), ok ? "new" : "old");
            if (ok) names.insert(fs::path(row.path).filename().string());
        }
        EXPECT_EQ(names_in(s.dir), names);
    }
}

// Failures in the system's own words: a device that refuses the bytes a
// stream held back, at the commit's flush; and a close that reports a write
// lost, as NFS or a disk quota may, of a file or a device. The commit fails
// with that reason, and the file there stays as it was, with nothing beside
// it.
TEST(OutputPosix, FailureKeepsTheSystemsReason) {
    scratch s;
    const struct {
        const char *name;
        std::string path;
        bool stream;
        int close_error; // the close fails with it; 0: it does not
        int error;
    } rows[] = {
        {"full device, through a stream", "/dev/full", true, 0, ENOSPC},
        {"file, close fails", s / "file.img", false, EDQUOT, EDQUOT},
        {"device, close fails", "/dev/null", false, ENOSPC, ENOSPC},
    };
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        bool file = row.path.rfind(s.dir.string(), 0) == 0;
        if (file) put_file(row.path, "old");
        output_file out{};
        ASSERT_TRUE(ombrix_system::output_open(out, row.path.c_str(), true)) << strerror(out.error);
        if (row.stream) {
            FILE *stream = ombrix_system::output_stream(out);
            ASSERT_NE(stream, nullptr);
            ASSERT_GE(fputs("held back", stream), 0);
        } else {
            ASSERT_TRUE(ombrix_system::output_write(out, "new", 3));
        }
        if (row.close_error != 0) {
            close_fails_with = row.close_error;
            close_fails_for = out.fd;
        }
        EXPECT_FALSE(ombrix_system::output_commit(out));
        close_fails_for = -1;
        EXPECT_EQ(out.error, row.error) << strerror(out.error);
        EXPECT_EQ(out.blame, output_blame::writing);
        ombrix_system::output_discard(out);
        if (file) {
            EXPECT_EQ(contents(row.path), "old");
            EXPECT_EQ(names_in(s.dir), std::set<std::string>{"file.img"});
        }
    }
}

// No memory to list a named temporary among those a signal handler removes:
// the open fails, and leaves neither the file nor its descriptor, the
// standard input's (0) where that was closed, as a daemon's may be.
TEST(Refusing, UnlistedTemporaryLeavesNothing) {
    refusals calls = find_refusals();
    if (!calls.preloaded()) GTEST_SKIP() << "runs with refuse_alloc preloaded";
    scratch s;
    for (bool input_open : {true, false}) {
        SCOPED_TRACE(input_open ? "input open" : "input closed");
        standard_input input(input_open);
        int free_before = lowest_free();
        output_file out{};
        {
            // The list's entries take a name of 256 characters or more; the
            // names here are shorter.
            refusing refuse(calls, 256);
            EXPECT_FALSE(ombrix_system::output_open(out, (s / "a.img").c_str(), true));
            EXPECT_GT(refuse.count(), 0u);
        }
        EXPECT_EQ(out.error, ENOMEM);
        ombrix_system::output_discard(out);
        EXPECT_EQ(lowest_free(), free_before);
        EXPECT_EQ(is_open(0), input_open);
        EXPECT_TRUE(names_in(s.dir).empty());
    }
}

} // namespace
