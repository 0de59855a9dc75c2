// Every input that ever made img_convert crash, hang or misbehave (most found
// by fuzz/run.sh), replayed from a file and from standard input.
#include <gtest/gtest.h>

#include "outcome.hpp"
#include "support/run.hpp"

namespace {

TEST(Regressions, EveryFixtureEndsCleanly) {
    std::vector<std::string> paths;
    ASSERT_TRUE(files_in(REGRESSIONS_DIR, paths)) << "cannot read " << REGRESSIONS_DIR;
    for (const std::string &path : paths) {
        std::string input = read_file(path);
        for (bool named : {true, false}) {
            if (named && target_runs_interface()) continue; // img.js takes no file name
            SCOPED_TRACE(path + (named ? " as a file" : " on standard input"));
            run_result r = run_convert(
                named ? std::vector<std::string>{"{file}"} : std::vector<std::string>{}, input);
            EXPECT_EQ(check_outcome(r), "") << "status " << r.status << ", stderr:\n" << r.err;
        }
    }
}

} // namespace
