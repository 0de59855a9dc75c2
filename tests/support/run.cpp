#include "run.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct temp_dir {
    std::string path;
    temp_dir() {
        char name[] = "/tmp/img_convert_test.XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    ~temp_dir() {
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) {
        }
    }
};

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

run_result spawn(const std::vector<std::string> &argv, const temp_dir &dir) {
    std::vector<char *> pointers;
    for (const std::string &arg : argv)
        pointers.push_back(const_cast<char *>(arg.c_str()));
    pointers.push_back(nullptr);

    std::string in = dir.path + "/input", out = dir.path + "/stdout", err = dir.path + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int failed = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run_result{read_file(out), read_file(err), status};
}

} // namespace

const char *convert_path() {
    return IMG_CONVERT_PATH;
}

run_result run_convert(const std::vector<std::string> &args, const std::string &input) {
    temp_dir dir;
    write_file(dir.path + "/input", input);
    std::vector<std::string> argv = {convert_path()};
    for (const std::string &arg : args)
        argv.push_back(arg == "{file}" ? dir.path + "/input" : arg);
    return spawn(argv, dir);
}

run_result run_script(const std::string &script, const std::string &input) {
    temp_dir dir;
    write_file(dir.path + "/input", input);
    std::string prelude =
        "IMG_CONVERT='" + std::string(convert_path()) + "'; INPUT='" + dir.path + "/input'; ";
    return spawn({"/bin/bash", "-c", prelude + script}, dir);
}
