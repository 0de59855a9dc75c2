// Runs the built img_convert as a user would, and captures what it did.
#pragma once

#include <string>
#include <vector>

struct run_result {
    std::string out;
    std::string err;
    int status; // the exit status, or 128 + the signal that ended it
};

// Runs img_convert with args; the argument "{file}" is replaced by the path of
// a file holding input, otherwise input arrives on standard input.
run_result run_convert(const std::vector<std::string> &args, const std::string &input);

// Runs a bash script with $IMG_CONVERT set to the binary and $INPUT to a
// file holding input; standard output and error are captured.
run_result run_script(const std::string &script, const std::string &input);

// The path of the built binary.
const char *convert_path();
