// Runs img_convert many times in a row on inputs held in memory, through
// one scratch folder, for the sweeps that make thousands of runs.
#pragma once

#include <string>

#include "support/run.hpp"

struct quick_runner {
    std::string dir;
    quick_runner();
    ~quick_runner();
    quick_runner(const quick_runner &) = delete;
    quick_runner &operator=(const quick_runner &) = delete;

    // img_convert with input on standard input.
    run_result run(const std::string &input);
};
