#include "fault.hpp"

#include <gtest/gtest.h>

#include "support/run.hpp"

void PrintTo(const fault_case &c, std::ostream *os) {
    *os << c.name;
}

std::string no_reader_script(const std::string &variable) {
    return "mkfifo \"$INPUT.go\"; "
           "{ read -r _ < \"$INPUT.go\"; \"$" +
           variable +
           "\" \"$INPUT\"; } | "
           "{ exec 0<&-; echo > \"$INPUT.go\"; }; "
           "exit ${PIPESTATUS[0]}";
}

void expect_one_report(const fault_case &c, const std::string &program) {
    // Every case is a fault of the process's own output, closed, full or
    // without a reader.
    if (target_runs_interface()) GTEST_SKIP() << interface_has_no_process_streams;
    run_result r = run_script(c.script, *c.input);
    int status = c.status;
    std::string err_start = c.err_start;
    // Windows has no SIGPIPE: the write fails, as when the signal is ignored.
    if (target_is_windows() && status == 128 + 13) {
        status = 1;
        err_start = program + ": write error: Broken pipe";
    }
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.err.rfind(err_start, 0), 0u) << r.err;
    // One line at most: the fatal report, or nothing when a signal ends the run.
    EXPECT_EQ(r.err.find('\n'), r.err.empty() ? std::string::npos : r.err.size() - 1) << r.err;
}
