// The command line beyond the library's options: what to write, where, and
// how many files at a time.
#pragma once

enum class output_format { ppm, png };

struct run_options {
    output_format format = output_format::ppm;
    const char *folder = nullptr; // -d: each operand converted into it
    int jobs = 0;                 // -j: files at a time; 0 for as many as cores
};

// Takes every option out of argv (through ombrix_init) and lowers argc to
// the program's name and its operands. A bad value is a usage error.
void take_options(int &argc, char **argv, run_options &options);

// The extension of the format's files, without its dot.
const char *format_extension(output_format format);

// Converts every operand into options.folder; the process's exit status.
int convert_into_folder(int argc, char **argv, const run_options &options);
