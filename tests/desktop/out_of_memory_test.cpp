// Memory refused to the loader, as a system out of it refuses it: the host
// is told so in the loader's words, and goes on, with nothing kept.
#include "desktop/loaded.hpp"
#include "support/img.hpp"
#include "support/refuse_alloc.hpp"

#include <gtest/gtest.h>

namespace {

// The pixels of an image the header announces, refused: the rows need not
// be there, the pixels are asked for as soon as the size is known. Fed
// whole and a byte at a time, the pixels are the only allocation of their
// size.
TEST(OutOfMemory, PixelsRefusedAreAnError) {
    refusals calls = find_refusals();
    if (!calls.preloaded()) GTEST_SKIP() << "runs with refuse_alloc preloaded";
    const int side = 1000;
    std::string bytes = img::preamble() + img::attributes(side, side, 0) +
                        img::chunk("PD", img::bytes({1, 2, 3}), long{side} * side);
    for (size_t step : {size_t(0), size_t(1)}) {
        SCOPED_TRACE("step " + std::to_string(step));
        loaded got;
        {
            refusing refuse(calls, size_t(side) * side * 3);
            got = load_img(bytes, step, false);
            EXPECT_GT(refuse.count(), 0u);
        }
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, "not enough memory for a 1000 x 1000 image");
        EXPECT_FALSE(got.has_pixbuf);
        EXPECT_EQ(got.prepared, 0);
    }
    // With the memory back, the same bytes make the image, to its cut.
    loaded after = load_img(bytes, 0, false);
    EXPECT_TRUE(after.has_pixbuf);
    EXPECT_EQ(after.width, side);
}

} // namespace
