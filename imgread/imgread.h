/* imgread: reads img files (an 8-byte preamble, then "AT" attributes, "CM"
 * colormap and "PD" pixel data chunks) image by image, as 8-bit RGB rows.
 * It reads them exactly as img_convert does, with the same code: the same
 * pixels, the same warnings, the same errors in the same words.
 *
 * A reader takes its bytes from memory, from a read callback, or pushed a
 * piece at a time. Nothing it reads can end or crash the calling process:
 * every failure is a return value, and a reader that failed stays failed
 * with its error text. It keeps no global state; one reader is used by one
 * thread at a time. Its memory is a few hundred KiB, one row of at most 9999
 * pixels, and, when pushed, the bytes pushed and not yet read. */
#ifndef IMGREAD_H
#define IMGREAD_H

#include <stddef.h>

#include "imgread_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct imgread imgread;

/* Fills buffer with up to size bytes; returns how many, 0 at the end of the
 * input, or (size_t)-1 when reading failed. */
typedef size_t (*imgread_read_fn)(void *user, void *buffer, size_t size);

/* A warning, as one line of text without its end of line: the run goes on. */
typedef void (*imgread_warning_fn)(void *user, const char *text);

enum {
    IMGREAD_OK = 0,
    IMGREAD_END = 1,       /* no more images, or no more rows in this one */
    IMGREAD_NEED_MORE = 2, /* push more bytes (or imgread_push_end), then call again */
    IMGREAD_ERROR = -1     /* imgread_error says why */
};

typedef struct {
    int width;       /* pixels in a row, 0 to 9999 */
    int height;      /* rows, 0 to 9999 */
    int colormapped; /* 1 when the pixels came through a colormap, 0 for gray levels */
} imgread_info;

/* A new reader; NULL only when there is no memory for it. The memory
 * reader reads data in place: it must stay unchanged until imgread_free. */
IMGREAD_EXPORT imgread *imgread_new_memory(const void *data, size_t size);
IMGREAD_EXPORT imgread *imgread_new_callback(imgread_read_fn read, void *user);
/* Its bytes come through imgread_push, then imgread_push_end. */
IMGREAD_EXPORT imgread *imgread_new_push(void);

/* Copies what the reader must keep of the bytes. IMGREAD_OK, or
 * IMGREAD_ERROR when out of memory (the reader then fails) or when the
 * reader was not made by imgread_new_push or its input has ended. */
IMGREAD_EXPORT int imgread_push(imgread *r, const void *data, size_t size);
/* The input ends here: what is missing now is missing for good. */
IMGREAD_EXPORT int imgread_push_end(imgread *r);

/* Warnings go to fn (none is given when fn is NULL, the default). */
IMGREAD_EXPORT void imgread_set_warning_handler(imgread *r, imgread_warning_fn fn, void *user);

/* Moves to the next image, passing over any rows of the current one left
 * unread, and describes it. IMGREAD_OK, IMGREAD_END after the last image,
 * IMGREAD_NEED_MORE, or IMGREAD_ERROR: an input with no image is the error
 * "missing pixel data header". */
IMGREAD_EXPORT int imgread_next_image(imgread *r, imgread_info *info);

/* The next row of the current image as width * 3 bytes, red, green and
 * blue. IMGREAD_OK, IMGREAD_END when the image has no row left,
 * IMGREAD_NEED_MORE, or IMGREAD_ERROR ("EOF / read error" for a cut row). */
IMGREAD_EXPORT int imgread_read_row(imgread *r, unsigned char *rgb);

/* The text img_convert reports for the error that ended the run, such as
 * "bad colormap buf"; "" while there is none. Valid until the next call. */
IMGREAD_EXPORT const char *imgread_error(const imgread *r);

/* Frees the reader and all it holds, wherever the run stands. */
IMGREAD_EXPORT void imgread_free(imgread *r);

/* The library's version, as "1.0.0". */
IMGREAD_EXPORT const char *imgread_version(void);

/* 1 when bytes, size of them, begin as an img file does, else 0: "AT"
 * after the preamble, a length header of at most four digits and the
 * attributes, in the first 30 bytes (fewer are never enough). This is how
 * file managers and image viewers tell an img file by its content; the
 * reader itself needs none of it and reads any bytes. */
IMGREAD_EXPORT int imgread_check_signature(const void *bytes, size_t size);

#ifdef __cplusplus
}
#endif

#endif
