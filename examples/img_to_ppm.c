/* img to PPM with libimgread: an img file from standard input to raw PPM
 * images on standard output, one after another, as img_convert writes
 * them; warnings and the error, if any, to standard error.
 *
 *   img_to_ppm < picture.img > picture.ppm */
#include <stdio.h>
#include <stdlib.h>

#include <imgread.h>

/* The reader takes its bytes through this: here, from a FILE. */
static size_t read_file(void *user, void *buffer, size_t size) {
    size_t got = fread(buffer, 1, size, (FILE *)user);
    return got == 0 && ferror((FILE *)user) ? (size_t)-1 : got;
}

static void warn(void *user, imgread_code code, const char *text) {
    (void)user;
    (void)code;
    fprintf(stderr, "img_to_ppm: %s\n", text);
}

int main(void) {
    imgread *r = imgread_new_callback(read_file, stdin);
    if (r == NULL) return 1;
    imgread_set_warning_handler(r, warn, NULL);
    unsigned char *row = NULL;
    imgread_info info;
    int status;
    while ((status = imgread_next_image(r, &info)) == IMGREAD_OK) {
        printf("P6\n%d %d\n255\n", info.width, info.height);
        size_t size = (size_t)info.width * 3; /* red, green, blue */
        unsigned char *grown = realloc(row, size > 0 ? size : 1);
        if (grown == NULL) {
            fprintf(stderr, "img_to_ppm: out of memory\n");
            break;
        }
        row = grown;
        while ((status = imgread_read_row(r, row, size)) == IMGREAD_OK)
            fwrite(row, 1, size, stdout);
        if (status == IMGREAD_ERROR) break;
    }
    free(row);
    if (status == IMGREAD_ERROR) fprintf(stderr, "img_to_ppm: %s\n", imgread_error(r));
    imgread_free(r);
    return status == IMGREAD_END && fflush(stdout) == 0 ? 0 : 1;
}
