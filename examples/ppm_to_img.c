/* PPM to img with libimgwrite: raw PPM images (P6, maxval 255, as
 * img_convert writes them) from standard input to the img file PATH, one
 * image each, a picture of more than 256 colours reduced to 256, as
 * `pnm_to_img --colors 256` writes it. PATH appears only once it is whole.
 *
 *   ppm_to_img PATH < pictures.ppm */
#include <stdio.h>
#include <stdlib.h>

#include <imgwrite.h>

static int fail(imgwrite *w, unsigned char *row) {
    fprintf(stderr, "ppm_to_img: %s\n", imgwrite_error(w));
    free(row);
    imgwrite_free(w); /* removes the unfinished file */
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ppm_to_img PATH < pictures.ppm\n");
        return 2;
    }
    imgwrite *w = imgwrite_new_path(argv[1]);
    if (w == NULL) return 1;
    if (imgwrite_set_colors(w, 256, 0) != IMGWRITE_OK) return fail(w, NULL);
    unsigned char *row = NULL;
    int width, height, maxval;
    while (scanf(" P6 %d %d %d", &width, &height, &maxval) == 3 && getchar() != EOF) {
        if (maxval != 255) {
            fprintf(stderr, "ppm_to_img: maxval %d: only 255 is read here\n", maxval);
            free(row);
            imgwrite_free(w);
            return 1;
        }
        /* The writer checks the size: 1 to 9999 pixels a side. */
        if (imgwrite_begin_image(w, width, height, IMGWRITE_RGB, NULL, 0) != IMGWRITE_OK)
            return fail(w, row);
        size_t size = (size_t)width * 3;
        unsigned char *grown = realloc(row, size);
        if (grown == NULL) return fail(w, row);
        row = grown;
        for (int y = 0; y < height; ++y) {
            if (fread(row, 1, size, stdin) != size) {
                fprintf(stderr, "ppm_to_img: the input ends inside an image\n");
                free(row);
                imgwrite_free(w);
                return 1;
            }
            if (imgwrite_write_row(w, row, size) != IMGWRITE_OK) return fail(w, row);
        }
    }
    if (imgwrite_finish(w) != IMGWRITE_OK) return fail(w, row);
    free(row);
    imgwrite_free(w);
    return 0;
}
