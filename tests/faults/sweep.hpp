// Sweeps an input: every prefix of it, or one byte change at every offset,
// each run judged on its own. Shared by the sweeps of both programs.
#pragma once

#include <functional>
#include <string>

#include "support/run.hpp"

namespace sweep {

// A change: cut the input at each offset, flip each byte's low bit, or put
// the given byte at each offset in turn.
inline constexpr int cut = -1;
inline constexpr int flip = 256;

// The word a test name gives the change.
std::string change_name(int change);

// What a run of a changed input gets wrong, or "".
using judge = std::function<std::string(const run_result &run, int change)>;

// Runs every changed input and judges each run; the first ten failures are
// reported with their input, and the test fails when there is any.
void run_all(quick_runner &runner, const std::string &input, int change, const judge &judged);

} // namespace sweep
