/* img_convert made of the library, as the tests run it: standard input in,
 * PPM images on standard output, "img_convert: " reports on standard error,
 * status 1 on an error. The programs' own tables then hold for the library
 * when this stands in for img_convert.
 *
 *   imgread_convert memory|callback|push|all PROGRAM    (PROGRAM is not run)
 *
 * memory reads the whole input first; callback hands it over a few bytes a
 * call; push pushes it one byte at a time. all reads it the three ways and
 * gives what they gave, when they agree (status 3 when they do not). */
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

/* One run over the input: 0, 1 as img_convert ends, 2 when out of memory. */
static int convert(const char *mode, const unsigned char *all, size_t size) {
    struct source s = {all, size, 0, 0};
    int pushing = strcmp(mode, "push") == 0;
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
        size_t row_size = (size_t)info.width * 3 + 1;
        rgb = malloc(row_size);
        if (rgb == NULL) {
            imgread_free(r);
            return 2;
        }
        while ((got = imgread_read_row(r, rgb, row_size)) != IMGREAD_END) {
            if (got == IMGREAD_NEED_MORE) {
                feed(r, pushing, &s);
            } else if (got == IMGREAD_OK) {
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
    static const char *const modes[] = {"memory", "callback", "push"};
    unsigned char *out[3], *err[3];
    long out_size[3], err_size[3];
    int status[3];
    for (int m = 0; m < 3; ++m) {
        images = tmpfile();
        reports = tmpfile();
        if (images == NULL || reports == NULL) return 2;
        status[m] = convert(modes[m], all, size);
        out[m] = contents(images, &out_size[m]);
        err[m] = contents(reports, &err_size[m]);
        if (out[m] == NULL || err[m] == NULL) return 2;
    }
    for (int m = 1; m < 3; ++m) {
        if (status[m] != status[0] || out_size[m] != out_size[0] || err_size[m] != err_size[0] ||
            memcmp(out[m], out[0], (size_t)out_size[0]) != 0 ||
            memcmp(err[m], err[0], (size_t)err_size[0]) != 0) {
            fprintf(stderr, "imgread_convert: %s and memory disagree\n", modes[m]);
            return 3;
        }
    }
    fwrite(out[0], 1, (size_t)out_size[0], stdout);
    fwrite(err[0], 1, (size_t)err_size[0], stderr);
    for (int m = 0; m < 3; ++m) {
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
