#include <gtest/gtest.h>

#include "ombrix/ombrix.hpp"

// Reports name the program as a run of pnm_to_img would.
int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    int no_args = 1;
    char name[] = "pnm_unit_tests";
    char *args[] = {name, nullptr};
    ombrix_init(no_args, args, ombrix_about{"pnm_to_img", "test", "[pnmfile]", ""});
    return RUN_ALL_TESTS();
}
