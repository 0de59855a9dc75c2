/*
 * Hands the process's arguments to pnm_to_img_main, whose result becomes the exit status.
 */
#include "pnm_to_img.hpp"

int main(int argc, char **argv) {
    return pnm_to_img_main(argc, argv);
}
