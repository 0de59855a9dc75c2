/*
 * Passes the command line to img_convert_main, whose return value becomes the exit status.
 */
#include "img_convert.hpp"

int main(int argc, char **argv) {
    return img_convert_main(argc, argv);
}
