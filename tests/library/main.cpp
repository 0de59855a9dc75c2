#include <gtest/gtest.h>

#include "ombrix/ombrix.hpp"

// A row too large for memory must come back as a null pointer for the
// library to report, not end the run inside the sanitizer's allocator.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}

// Reports name the test program, as they would name any program.
int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    int no_args = 1;
    char name[] = "library_tests";
    char *args[] = {name, nullptr};
    ombrix_init(no_args, args, ombrix_about{"library_tests", "test", "", ""});
    return RUN_ALL_TESTS();
}
