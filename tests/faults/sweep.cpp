/*
 * Makes the changed inputs of a sweep one at a time, runs each through the caller's quick_runner
 * and hands the result to the caller's judge. Failures are gathered over the whole sweep rather
 * than ending it at the first.
 */
#include "sweep.hpp"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The input's bytes, printable.
std::string show(const std::string &input) {
    std::string text;
    char hex[8];
    for (unsigned char c : input) {
        // The backslash is escaped as well, as \5c, so the text can be read back without doubt.
        snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f && c != '\\' ? "%c" : "\\%02x", c);
        text += hex;
    }
    return text;
}

} // namespace

std::string sweep::change_name(int change) {
    return change == cut    ? "Prefixes"
           : change == flip ? "BitFlip"
           : change == 0x00 ? "Zero"
           : change == 0xff ? "Ff"
           : change == '-'  ? "Minus"
           : change == ' '  ? "Space"
           : change == '#'  ? "Hash"
           : change == '\n' ? "Newline"
                            : std::string("Char") + static_cast<char>(change);
}

void sweep::run_all(quick_runner &runner, const std::string &input, int change,
                    const judge &judged) {
    int runs = 0, failures = 0;
    for (size_t at = 0; at < input.size(); ++at) {
        std::string changed;
        if (change == cut) {
            // Lengths run from 0 to one less than the whole; the uncut input is not run.
            changed = input.substr(0, at);
        } else {
            unsigned char old = static_cast<unsigned char>(input[at]);
            unsigned char now = change == flip ? old ^ 0x01 : static_cast<unsigned char>(change);
            // Putting a byte where it already stands changes nothing, so that offset is neither
            // run nor counted.
            if (now == old) continue;
            changed = input;
            changed[at] = static_cast<char>(now);
        }
        run_result r = runner.run(changed);
        ++runs;
        std::string wrong = judged(r, change);
        // failures goes up for every wrong run, though only ten are printed.
        if (!wrong.empty() && ++failures <= 10) {
            ADD_FAILURE() << wrong << "\n  input: " << show(changed) << "\n  status " << r.status
                          << ", stderr:\n"
                          << r.err;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << runs << " runs";
    testing::Test::RecordProperty("runs", runs);
}
