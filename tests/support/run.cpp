/*
 * Runs a program on given bytes and gives back what it wrote and how it ended. The input goes into
 * a file in a scratch folder, the program starts with its three standard streams opened on files
 * there, and those files are read back once it ends. run_program, run_script and quick_runner::run
 * prepare the folder and the command differently, but all end in spawn. What to start comes from
 * program_command, which settles each name once and keeps the answer. The settings behind it come
 * from the environment or else from the build, and are read once, so a later change to the
 * environment has no effect.
 */
#include "run.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// A variable that is set but empty still counts, so an empty IMG_CONVERT_TEST_RUNNER turns a
// built-in emulator off.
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
// May hold several words, a command and its options: the wrapper script takes it unquoted, for the
// shell to split.
const std::string &runner() {
    static const std::string words = setting("IMG_CONVERT_TEST_RUNNER", IMG_CONVERT_TEST_RUNNER);
    return words;
}

struct temp_dir {
    std::string path;
    explicit temp_dir(const char *kind = "img_convert_test") {
        std::string name = "/tmp/" + std::string(kind) + ".XXXXXX";
        // mkdtemp overwrites the X's in name itself, so path can be taken only afterwards.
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

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string shell_quoted(const std::string &text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts argv[0] with the files "input", "stdout" and "stderr" of dir as its
// standard streams, and waits for it.
run_result spawn(const std::vector<std::string> &argv, const std::string &dir, char *const *env) {
    // These pointers borrow argv's strings, and the list must end in a null pointer.
    std::vector<char *> pointers;
    for (const std::string &arg : argv)
        pointers.push_back(const_cast<char *>(arg.c_str()));
    pointers.push_back(nullptr);

    std::string in = dir + "/input", out = dir + "/stdout", err = dir + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files, unlike pipes, cannot fill up and block the program while we only wait for it. The
    // input file must already exist, and O_TRUNC clears what an earlier run in the same folder
    // left.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    // Returns the error number itself, and does not search PATH, so argv[0] has to be a path.
    int failed = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);

    int wstatus = 0;
    // A signal can interrupt the wait while the program still runs, so it is tried again.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    // An exit with 3 gives 3; an end by signal 11 gives 128 + 11 = 139.
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run_result{read_file(out), read_file(err), status};
}

// A run of its own folder, with the file "out" it may have made.
run_result spawn_in(const std::vector<std::string> &argv, const temp_dir &dir) {
    run_result result = spawn(argv, dir.path, environ);
    struct stat info;
    std::string out_file = dir.path + "/out";
    // The flag tells an empty file from none, since out_file is empty for both.
    if (stat(out_file.c_str(), &info) == 0) {
        result.made_out_file = true;
        result.out_file = read_file(out_file);
    }
    return result;
}

// The sanitizer build checks for leaks at every exit, which costs tens of
// milliseconds a run; the sweeps look for memory errors and leave leaks to
// the replay of the regression fixtures and to valgrind.
std::vector<std::string> sweep_environment() {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        // The old entry is left out so that the list holds ASAN_OPTIONS once, with the caller's
        // options kept and detect_leaks=0 last, where it overrides an earlier setting: "a=1"
        // becomes "a=1:detect_leaks=0".
        if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    }
    const char *asan = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
    return env;
}

} // namespace

// Replaces what the file held; the stream closes on return, so a program started next sees all the
// bytes.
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
        // This also drops the entries "." and "..", but subfolders are listed like files.
        if (entry->d_name[0] != '.') paths.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    // readdir promises no order.
    std::sort(paths.begin(), paths.end());
    return true;
}

const std::string &program_command(const std::string &name) {
    // Scripts that put the emulator in front of each program, made once.
    static temp_dir wrappers("img_convert_runner");
    // Entries are never erased, and a map's elements stay in place as it grows, so the references
    // returned stay valid.
    static std::map<std::string, std::string> commands;
    auto found = commands.find(name);
    if (found != commands.end()) return found->second;

    std::string program = bin_dir() + "/" + name + exe_suffix();
    std::string command = program;
    if (!runner().empty()) {
        command = wrappers.path + "/" + name;
        // With exec the emulator takes the shell's place, so its exit status or signal reaches
        // spawn directly; "$@" passes the arguments on unsplit. The script needs the chmod before
        // it can be started.
        write_file(command,
                   "#!/bin/sh\nexec " + runner() + " " + shell_quoted(program) + " \"$@\"\n");
        chmod(command.c_str(), 0700);
    }
    return commands.emplace(name, command).first->second;
}

run_result run_program(const std::string &name, const std::vector<std::string> &args,
                       const std::string &input) {
    temp_dir dir;
    // This file is standard input too, even when an argument names it by "{file}".
    write_file(dir.path + "/input", input);
    std::vector<std::string> argv = {program_command(name)};
    for (const std::string &arg : args) {
        std::string expanded = arg;
        for (auto [mark, value] :
             {std::pair<std::string, std::string>{"{file}", dir.path + "/input"},
              {"{out}", dir.path + "/out"},
              {"{dir}", dir.path}}) {
            // Replaces every occurrence, also inside a longer argument: "--output={out}" gets the
            // path after the equals sign. The search restarts at the front, which ends because the
            // paths hold no mark.
            for (size_t at; (at = expanded.find(mark)) != std::string::npos;)
                expanded.replace(at, mark.size(), value);
        }
        argv.push_back(expanded);
    }
    return spawn_in(argv, dir);
}

quick_runner::quick_runner(const std::string &program_name)
    : program(program_command(program_name)) {
    char name[] = "/tmp/img_convert_sweep.XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = name;
}

quick_runner::~quick_runner() {
    // rmdir removes only an empty folder, so any further file these runs make must be listed here.
    for (const char *file : {"/input", "/stdout", "/stderr"})
        unlink((dir + file).c_str());
    rmdir(dir.c_str());
}

run_result quick_runner::run(const std::string &input) {
    write_file(dir + "/input", input);
    // Made on the first run and shared by every quick_runner. env points into these strings, so
    // they must come first and stay unchanged.
    static const std::vector<std::string> env_strings = sweep_environment();
    static const std::vector<char *> env = [] {
        std::vector<char *> pointers;
        for (const std::string &e : env_strings)
            pointers.push_back(const_cast<char *>(e.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }();
    return spawn({program}, dir, env.data());
}

run_result run_convert(const std::vector<std::string> &args, const std::string &input) {
    return run_program("img_convert", args, input);
}

const char *convert_path() {
    // The pointer stays valid because program_command keeps its strings for the whole test
    // program.
    return program_command("img_convert").c_str();
}

run_result run_script(const std::string &script, const std::string &input) {
    temp_dir dir;
    write_file(dir.path + "/input", input);
    // These are shell variables, not exported: the script can use them, but programs it starts do
    // not find them in their environment. Each value is quoted, as the shell parses this text.
    std::string prelude = "IMG_CONVERT=" + shell_quoted(program_command("img_convert")) +
                          "; PNM_TO_IMG=" + shell_quoted(program_command("pnm_to_img")) +
                          "; INPUT=" + shell_quoted(dir.path + "/input") +
                          "; DIR=" + shell_quoted(dir.path) +
                          "; OUT=" + shell_quoted(dir.path + "/out") + "; ";
    return spawn_in({"/bin/bash", "-c", prelude + script}, dir);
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
        // After "--" even "-q" is an operand and refused, while "-" was accepted above in any
        // position.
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

// The name alone is the key: a second call with the same name returns the first answer, even with
// another script.
const probe_result &probe_once(const std::string &name, const std::string &script) {
    static std::map<std::string, probe_result> seen;
    auto it = seen.find(name);
    if (it == seen.end()) {
        run_result r = run_script(script, "");
        it = seen.emplace(name, probe_result{r.status == 0, r.out.substr(0, r.out.find('\n'))})
                 .first;
    }
    return it->second;
}
