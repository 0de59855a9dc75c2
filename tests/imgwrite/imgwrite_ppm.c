/* A C program of the library's, as a user of the installed package writes
 * one: raw PPM images (P6, maxval 255, one after another, without comments)
 * from standard input to the img file PATH, reduced to N colours when asked,
 * as `pnm_to_img [--colors N [--dither]] > PATH` would write them.
 *
 *   imgwrite_ppm PATH [N [dither]] < images.ppm */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imgwrite.h"

static int fail(imgwrite *w) {
    fprintf(stderr, "imgwrite_ppm: %s\n", imgwrite_error(w));
    imgwrite_free(w);
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: imgwrite_ppm PATH [N [dither]] < images.ppm\n");
        return 2;
    }
    imgwrite *w = imgwrite_new_path(argv[1]);
    if (w == NULL) return 1;
    int colors = argc > 2 ? atoi(argv[2]) : 0;
    int dither = argc > 3 && strcmp(argv[3], "dither") == 0;
    if (imgwrite_set_colors(w, colors, dither) != IMGWRITE_OK) return fail(w);
    int width, height, maxval;
    while (scanf(" P6 %d %d %d", &width, &height, &maxval) == 3 && getchar() != EOF) {
        size_t size = (size_t)width * 3;
        unsigned char *row = malloc(size > 0 ? size : 1);
        if (row == NULL || maxval != 255) {
            fprintf(stderr, "imgwrite_ppm: only maxval 255, and rows that fit in memory\n");
            return 1;
        }
        if (imgwrite_begin_image(w, width, height, IMGWRITE_RGB, NULL, 0) != IMGWRITE_OK) {
            free(row);
            return fail(w);
        }
        for (int r = 0; r < height; ++r) {
            if (fread(row, 1, size, stdin) != size) {
                fprintf(stderr, "imgwrite_ppm: the input ends inside an image\n");
                free(row);
                imgwrite_free(w);
                return 1;
            }
            if (imgwrite_write_row(w, row, size) != IMGWRITE_OK) {
                free(row);
                return fail(w);
            }
        }
        free(row);
    }
    if (imgwrite_finish(w) != IMGWRITE_OK) return fail(w);
    imgwrite_free(w);
    return 0;
}
