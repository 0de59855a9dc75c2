// Runs a program (img_convert unless named) many times in a row on inputs
// held in memory, through one scratch folder, for the sweeps that make
// thousands of runs.
#pragma once

#include <string>

#include "support/run.hpp"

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
