// What the writer does when memory runs out: run under a limit on the
// address space, or with refuse_alloc preloaded, which POSIX systems have.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "imgwrite.h"
#include "read_back.hpp"
#include "support/refuse_alloc.hpp"
#include "writing.hpp"

namespace {

// Without memory for an image, begin is refused, and a smaller image still
// goes. (Run under a limit on the address space.)
TEST(Memory, ImageWithoutMemoryIsRefused) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > (rlim_t{1} << 28))
        GTEST_SKIP() << "runs under a limit on the address space (imgwrite_memory_bound)";
    written out;
    ASSERT_EQ(imgwrite_begin_image(out.w, 9999, 9999, IMGWRITE_RGB, nullptr, 0), IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_error_code(out.w), IMGWRITE_E_OUT_OF_MEMORY);
    EXPECT_STREQ(imgwrite_error(out.w), "out of memory for an image of 9999 x 9999 pixels");
    write_small(out.w);
    ASSERT_EQ(imgwrite_finish(out.w), IMGWRITE_OK);
    EXPECT_EQ(read_back(out.bytes).size(), 1u);
}

// Without memory to reduce an image, at its first (the reducer's tables)
// or a later one (the work of its cuts), the image is refused, and the
// writer goes on as if it had never been given it: what follows is written
// as a writer never refused writes it. (Run with refuse_alloc preloaded.)
TEST(Refusing, MemoryToReduceIsRefused) {
    refusals calls = find_refusals();
    if (!calls.preloaded()) GTEST_SKIP() << "runs with refuse_alloc preloaded";
    const image im = gradient(30, 20);
    written expected;
    imgwrite_set_colors(expected.w, 16, 1);
    ASSERT_EQ(write_image(expected.w, im), IMGWRITE_OK);
    ASSERT_EQ(write_image(expected.w, im), IMGWRITE_OK);
    ASSERT_EQ(imgwrite_finish(expected.w), IMGWRITE_OK);

    for (bool tables_made : {false, true}) {
        written out;
        imgwrite_set_colors(out.w, 16, 1);
        if (tables_made) {
            ASSERT_EQ(write_image(out.w, im), IMGWRITE_OK);
        }
        {
            refusing refused(calls, tables_made ? size_t{1} << 15 : size_t{1} << 24);
            EXPECT_EQ(write_image(out.w, im), IMGWRITE_ERROR);
            EXPECT_GT(refused.count(), 0u);
        }
        EXPECT_EQ(imgwrite_error_code(out.w), IMGWRITE_E_OUT_OF_MEMORY);
        EXPECT_STREQ(imgwrite_error(out.w), "out of memory for an image of 30 x 20 pixels");
        if (!tables_made) {
            ASSERT_EQ(write_image(out.w, im), IMGWRITE_OK);
        }
        ASSERT_EQ(write_image(out.w, im), IMGWRITE_OK);
        ASSERT_EQ(imgwrite_finish(out.w), IMGWRITE_OK);
        EXPECT_TRUE(out.bytes == expected.bytes) << "tables made: " << tables_made;
    }
}

} // namespace
