/* img_convert made of the library, as the tests run it: standard input in,
 * PPM images on standard output, "img_convert: " reports on standard error,
 * status 1 on an error. The programs' own tables then hold for the library
 * when this stands in for img_convert.
 *
 *   imgread_convert memory|callback|push PROGRAM    (PROGRAM is not run)
 *
 * memory reads the whole input first; callback hands it over a few bytes a
 * call; push pushes it one byte at a time. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imgread.h"

static void warn(void *user, const char *text) {
    (void)user;
    fprintf(stderr, "img_convert: %s\n", text);
}

/* Fewer bytes than asked, in a cycle of 1 to 7, so that reads end
 * anywhere. */
static size_t read_some(void *user, void *buffer, size_t size) {
    size_t *turn = user;
    size_t want = 1 + (*turn)++ % 7;
    if (want > size) want = size;
    size_t got = fread(buffer, 1, want, stdin);
    if (got == 0 && ferror(stdin)) return (size_t)-1;
    return got;
}

static unsigned char *read_all(size_t *size) {
    size_t capacity = 1 << 16;
    unsigned char *all = malloc(capacity);
    *size = 0;
    size_t got;
    while (all != NULL && (got = fread(all + *size, 1, capacity - *size, stdin)) > 0) {
        *size += got;
        if (*size == capacity) {
            capacity *= 2;
            unsigned char *grown = realloc(all, capacity);
            if (grown == NULL) free(all);
            all = grown;
        }
    }
    return all;
}

static int fail(imgread *r, const char *text) {
    fprintf(stderr, "img_convert: %s\n", text);
    imgread_free(r);
    return 1;
}

int main(int argc, char **argv) {
    if (argc > 3) {
        fprintf(stderr, "imgread_convert: runs img_convert with no arguments\n");
        return 125;
    }
    if (argc < 2) return 2;
    const char *mode = argv[1];
    unsigned char *all = NULL;
    size_t size = 0, pushed = 0, turn = 0;
    imgread *r;
    if (strcmp(mode, "memory") == 0 || strcmp(mode, "push") == 0) {
        all = read_all(&size);
        if (all == NULL) return 2;
        r = strcmp(mode, "memory") == 0 ? imgread_new_memory(all, size) : imgread_new_push();
    } else {
        r = imgread_new_callback(read_some, &turn);
    }
    if (r == NULL) return 2;
    imgread_set_warning_handler(r, warn, NULL);

    unsigned char *rgb = NULL;
    int status = 0;
    for (;;) {
        imgread_info info;
        int got = imgread_next_image(r, &info);
        if (got == IMGREAD_NEED_MORE) {
            if (pushed < size) {
                imgread_push(r, all + pushed++, 1);
            } else {
                imgread_push_end(r);
            }
            continue;
        }
        if (got == IMGREAD_END) break;
        if (got == IMGREAD_ERROR) {
            status = fail(r, imgread_error(r));
            r = NULL;
            break;
        }
        printf("P6\n%d %d\n255\n", info.width, info.height);
        free(rgb);
        rgb = malloc((size_t)info.width * 3 + 1);
        if (rgb == NULL) return 2;
        for (;;) {
            got = imgread_read_row(r, rgb);
            if (got == IMGREAD_NEED_MORE) {
                if (pushed < size) {
                    imgread_push(r, all + pushed++, 1);
                } else {
                    imgread_push_end(r);
                }
                continue;
            }
            if (got != IMGREAD_OK) break;
            fwrite(rgb, 3, (size_t)info.width, stdout);
        }
        if (got == IMGREAD_ERROR) {
            status = fail(r, imgread_error(r));
            r = NULL;
            break;
        }
    }
    imgread_free(r);
    free(rgb);
    free(all);
    if (fflush(stdout) != 0) return 1;
    return status;
}
