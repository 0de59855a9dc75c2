// What every run of img_convert must look like, whatever its input: judged
// from standard output, standard error and the exit status alone.
#pragma once

#include <string>

#include "support/run.hpp"

// Checks a run's status and standard error: status 0 or 1; every line of
// standard error a report with the program's prefix (so a sanitizer report or
// a death by signal always fails); warnings, which is_warning tells, before
// the end; and with status 1 exactly one fatal report, the last line.
// Returns what is wrong, or "".
std::string check_reports(const run_result &r, const std::string &prefix,
                          bool (*is_warning)(const std::string &text));

// Checks that out is a stream of whole raw PPM images (each "P6\n<c> <r>\n255\n"
// then 3 * c * r bytes). When cut_allowed, one last image may stop after its
// header or after any whole row. Returns what is wrong, or "" when nothing is.
std::string check_ppm_stream(const std::string &out, bool cut_allowed);

// Checks a run against the rules for any input: status 0 with at least one
// whole image and nothing but warnings on standard error; or status 1 with
// whole images, then at most a header and whole rows, and standard error
// ending in exactly one fatal report after any warnings. Every line of
// standard error carries the program's prefix, so a sanitizer report or a
// death by signal always fails. Returns what is wrong, or "".
std::string check_outcome(const run_result &r);
