// pnm_to_img over the writing half of the suite: each picture (or stream of
// pictures) on standard input, with the case's options, must give the
// recorded img file byte for byte and nothing on standard error. This holds
// the recorded files to the program wherever it runs: under an emulator for
// the cross targets, and through img.js in Node.
#include <gtest/gtest.h>

#include "suite/write_cases.hpp"
#include "support/run.hpp"

namespace {

class Write : public testing::TestWithParam<write_case> {};

TEST_P(Write, PnmToImg) {
    const write_case &c = GetParam();
    const std::vector<std::string> &given = c.given.at("pnm_to_img");
    ASSERT_EQ(given.size(), 1u);
    run_result r = run_program("pnm_to_img", c.options, write_file_bytes(given[0]));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == c.img) << img_difference(r.out, c.img);
}

INSTANTIATE_TEST_SUITE_P(write, Write, testing::ValuesIn(write_cases_for("pnm_to_img")),
                         [](const auto &info) { return info.param.name; });

} // namespace
