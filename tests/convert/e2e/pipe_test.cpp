// The pipe either program writes into is widened to 1 MiB, so that the two
// ends take turns less often. Only a system that can tell a pipe's size can
// check it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/img.hpp"
#include "support/run.hpp"

extern char **environ;

namespace {

struct pipe_case {
    const char *name;
    const char *program;
    std::string input;
};

void PrintTo(const pipe_case &c, std::ostream *os) {
    *os << c.name;
}

class WidenedPipe : public testing::TestWithParam<pipe_case> {};

TEST_P(WidenedPipe, HoldsOneMebibyte) {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
    constexpr int widened = 1 << 20;
    if (target_is_windows()) GTEST_SKIP() << "Windows has no way to widen a pipe";
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_process_streams;
    const pipe_case &c = GetParam();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Where this process may not widen a pipe itself, neither may the program.
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    bool can_widen = fcntl(probe[1], F_SETPIPE_SZ, widened) >= widened;
    close(probe[0]);
    close(probe[1]);
    if (!can_widen) {
        close(ends[0]);
        close(ends[1]);
        GTEST_SKIP() << "this system does not let a process widen a pipe to 1 MiB";
    }
    ASSERT_LT(fcntl(ends[0], F_GETPIPE_SZ), widened) << "a new pipe is already that wide";

    // A file of each case's own: the cases may run at the same time.
    std::string input_path =
        testing::TempDir() + "widened_pipe_" + c.name + "_" + std::to_string(getpid());
    write_file(input_path, c.input);
    std::string command = program_command(c.program);
    char *argv[] = {command.data(), input_path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    pid_t pid;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    ASSERT_EQ(failed, 0);
    // The output is small: it fits the pipe before the program ends.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(fcntl(ends[0], F_GETPIPE_SZ), widened);
    close(ends[0]);
    unlink(input_path.c_str());
#else
    GTEST_SKIP() << "this system cannot tell the size of a pipe";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WidenedPipe,
    testing::Values(pipe_case{"ImgConvert", "img_convert",
                              img::preamble() + img::attributes(2, 1, 0) + img::pixel_data("ab")},
                    pipe_case{"PnmToImg", "pnm_to_img", "P5 2 1 255\nab"}),
    [](const testing::TestParamInfo<pipe_case> &info) { return std::string(info.param.name); });

} // namespace
