#include <gtest/gtest.h>

#include "ombrix/ombrix.hpp"

#ifdef IMG_TEST_ALLOCATOR_MAY_RETURN_NULL
// A row too large for memory must come back as a null pointer for the
// library to report, not end the run inside the sanitizer's allocator.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

// Reports name the program the test stands for (IMG_TEST_PROGRAM: img_convert,
// pnm_to_img, or the test program itself), with its operand in the usage.
int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    int no_args = 1;
    char name[] = IMG_TEST_NAME;
    char *args[] = {name, nullptr};
    ombrix_init(no_args, args, ombrix_about{IMG_TEST_PROGRAM, "test", IMG_TEST_OPERAND, ""});
    return RUN_ALL_TESTS();
}
