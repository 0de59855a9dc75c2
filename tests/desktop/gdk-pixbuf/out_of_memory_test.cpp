// Memory refused to the loader, as a system out of it refuses it: the host
// is told so in the loader's words, and goes on, with nothing kept.
#include "desktop/gdk-pixbuf/loaded.hpp"
#include "support/img.hpp"
#include "support/refuse_alloc.hpp"

#include <gtest/gtest.h>

namespace {

TEST(OutOfMemory, RefusedMemoryIsAnError) {
    refusals calls = find_refusals();
    if (!calls.preloaded()) GTEST_SKIP() << "runs with refuse_alloc preloaded";
    const int side = 1000;
    struct row {
        const char *name;
        std::string bytes;
        size_t refused_from; // the one allocation of this size or more
        const char *error;
    };
    const row rows[] = {
        // The rows need not be there: the pixels are asked for as soon as
        // the size is known.
        {"pixels",
         img::preamble() + img::attributes(side, side, 0) +
             img::chunk("PD", img::bytes({1, 2, 3}), long{side} * side),
         size_t(side) * side * 3, "not enough memory for a 1000 x 1000 image"},
        // The reader's record, far larger than its buffers for a few bytes.
        {"reader", img::preamble() + img::attributes(1, 1, 0) + img::pixel_data(img::bytes({7})),
         size_t{64} * 1024, "not enough memory for a reader"},
    };
    for (const row &r : rows) {
        for (size_t step : {size_t(0), size_t(1)}) {
            SCOPED_TRACE(std::string(r.name) + ", step " + std::to_string(step));
            loaded got;
            {
                refusing refuse(calls, r.refused_from);
                got = load_img(r.bytes, step, false);
                EXPECT_GT(refuse.count(), 0u);
            }
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.error, r.error);
            EXPECT_FALSE(got.has_pixbuf);
            EXPECT_EQ(got.prepared, 0);
        }
        // With the memory back, the same bytes make the image.
        EXPECT_TRUE(load_img(r.bytes, 0, false).has_pixbuf);
    }
}

} // namespace
