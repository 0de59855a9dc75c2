/* img_convert made of the library, as the tests run it: standard input in,
 * PPM images on standard output, "img_convert: " reports on standard error,
 * status 1 on an error. The programs' own tables then hold for the library
 * when this stands in for img_convert.
 *
 *   imgread_convert memory|callback|push|indexed|all PROGRAM    (PROGRAM is not run)
 *
 * memory reads the whole input first; callback hands it over a few bytes a
 * call; push pushes it one byte at a time. indexed pushes it as push does,
 * and reads each row as the file's bytes, which it maps through the
 * colormap itself. all reads it the four ways and gives what they gave, when
 * they agree (status 3 when they do not). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imgread.h"

/* Where a run writes its images and reports. */
static FILE *images;
static FILE *reports;

static void warn(void *user, imgread_code code, const char *text) {
    (void)user;
    (void)code;
    fprintf(reports, "img_convert: %s\n", text);
}

struct source {
    const unsigned char *bytes;
    size_t size;
    size_t at;
    size_t turn;
};

/* Fewer bytes than asked, in a cycle of 1 to 7, so that reads end
 * anywhere. */
static size_t read_some(void *user, void *buffer, size_t size) {
    struct source *s = user;
    size_t want = 1 + s->turn++ % 7;
    if (want > size) want = size;
    if (want > s->size - s->at) want = s->size - s->at;
    memcpy(buffer, s->bytes + s->at, want);
    s->at += want;
    return want;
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

/* Pushes the next byte, or the end, when pushing. */
static void feed(imgread *r, int pushing, struct source *s) {
    if (!pushing) return;
    if (s->at < s->size) {
        imgread_push(r, s->bytes + s->at++, 1);
    } else {
        imgread_push_end(r);
    }
}

/* The file's bytes of a row to RGB: through the colormap, or as gray levels
 * when there is none. */
static void map_row(unsigned char *rgb, const unsigned char *bytes, int width,
                    const unsigned char *colormap) {
    for (int i = 0; i < width; ++i) {
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = colormap != NULL ? colormap[3 * bytes[i] + c] : bytes[i];
    }
}

/* One run over the input: 0, 1 as img_convert ends, 2 when out of memory. */
static int convert(const char *mode, const unsigned char *all, size_t size) {
    struct source s = {all, size, 0, 0};
    int indexed = strcmp(mode, "indexed") == 0;
    int pushing = strcmp(mode, "push") == 0 || indexed;
    imgread *r;
    if (strcmp(mode, "memory") == 0) {
        r = imgread_new_memory(all, size);
    } else if (pushing) {
        r = imgread_new_push();
    } else {
        r = imgread_new_callback(read_some, &s);
    }
    if (r == NULL) return 2;
    imgread_set_warning_handler(r, warn, NULL);

    unsigned char *rgb = NULL;
    unsigned char *bytes = NULL;
    unsigned char colormap[IMGREAD_COLORMAP_SIZE];
    int status = 0;
    for (;;) {
        imgread_info info;
        int got = imgread_next_image(r, &info);
        if (got == IMGREAD_NEED_MORE) {
            feed(r, pushing, &s);
            continue;
        }
        if (got == IMGREAD_END) break;
        if (got == IMGREAD_ERROR) {
            status = 1;
            break;
        }
        fprintf(images, "P6\n%d %d\n255\n", info.width, info.height);
        free(rgb);
        free(bytes);
        size_t row_size = (size_t)info.width * 3 + 1;
        rgb = malloc(row_size);
        bytes = malloc((size_t)info.width + 1);
        if (rgb == NULL || bytes == NULL) {
            imgread_free(r);
            free(rgb);
            free(bytes);
            return 2;
        }
        const unsigned char *map = NULL;
        if (indexed && info.colormapped) {
            if (imgread_colormap(r, colormap, sizeof colormap) != IMGREAD_OK) {
                fprintf(stderr, "imgread_convert: %s\n", imgread_error(r));
                abort();
            }
            map = colormap;
        }
        for (;;) {
            got = indexed ? imgread_read_index_row(r, bytes, (size_t)info.width + 1)
                          : imgread_read_row(r, rgb, row_size);
            if (got == IMGREAD_END) break;
            if (got == IMGREAD_NEED_MORE) {
                feed(r, pushing, &s);
            } else if (got == IMGREAD_OK) {
                if (indexed) map_row(rgb, bytes, info.width, map);
                fwrite(rgb, 3, (size_t)info.width, images);
            } else {
                break;
            }
        }
        if (got == IMGREAD_ERROR) {
            status = 1;
            break;
        }
    }
    if (status == 1) fprintf(reports, "img_convert: %s\n", imgread_error(r));
    imgread_free(r);
    free(rgb);
    free(bytes);
    return status;
}

/* The whole of a scratch file, which is then closed. */
static unsigned char *contents(FILE *file, long *size) {
    *size = ftell(file);
    unsigned char *bytes = malloc(*size > 0 ? (size_t)*size : 1);
    rewind(file);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(file);
    return bytes;
}

static int convert_all_ways(const unsigned char *all, size_t size) {
    enum { ways = 4 };
    static const char *const modes[ways] = {"memory", "callback", "push", "indexed"};
    unsigned char *out[ways], *err[ways];
    long out_size[ways], err_size[ways];
    int status[ways];
    for (int m = 0; m < ways; ++m) {
        images = tmpfile();
        reports = tmpfile();
        if (images == NULL || reports == NULL) return 2;
        status[m] = convert(modes[m], all, size);
        out[m] = contents(images, &out_size[m]);
        err[m] = contents(reports, &err_size[m]);
        if (out[m] == NULL || err[m] == NULL) return 2;
    }
    for (int m = 1; m < ways; ++m) {
        if (status[m] != status[0] || out_size[m] != out_size[0] || err_size[m] != err_size[0] ||
            memcmp(out[m], out[0], (size_t)out_size[0]) != 0 ||
            memcmp(err[m], err[0], (size_t)err_size[0]) != 0) {
            fprintf(stderr, "imgread_convert: %s and memory disagree\n", modes[m]);
            return 3;
        }
    }
    fwrite(out[0], 1, (size_t)out_size[0], stdout);
    fwrite(err[0], 1, (size_t)err_size[0], stderr);
    for (int m = 0; m < ways; ++m) {
        free(out[m]);
        free(err[m]);
    }
    return status[0];
}

int main(int argc, char **argv) {
    if (argc > 3) {
        fprintf(stderr, "imgread_convert: runs img_convert with no arguments\n");
        return 125;
    }
    if (argc < 2) return 2;
    size_t size = 0;
    unsigned char *all = read_all(&size);
    if (all == NULL) return 2;
    int status;
    if (strcmp(argv[1], "all") == 0) {
        status = convert_all_ways(all, size);
    } else {
        images = stdout;
        reports = stderr;
        status = convert(argv[1], all, size);
    }
    free(all);
    if (fflush(stdout) != 0) return 1;
    return status;
}
