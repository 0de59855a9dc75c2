// What a path writer does with what stands at its path, where only POSIX
// systems have it: devices and FIFOs written in place, links followed,
// permissions and owners kept, folders that cannot be written named, and a
// process killed while writing.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imgwrite.h"
#include "ombrix/system.hpp"
#include "read_back.hpp"
#include "support/scratch.hpp"
#include "writing.hpp"

namespace {

// What stands at a path, and what is left of a run there.
struct scene {
    scratch s;
    std::string path;
    int reader = -1; // a FIFO's
    ~scene() {
        if (reader >= 0) close(reader);
    }
};

bool root() {
    return geteuid() == 0;
}

// The system's device node of that number, made in the scratch folder where
// the process may make one: a test must never replace the system's own.
// Elsewhere a link to the system's, which shows the same.
std::string device(scene &sc, const char *name, unsigned minor, const char *system) {
    std::string path = sc.s / name;
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0 &&
        symlink(system, path.c_str()) != 0)
        ADD_FAILURE() << "no device at " << path;
    return path;
}

// A FIFO with its reader, which takes without waiting what the writer
// leaves in it (a small image fits).
std::string fifo(scene &sc) {
    std::string path = sc.s / "fifo";
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    sc.reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(sc.reader, 0);
    return path;
}

std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

struct stat_result {
    bool ok;
    struct stat info;
};

stat_result status_of(const std::string &path, bool follow) {
    stat_result out{};
    out.ok = (follow ? stat(path.c_str(), &out.info) : lstat(path.c_str(), &out.info)) == 0;
    return out;
}

std::string target_of(const std::string &link) {
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n < 0 ? "(not a link)" : std::string(target, static_cast<size_t>(n));
}

struct destination {
    const char *name;
    std::function<std::string(scene &)> make; // what stands at the path; the path
    // The run's error, or "" when it writes the file.
    std::function<std::string(const scene &)> error;
    // What must be there after the run; the bytes a whole run writes.
    std::function<void(scene &, const std::string &)> check;
    std::function<void(scene &)> between = [](scene &) {}; // after the writer is made
    bool needs_root = false;
};

void PrintTo(const destination &d, std::ostream *out) {
    *out << d.name;
}

std::string none(const scene &) {
    return "";
}

const destination destinations[] = {
    {"device_taking_all", [](scene &sc) { return device(sc, "null", 3, "/dev/null"); }, none,
     [](scene &sc, const std::string &) {
         EXPECT_TRUE(S_ISCHR(status_of(sc.path, true).info.st_mode)) << "no longer a device";
         EXPECT_EQ(names_in(sc.s.dir), std::set<std::string>{"null"});
     }},
    {"device_refusing_all", [](scene &sc) { return device(sc, "full", 7, "/dev/full"); },
     [](const scene &) { return "write error: No space left on device"; },
     [](scene &sc, const std::string &) {
         EXPECT_TRUE(S_ISCHR(status_of(sc.path, true).info.st_mode)) << "no longer a device";
         EXPECT_EQ(names_in(sc.s.dir), std::set<std::string>{"full"});
     }},
    {"fifo", fifo, none,
     [](scene &sc, const std::string &whole) {
         EXPECT_EQ(read_all(sc.reader), whole);
         EXPECT_TRUE(S_ISFIFO(status_of(sc.path, false).info.st_mode)) << "no longer a FIFO";
     }},
    {"fifo_reader_gone", fifo, [](const scene &) { return "write error: Broken pipe"; },
     [](scene &sc, const std::string &) {
         EXPECT_TRUE(S_ISFIFO(status_of(sc.path, false).info.st_mode)) << "no longer a FIFO";
     },
     [](scene &sc) {
         close(sc.reader);
         sc.reader = -1;
     }},
    {"link",
     [](scene &sc) {
         put_file(sc.s / "target.img", "old");
         EXPECT_EQ(symlink("target.img", (sc.s / "link.img").c_str()), 0);
         return sc.s / "link.img";
     },
     none,
     [](scene &sc, const std::string &whole) {
         EXPECT_EQ(target_of(sc.path), "target.img");
         EXPECT_EQ(contents(sc.s / "target.img"), whole);
         EXPECT_EQ(names_in(sc.s.dir), (std::set<std::string>{"link.img", "target.img"}));
     }},
    {"links_through_a_folder",
     [](scene &sc) {
         fs::create_directory(sc.s.dir / "sub");
         put_file(sc.s / "sub/c.img", "old");
         EXPECT_EQ(symlink("sub/b.img", (sc.s / "a.img").c_str()), 0);
         EXPECT_EQ(symlink("c.img", (sc.s / "sub/b.img").c_str()), 0);
         return sc.s / "a.img";
     },
     none,
     [](scene &sc, const std::string &whole) {
         EXPECT_EQ(target_of(sc.path), "sub/b.img");
         EXPECT_EQ(target_of(sc.s / "sub/b.img"), "c.img");
         EXPECT_EQ(contents(sc.s / "sub/c.img"), whole);
         EXPECT_EQ(names_in(sc.s.dir / "sub"), (std::set<std::string>{"b.img", "c.img"}));
     }},
    {"dangling_link",
     [](scene &sc) {
         EXPECT_EQ(symlink("made.img", (sc.s / "link.img").c_str()), 0);
         return sc.s / "link.img";
     },
     none,
     [](scene &sc, const std::string &whole) {
         EXPECT_EQ(target_of(sc.path), "made.img");
         EXPECT_EQ(contents(sc.s / "made.img"), whole);
     }},
    {"mode_kept",
     [](scene &sc) {
         put_file(sc.s / "out.img", "old");
         EXPECT_EQ(chmod((sc.s / "out.img").c_str(), 0600), 0);
         return sc.s / "out.img";
     },
     none,
     [](scene &sc, const std::string &whole) {
         EXPECT_EQ(status_of(sc.path, false).info.st_mode & 07777, 0600u);
         EXPECT_EQ(contents(sc.path), whole);
     }},
    {"new_file_mode", [](scene &sc) { return sc.s / "out.img"; }, none,
     [](scene &sc, const std::string &whole) {
         mode_t mask = umask(0);
         umask(mask);
         EXPECT_EQ(status_of(sc.path, false).info.st_mode & 07777, 0666u & ~mask);
         EXPECT_EQ(contents(sc.path), whole);
     }},
    {"owner_kept",
     [](scene &sc) {
         put_file(sc.s / "out.img", "old");
         EXPECT_EQ(chown((sc.s / "out.img").c_str(), 1234, 5678), 0);
         EXPECT_EQ(chmod((sc.s / "out.img").c_str(), 0640), 0);
         return sc.s / "out.img";
     },
     none,
     [](scene &sc, const std::string &whole) {
         struct stat info = status_of(sc.path, false).info;
         EXPECT_EQ(info.st_uid, 1234u);
         EXPECT_EQ(info.st_gid, 5678u);
         EXPECT_EQ(info.st_mode & 07777, 0640u);
         EXPECT_EQ(contents(sc.path), whole);
     },
     [](scene &) {}, true},
    // A hard link's other name keeps the old file, as the header says.
    {"hard_link",
     [](scene &sc) {
         put_file(sc.s / "a.img", "old");
         EXPECT_EQ(link((sc.s / "a.img").c_str(), (sc.s / "b.img").c_str()), 0);
         return sc.s / "a.img";
     },
     none,
     [](scene &sc, const std::string &whole) {
         EXPECT_EQ(contents(sc.path), whole);
         EXPECT_EQ(contents(sc.s / "b.img"), "old");
     }},
};

class PathKinds : public testing::TestWithParam<destination> {};

TEST_P(PathKinds, WrittenAsWhatStandsThere) {
    const destination &d = GetParam();
    if (d.needs_root && !root()) GTEST_SKIP() << "only root may give a file to another owner";
    written reference;
    write_small(reference.w);
    ASSERT_EQ(imgwrite_finish(reference.w), IMGWRITE_OK);

    scene sc;
    sc.path = d.make(sc);
    imgwrite *w = imgwrite_new_path(sc.path.c_str());
    d.between(sc);
    int status = write_image(w, small);
    if (status == IMGWRITE_OK) status = imgwrite_finish(w);
    std::string error = d.error(sc);
    if (error.empty()) {
        EXPECT_EQ(status, IMGWRITE_OK) << imgwrite_error(w);
    } else {
        EXPECT_EQ(status, IMGWRITE_ERROR);
        EXPECT_EQ(imgwrite_error_code(w), IMGWRITE_E_WRITE_ERROR);
        EXPECT_EQ(imgwrite_error(w), error);
    }
    imgwrite_free(w);
    d.check(sc, reference.bytes);
}

INSTANTIATE_TEST_SUITE_P(Api, PathKinds, testing::ValuesIn(destinations),
                         [](const auto &info) { return std::string(info.param.name); });

size_t open_files() {
    size_t n = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// A write that fails on a regular file (past the process's file size limit
// here) fails the run, and the file is given up at once: the old one as it
// was, and no temporary held or left, before the writer is freed.
TEST(Api, FailedWriteGivesUpTheFileAtOnce) {
    scratch s;
    std::string path = s / "out.img";
    put_file(path, "old");
    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small_files = was;
    small_files.rlim_cur = 100;
    size_t before = open_files();
    imgwrite *w = imgwrite_new_path(path.c_str());
    // A write past the limit fails with EFBIG once the signal it raises is
    // ignored.
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small_files), 0);
    int status = write_image(w, gray_image(30, 30));
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(status, IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_error_code(w), IMGWRITE_E_WRITE_ERROR);
    EXPECT_STREQ(imgwrite_error(w), "write error: File too large");
    EXPECT_EQ(names_in(s.dir), std::set<std::string>{"out.img"});
    EXPECT_EQ(open_files(), before) << "the failed writer holds a file";
    imgwrite_free(w);
    EXPECT_EQ(contents(path), "old");
}

// Another user, for a while: root may write into any folder.
struct as_nobody {
    bool changed = root() && setegid(65534) == 0 && seteuid(65534) == 0;
    ~as_nobody() {
        if (changed && (seteuid(0) != 0 || setegid(0) != 0)) abort();
    }
};

// A folder that cannot be written is named, at once.
TEST(Api, FolderNotWritableIsNamed) {
    scratch s;
    fs::create_directory(s.dir / "locked");
    ASSERT_EQ(chmod((s / "locked").c_str(), 0555), 0);
    std::string path = s / "locked/a.img";
    imgwrite *w;
    {
        as_nobody other;
        w = imgwrite_new_path(path.c_str());
    }
    EXPECT_EQ(imgwrite_error_code(w), IMGWRITE_E_CREATE);
    EXPECT_EQ(imgwrite_error(w),
              "cannot create '" + path + "': folder '" + s / "locked" + "': Permission denied");
    EXPECT_EQ(write_image(w, small), IMGWRITE_ERROR);
    imgwrite_free(w);
    EXPECT_TRUE(names_in(s.dir / "locked").empty());
}

// A process killed while it writes leaves nothing, where the system makes
// temporaries without a name.
TEST(Api, KilledProcessLeavesNothing) {
    scratch s;
    ombrix_system::output_file probe{};
    ASSERT_TRUE(ombrix_system::output_open(probe, (s / "probe").c_str()));
    bool unnamed = probe.unnamed;
    ombrix_system::output_discard(probe);
    if (!unnamed) GTEST_SKIP() << "temporaries have names here";

    for (bool first_image : {false, true}) {
        SCOPED_TRACE(first_image ? "after its first image" : "before its first row");
        std::string path = s / "out.img";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            imgwrite *w = imgwrite_new_path(path.c_str());
            if (first_image) write_image(w, small);
            raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(names_in(s.dir).empty()) << *names_in(s.dir).begin();
    }
}

} // namespace
