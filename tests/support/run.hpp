// Runs the built programs as a user would, and captures what they did.
//
// The programs are those built beside the tests, or, for a build for another
// system, that build's programs started through its emulator (wine,
// qemu-user): the build says where they are and what runs them, and the
// environment may override it (IMG_CONVERT_TEST_BIN_DIR, _EXE_SUFFIX,
// _RUNNER, _SYSTEM).
#pragma once

#include <string>
#include <vector>

struct run_result {
    std::string out;
    std::string err;
    int status; // the exit status, or 128 + the signal that ended it
    // The file "{out}" of the run's scratch folder, when the run made one.
    bool made_out_file = false;
    std::string out_file = {};
};

// What starts the named program ("img_convert"): its path, or the path of a
// script that runs it through the emulator. Either can stand first in an argv.
const std::string &program_command(const std::string &name);

// Runs a program with args; "{file}" in an argument is replaced by the path
// of a file holding input, otherwise input arrives on standard input.
// Arguments may also name "{out}", a file in the run's scratch folder that
// the result reports, and "{dir}", the folder itself.
run_result run_program(const std::string &name, const std::vector<std::string> &args,
                       const std::string &input);

// Runs one program many times in a row, with input on standard input and no
// arguments, through one scratch folder: lighter than run_program, which
// makes a folder a run, for the sweeps that make thousands of runs. Its runs
// skip the sanitizers' leak check at exit, which costs more than the run.
struct quick_runner {
    std::string dir;
    std::string program;
    explicit quick_runner(const std::string &program_name = "img_convert");
    ~quick_runner();
    quick_runner(const quick_runner &) = delete;
    quick_runner &operator=(const quick_runner &) = delete;

    // The program with input on standard input.
    run_result run(const std::string &input);
};

// run_program for img_convert.
run_result run_convert(const std::vector<std::string> &args, const std::string &input);

// Runs a bash script with $IMG_CONVERT and $PNM_TO_IMG set to what starts
// img_convert and pnm_to_img, $INPUT
// to a file holding input, $DIR to the run's scratch folder and $OUT to the
// file "{out}" of run_program; standard output and error are captured.
run_result run_script(const std::string &script, const std::string &input);

// An independent program a test checks output with, as its probe script
// finds it: the script prints the program on its first line and exits 0, or
// says why there is none and fails. Each name's probe runs once a test
// program.
struct probe_result {
    bool found;
    std::string text; // the program, or why there is none
};
const probe_result &probe_once(const std::string &name, const std::string &script);

// What starts img_convert.
const char *convert_path();

// The system the programs are built for, as CMake names it ("Linux",
// "Windows").
const std::string &target_system();
bool target_is_windows();

// Whether the programs run through an emulator.
bool target_is_emulated();

// Whether the programs run through img.js, the WebAssembly build's interface
// (the system "Emscripten"), or through the reading library standing in for
// img_convert (the system "Library"): a run there has standard input,
// standard output, standard error and a status (and, through img.js,
// arguments), and no files or process streams of its own that could be
// closed or full.
bool target_runs_interface();

// Whether img.js runs the named program with args: it refuses an operand
// (but "-", standard input) and -o in any form, and "{file}", "{out}" and
// "{dir}" name files. The library takes no arguments at all.
bool interface_takes(const std::string &name, const std::vector<std::string> &args);

// Why a run is skipped there.
inline constexpr const char *interface_has_no_files =
    "img.js refuses an operand or -o (a run there has no files), and the library any argument";
inline constexpr const char *interface_has_no_process_streams =
    "img.js gives a run no process streams that could fail";

// Makes a file hold bytes, and nothing else.
void write_file(const std::string &path, const std::string &bytes);

// The bytes of a file; none when it cannot be read.
std::string read_file(const std::string &path);

// The paths of the files in a folder but hidden ones, in order; false when
// the folder cannot be read.
bool files_in(const std::string &folder, std::vector<std::string> &paths);

// The project's version, which --version shows.
std::string project_version();
