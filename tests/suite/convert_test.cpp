// img_convert over the whole conformance suite: for each NAME.img on
// standard input, standard output must be NAME.ppm, and standard error then
// "exit N" must be NAME.log. This is also what holds the recorded files to
// the program. It runs wherever the programs run: under an emulator for the
// cross targets (byte order, binary streams), and through img.js in Node.
#include <gtest/gtest.h>

#include "suite/expected.hpp"
#include "support/run.hpp"

namespace {

class Suite : public testing::TestWithParam<suite_case> {};

TEST_P(Suite, Convert) {
    const suite_case &c = GetParam();
    run_result r = run_convert({}, c.img);
    EXPECT_EQ(r.err + "exit " + std::to_string(r.status) + "\n", c.log);
    EXPECT_TRUE(r.out == c.ppm) << "standard output of " << r.out.size() << " bytes, expected "
                                << c.ppm.size() << ": "
                                << image_difference(ppm_images(r.out), c.images);
}

INSTANTIATE_TEST_SUITE_P(suite, Suite, testing::ValuesIn(suite_cases()),
                         [](const auto &info) { return suite_test_name(info.param); });

} // namespace
