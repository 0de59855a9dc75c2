// What every run of pnm_to_img must look like, whatever its input: judged
// from standard output, standard error and the exit status alone.
#pragma once

#include <string>

#include "support/run.hpp"

// Checks that out is an img file as pnm_to_img writes it: eight zero bytes,
// then for each image an attributes chunk ("%04d%04d%04d"), a colormap chunk
// of 3 * cmaplen bytes where cmaplen is not 0 (and always, once one has been
// written), and a pixel data chunk of cols * rows bytes. When cut_allowed,
// the output may also be empty, or end after any whole chunk start or whole
// row of pixel data. Returns what is wrong, or "" when nothing is.
std::string check_img_stream(const std::string &out, bool cut_allowed);

// Checks a run against the rules for any input: status 0 with a whole img
// file and nothing but warnings on standard error; or status 1 with what
// check_img_stream allows cut, and standard error ending in exactly one fatal
// report after any warnings. Every line of standard error carries the
// program's prefix, so a sanitizer report or a death by signal always fails.
std::string check_pnm_outcome(const run_result &r);
