#include <gtest/gtest.h>

#include "ombrix/ombrix.hpp"

// Reports name the program as a run of img_convert would.
int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    int no_args = 1;
    char name[] = "unit_tests";
    char *args[] = {name, nullptr};
    ombrix_init(no_args, args, ombrix_about{"img_convert", "test", "[imgfile]", ""});
    return RUN_ALL_TESTS();
}
