/*
 * Runs a program on input held in memory by way of three files in a scratch folder made once per
 * quick_runner. Each run writes the input file, starts the program with its standard streams on
 * those files, waits for it and reads the results back. Runs of one runner share the files, so
 * they must not overlap.
 */
#include "quick_run.hpp"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The sanitizer build checks for leaks at every exit, which costs tens of
// milliseconds a run; the sweeps look for memory errors and leave leaks to
// the replay of the regression fixtures and to valgrind.
std::vector<std::string> sweep_environment() {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    }
    const char *asan = getenv("ASAN_OPTIONS");
    // The setting goes last so that it overrides an earlier detect_leaks in the inherited options.
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
    return env;
}

} // namespace

quick_runner::quick_runner(const std::string &program_name)
    : program(program_command(program_name)) {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char name[] = "/tmp/img_convert_sweep.XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = name;
}

quick_runner::~quick_runner() {
    // rmdir removes only an empty folder, so the files go first.
    for (const char *file : {"/input", "/stdout", "/stderr"})
        unlink((dir + file).c_str());
    rmdir(dir.c_str());
}

run_result quick_runner::run(const std::string &input) {
    std::string in = dir + "/input", out = dir + "/stdout", err = dir + "/stderr";
    write_file(in, input);
    // Built on the first run and kept; the pointers in env point into these strings.
    static const std::vector<std::string> env_strings = sweep_environment();
    std::vector<char *> env;
    for (const std::string &e : env_strings)
        env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // O_TRUNC keeps the tail of a longer earlier output out of this run's.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    // Death by signal 11 gives 139, which check_reports refuses as neither 0 nor 1.
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run_result{read_file(out), read_file(err), status};
}
