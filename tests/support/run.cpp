#include "run.hpp"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string setting(const char *name, const char *built_in) {
    const char *value = getenv(name);
    return value != nullptr ? value : built_in;
}

const std::string &bin_dir() {
    static const std::string dir = setting("IMG_CONVERT_TEST_BIN_DIR", IMG_CONVERT_TEST_BIN_DIR);
    return dir;
}
const std::string &exe_suffix() {
    static const std::string suffix =
        setting("IMG_CONVERT_TEST_EXE_SUFFIX", IMG_CONVERT_TEST_EXE_SUFFIX);
    return suffix;
}
const std::string &runner() {
    static const std::string words = setting("IMG_CONVERT_TEST_RUNNER", IMG_CONVERT_TEST_RUNNER);
    return words;
}

struct temp_dir {
    std::string path;
    explicit temp_dir(const char *kind = "img_convert_test") {
        std::string name = "/tmp/" + std::string(kind) + ".XXXXXX";
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    ~temp_dir() {
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
};

std::string shell_quoted(const std::string &text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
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
    run_result result{read_file(out), read_file(err), status};
    struct stat info;
    std::string out_file = dir.path + "/out";
    if (stat(out_file.c_str(), &info) == 0) {
        result.made_out_file = true;
        result.out_file = read_file(out_file);
    }
    return result;
}

} // namespace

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

bool files_in(const std::string &folder, std::vector<std::string> &paths) {
    paths.clear();
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') paths.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    std::sort(paths.begin(), paths.end());
    return true;
}

const std::string &program_command(const std::string &name) {
    // Scripts that put the emulator in front of each program, made once.
    static temp_dir wrappers("img_convert_runner");
    static std::map<std::string, std::string> commands;
    auto found = commands.find(name);
    if (found != commands.end()) return found->second;

    std::string program = bin_dir() + "/" + name + exe_suffix();
    std::string command = program;
    if (!runner().empty()) {
        command = wrappers.path + "/" + name;
        write_file(command,
                   "#!/bin/sh\nexec " + runner() + " " + shell_quoted(program) + " \"$@\"\n");
        chmod(command.c_str(), 0700);
    }
    return commands.emplace(name, command).first->second;
}

run_result run_program(const std::string &name, const std::vector<std::string> &args,
                       const std::string &input) {
    temp_dir dir;
    write_file(dir.path + "/input", input);
    std::vector<std::string> argv = {program_command(name)};
    for (const std::string &arg : args) {
        std::string expanded = arg;
        for (auto [mark, value] :
             {std::pair<std::string, std::string>{"{file}", dir.path + "/input"},
              {"{out}", dir.path + "/out"},
              {"{dir}", dir.path}}) {
            for (size_t at; (at = expanded.find(mark)) != std::string::npos;)
                expanded.replace(at, mark.size(), value);
        }
        argv.push_back(expanded);
    }
    return spawn(argv, dir);
}

run_result run_convert(const std::vector<std::string> &args, const std::string &input) {
    return run_program("img_convert", args, input);
}

const char *convert_path() {
    return program_command("img_convert").c_str();
}

run_result run_script(const std::string &script, const std::string &input) {
    temp_dir dir;
    write_file(dir.path + "/input", input);
    std::string prelude = "IMG_CONVERT=" + shell_quoted(program_command("img_convert")) +
                          "; PNM_TO_IMG=" + shell_quoted(program_command("pnm_to_img")) +
                          "; INPUT=" + shell_quoted(dir.path + "/input") +
                          "; DIR=" + shell_quoted(dir.path) +
                          "; OUT=" + shell_quoted(dir.path + "/out") + "; ";
    return spawn({"/bin/bash", "-c", prelude + script}, dir);
}

const std::string &target_system() {
    static const std::string name = setting("IMG_CONVERT_TEST_SYSTEM", IMG_CONVERT_TEST_SYSTEM);
    return name;
}

bool target_is_windows() {
    return target_system() == "Windows";
}

bool target_is_emulated() {
    return !runner().empty();
}

bool target_runs_interface() {
    return target_system() == "Emscripten" || target_system() == "Library";
}

bool interface_takes(const std::string &name, const std::vector<std::string> &args) {
    // The library standing in for img_convert reads standard input, and
    // takes no arguments at all.
    if (target_system() == "Library") return args.empty();
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "-") continue;
        if (options_ended || arg.empty() || arg[0] != '-' || arg.find('{') != std::string::npos)
            return false;
        if (arg == "--")
            options_ended = true;
        else if (arg.rfind("-o", 0) == 0 || arg == "--output" || arg.rfind("--output=", 0) == 0)
            return false;
        else if (name == "pnm_to_img" && arg == "--colors")
            ++i; // its value, whatever it looks like
    }
    return true;
}

std::string project_version() {
    return IMG_CONVERT_TEST_VERSION;
}
