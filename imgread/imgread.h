/* imgread: reads img files (an 8-byte preamble, then "AT" attributes, "CM"
 * colormap and "PD" pixel data chunks) image by image, as 8-bit RGB rows, or
 * as the rows' own bytes (colormap indices or gray levels) with the colormap
 * they select from.
 * It reads them exactly as img_convert does, with the same code: the same
 * pixels, the same warnings, the same errors in the same words.
 *
 * A reader takes its bytes from memory, from a read callback, or pushed a
 * piece at a time. Nothing it reads, and no call, can end or crash the
 * calling process: every failure is a return value with a reason (a text
 * and a code). It keeps no global state; one reader is used by one thread at
 * a time. Its memory is a few hundred KiB, one row of at most 9999 pixels,
 * and, when pushed, the bytes pushed and not yet read.
 *
 * Two kinds of IMGREAD_ERROR:
 * - the run failed (the input is bad, its reading failed, or memory ran
 *   out): the reader stays failed, and every later call that reads gives the
 *   same error again;
 * - the call was refused (IMGREAD_E_MISUSE, IMGREAD_E_SHORT_BUFFER): a NULL
 *   argument, or a call the reader cannot take in its state. The reader is
 *   left as it was, and goes on with the next call that is right. */
#ifndef IMGREAD_H
#define IMGREAD_H

#include <stddef.h>

#include "imgread_export.h"

/* The version this header belongs to; imgread_version() gives the one of
 * the library a program runs with. The SONAME (libimgread.so.1) carries the
 * major version, which changes only when the interface breaks; an addition
 * raises the minor version. */
#define IMGREAD_VERSION_MAJOR 1
#define IMGREAD_VERSION_MINOR 1
#define IMGREAD_VERSION_PATCH 1
#define IMGREAD_VERSION_STRING "1.1.1"

/* The bytes of a colormap as imgread_colormap gives it: 256 entries, red,
 * green and blue. Since 1.1.0. */
#define IMGREAD_COLORMAP_SIZE 768

#ifdef __cplusplus
extern "C" {
#endif

typedef struct imgread imgread;

enum {
    IMGREAD_OK = 0,
    IMGREAD_END = 1,       /* no more images, or no more rows in this one */
    IMGREAD_NEED_MORE = 2, /* push more bytes (or imgread_push_end), then call again */
    IMGREAD_ERROR = -1     /* imgread_error and imgread_error_code say why */
};

/* What an error or a warning is, beside its text. The reports of the input
 * are img_convert's, whose text is given in quotes; their numbers are
 * fixed for good, and later versions only add codes. */
typedef enum imgread_code {
    IMGREAD_E_NONE = 0, /* no error */

    /* The input's errors: the run fails. */
    IMGREAD_E_MISSING_PIXEL_DATA = 1,    /* "missing pixel data header": no image at all */
    IMGREAD_E_MISSING_ATTRIBUTES = 2,    /* "missing attributes header" */
    IMGREAD_E_BAD_ATTRIBUTES_HEADER = 3, /* "bad attributes header" */
    IMGREAD_E_BAD_ATTRIBUTES_BUF = 4,    /* "bad attributes buf" */
    IMGREAD_E_ATTRIBUTES_TOO_LONG = 5,   /* "attributes buf too long" */
    IMGREAD_E_BAD_COLORMAP_HEADER = 6,   /* "bad colormap header" */
    IMGREAD_E_BAD_COLORMAP_BUF = 7,      /* "bad colormap buf" */
    IMGREAD_E_BAD_PIXEL_DATA_HEADER = 8, /* "bad pixel data header" */
    IMGREAD_E_SHORT_PIXEL_DATA = 9,      /* "EOF / read error": the input ended inside the rows */
    IMGREAD_E_READ_ERROR = 10,           /* "read error": the read callback failed */
    IMGREAD_E_NEGATIVE_SIZE = 11,        /* "cannot write an image of negative size (C x R)" */
    IMGREAD_E_ROW_OUT_OF_MEMORY = 12,    /* "out of memory for a row of N pixels" */

    /* The input's warnings, given to the warning handler: the run goes on. */
    IMGREAD_W_PIXEL_DATA_LENGTH = 20, /* "pixel data length (N) does not match image size (M)" */
    IMGREAD_W_COLORMAP_LENGTH = 21,   /* "cmaplen (N) and colormap buf length (M) do not match" */

    /* The library's own. */
    IMGREAD_E_INPUT_OUT_OF_MEMORY = 30, /* no memory for pushed bytes: the run fails */
    IMGREAD_E_MISUSE = 31,              /* a NULL argument or a call out of place: refused */
    IMGREAD_E_SHORT_BUFFER = 32         /* a buffer smaller than the row or colormap: refused */
} imgread_code;

/* Fills buffer with up to size bytes; returns how many, 0 at the end of the
 * input, or (size_t)-1 when reading failed. */
typedef size_t (*imgread_read_fn)(void *user, void *buffer, size_t size);

/* A warning, as one line of text without its end of line, and its code: the
 * run goes on. The text lasts until the handler returns. The handler is
 * called from inside imgread_next_image or a call that reads a row, in the
 * middle of the reader's step: it must not free the reader (which the step
 * goes on using), and it cannot call back into it: any call on the reader but
 * imgread_error and imgread_error_code is refused with IMGREAD_E_MISUSE. It
 * may record what it needs and act on it after the call returns. */
typedef void (*imgread_warning_fn)(void *user, imgread_code code, const char *text);

typedef struct {
    int width;            /* pixels in a row, 0 to 9999 */
    int height;           /* rows, 0 to 9999 */
    int colormapped;      /* 1 when the pixels came through a colormap, 0 for gray levels */
    int colormap_entries; /* the colormap's length as the reader holds it (the attributes'
                           * cmaplen, lowered to what a shorter colormap gave; 0 when
                           * negative), 0 to 9999; 0 for gray levels */
} imgread_info;

/* A new reader; NULL only when there is no memory for it. The memory
 * reader reads data in place: it must stay unchanged until imgread_free.
 * data may be NULL only when size is 0 (an empty input); read NULL, or
 * data NULL with a size, gives a reader that has failed already, with
 * IMGREAD_E_MISUSE. */
IMGREAD_EXPORT imgread *imgread_new_memory(const void *data, size_t size);
IMGREAD_EXPORT imgread *imgread_new_callback(imgread_read_fn read, void *user);
/* Its bytes come through imgread_push, then imgread_push_end. */
IMGREAD_EXPORT imgread *imgread_new_push(void);

/* Copies what the reader must keep of the bytes (data may be NULL only when
 * size is 0). IMGREAD_OK, or IMGREAD_ERROR: refused (IMGREAD_E_MISUSE) for
 * a reader not made by imgread_new_push or after imgread_push_end; the
 * run's error once it failed, or IMGREAD_E_INPUT_OUT_OF_MEMORY, which fails
 * it. */
IMGREAD_EXPORT int imgread_push(imgread *r, const void *data, size_t size);
/* The input ends here: what is missing now is missing for good. Ending it
 * again does nothing. IMGREAD_ERROR (IMGREAD_E_MISUSE) for a reader not made
 * by imgread_new_push. */
IMGREAD_EXPORT int imgread_push_end(imgread *r);

/* Warnings go to fn (none is given when fn is NULL, the default); see
 * imgread_warning_fn for what fn may not do. IMGREAD_OK, or IMGREAD_ERROR
 * (IMGREAD_E_MISUSE) for a NULL reader. */
IMGREAD_EXPORT int imgread_set_warning_handler(imgread *r, imgread_warning_fn fn, void *user);

/* Moves to the next image, passing over any rows of the current one left
 * unread, and describes it in info (which may be NULL to pass it over).
 * IMGREAD_OK, IMGREAD_END after the last image, IMGREAD_NEED_MORE, or
 * IMGREAD_ERROR: an input with no image is IMGREAD_E_MISSING_PIXEL_DATA. */
IMGREAD_EXPORT int imgread_next_image(imgread *r, imgread_info *info);

/* The next row of the current image into rgb, which holds size bytes: width
 * * 3 bytes, red, green and blue, are written. IMGREAD_OK, IMGREAD_END when
 * the image has no row left (or none was begun), IMGREAD_NEED_MORE, or
 * IMGREAD_ERROR (IMGREAD_E_SHORT_PIXEL_DATA for a cut row). A size below
 * width * 3 is refused with IMGREAD_E_SHORT_BUFFER and nothing written: the
 * row stays next, to be read with a buffer large enough. rgb may be NULL
 * only when size is 0. */
IMGREAD_EXPORT int imgread_read_row(imgread *r, unsigned char *rgb, size_t size);

/* The next row of the current image into bytes, which holds size bytes:
 * width bytes are written, as the file holds them: a colormapped image's
 * colormap indices (imgread_colormap gives their colours), or the gray
 * levels of one that is not. Its rows and imgread_read_row's are one
 * sequence: each call of either takes the next row, so that each row may be
 * read either way. IMGREAD_OK, IMGREAD_END when the image has no row left
 * (or none was begun), IMGREAD_NEED_MORE, or IMGREAD_ERROR
 * (IMGREAD_E_SHORT_PIXEL_DATA for a cut row). A size below width is refused
 * with IMGREAD_E_SHORT_BUFFER and nothing written: the row stays next, to be
 * read with a buffer large enough. bytes may be NULL only when size is 0.
 * Since 1.1.0. */
IMGREAD_EXPORT int imgread_read_index_row(imgread *r, unsigned char *bytes, size_t size);

/* The colormap of the current image into rgb, which holds size bytes:
 * IMGREAD_COLORMAP_SIZE (768) bytes are written, red, green and blue of each
 * of the 256 entries a byte of a row selects: the colours imgread_read_row
 * gives for the indices imgread_read_index_row gives. The entries past the
 * colormap's length (info.colormap_entries) are the colours the reader gives
 * the bytes that select them: black, or what an earlier colormap of the file
 * left there. The image is current from the imgread_next_image that
 * describes it until the next call of imgread_next_image, its rows read or
 * not; the call reads nothing, so it also answers after the run failed
 * inside the image's rows. IMGREAD_OK, or IMGREAD_ERROR: refused with
 * IMGREAD_E_MISUSE when there is no current image or it holds gray levels
 * (info.colormapped is 0), with IMGREAD_E_SHORT_BUFFER for a size below 768,
 * nothing written. rgb may be NULL only when size is 0. Since 1.1.0. */
IMGREAD_EXPORT int imgread_colormap(imgread *r, unsigned char *rgb, size_t size);

/* Why the last call returned IMGREAD_ERROR: img_convert's text for an
 * error of the input (such as "bad colormap buf"), or the library's own. A
 * refused call's reason lasts until the next call; the run's error lasts
 * from its failure on; "" while there is neither. Never NULL; valid until
 * the next call on the reader. For a NULL reader (one that could not be
 * made, or none), the text says so and the code is IMGREAD_E_MISUSE: every
 * call given a NULL reader is refused for that reason. */
IMGREAD_EXPORT const char *imgread_error(const imgread *r);
/* The code of that error, IMGREAD_E_NONE when there is none. */
IMGREAD_EXPORT imgread_code imgread_error_code(const imgread *r);

/* Frees the reader and all it holds, wherever the run stands; NULL is
 * passed over, as free does. */
IMGREAD_EXPORT void imgread_free(imgread *r);

/* The library's version, as "1.1.0": IMGREAD_VERSION_STRING of the header
 * it was built with. */
IMGREAD_EXPORT const char *imgread_version(void);

/* 1 when bytes, size of them, begin as an img file does, else 0: "AT"
 * after the preamble, a length header of at most four digits (zero-padded,
 * right-aligned or left-aligned, as a reader takes it) and the
 * attributes, in the first 30 bytes (fewer are never enough). This is how
 * file managers and image viewers tell an img file by its content; the
 * reader itself needs none of it and reads any bytes. */
IMGREAD_EXPORT int imgread_check_signature(const void *bytes, size_t size);

#ifdef __cplusplus
}
#endif

#endif
