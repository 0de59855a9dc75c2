// Scaling samples to 0..255: round(v * 255 / maxval), halves up.
#include <gtest/gtest.h>

#include <cmath>

#include "pnm_to_img/pnm_to_img.hpp"

namespace {

// Exhaustive over the small maxvals and over the largest, where products are
// largest; the exact value in long double is independent of the integer rule.
TEST(Scale, IsRoundOfTheExactQuotient) {
    std::vector<int> maxvals;
    for (int m = 1; m <= 1024; ++m)
        maxvals.push_back(m);
    for (int m : {4095, 4096, 32767, 32768, 65534, 65535})
        maxvals.push_back(m);
    static unsigned char table[65536];
    for (int m : maxvals) {
        build_scale(table, m);
        for (int v = 0; v <= m; ++v) {
            long double exact = static_cast<long double>(v) * 255 / m;
            auto want = static_cast<unsigned>(std::floor(exact + 0.5L));
            ASSERT_EQ(table[v], want) << "v " << v << ", maxval " << m;
        }
    }
}

// Halves occur only for even maxvals, and go up.
TEST(Scale, HalvesGoUp) {
    EXPECT_EQ(scale_sample(1, 2), 128);     // 127.5
    EXPECT_EQ(scale_sample(3, 10), 77);     // 76.5
    EXPECT_EQ(scale_sample(1, 510), 1);     // 0.5
    EXPECT_EQ(scale_sample(257, 514), 128); // 127.5
    EXPECT_EQ(scale_sample(65535, 65535), 255);
    EXPECT_EQ(scale_sample(0, 65535), 0);
    EXPECT_EQ(scale_sample(1, 1), 255);
}

} // namespace
