// Runs whose output cannot be written, for either program: each must end
// with one report and status 1, or by SIGPIPE as a pipeline expects.
#pragma once

#include <ostream>
#include <string>

struct fault_case {
    const char *name;
    std::string script; // run by run_script
    const std::string *input;
    int status;
    std::string err_start; // what standard error must start with
};

void PrintTo(const fault_case &c, std::ostream *os);

// A script in which the reader of the pipe has closed its end before the
// program ($IMG_CONVERT or $PNM_TO_IMG, named by variable) starts: fifo "go"
// is written only after that.
std::string no_reader_script(const std::string &variable);

// Runs the case and checks how it ended; program is the name that starts
// each report. Skips it where the programs run through img.js; call it last.
void expect_one_report(const fault_case &c, const std::string &program);
