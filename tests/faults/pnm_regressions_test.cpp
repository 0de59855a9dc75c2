// Every input that ever made pnm_to_img crash, hang or misbehave (most found
// by fuzz/run.sh), replayed from a file and from standard input, and reducing
// its colours as the fuzzing of reduction runs it; and the seeds of its
// fuzzing, which must convert whole.
#include <gtest/gtest.h>

#include "pnm_outcome.hpp"
#include "support/run.hpp"

namespace {

TEST(PnmRegressions, EveryFixtureEndsCleanly) {
    std::vector<std::string> paths;
    ASSERT_TRUE(files_in(PNM_REGRESSIONS_DIR, paths)) << "cannot read " << PNM_REGRESSIONS_DIR;
    for (const std::string &path : paths) {
        std::string input = read_file(path);
        for (bool named : {true, false}) {
            if (named && target_runs_interface()) continue; // img.js takes no file name
            SCOPED_TRACE(path + (named ? " as a file" : " on standard input"));
            run_result r = run_program(
                "pnm_to_img",
                named ? std::vector<std::string>{"{file}"} : std::vector<std::string>{}, input);
            EXPECT_EQ(check_pnm_outcome(r), "") << "status " << r.status << ", stderr:\n" << r.err;
        }
        SCOPED_TRACE(path + " reduced to 5 colours, dithered");
        run_result r = run_program("pnm_to_img", {"--colors", "5", "--dither"}, input);
        EXPECT_EQ(check_pnm_outcome(r), "") << "status " << r.status << ", stderr:\n" << r.err;
    }
}

TEST(PnmRegressions, EverySeedConverts) {
    std::vector<std::string> seeds;
    ASSERT_TRUE(files_in(PNM_SEEDS_DIR, seeds)) << "cannot read " << PNM_SEEDS_DIR;
    EXPECT_FALSE(seeds.empty());
    for (const std::string &path : seeds) {
        SCOPED_TRACE(path);
        // Through img.js, which takes no file name, from standard input.
        run_result r = run_program("pnm_to_img",
                                   target_runs_interface() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"{file}"},
                                   read_file(path));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(check_pnm_outcome(r), "");
    }
}

} // namespace
