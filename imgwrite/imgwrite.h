/* imgwrite: writes img files (an 8-byte preamble, then "AT" attributes, "CM"
 * colormap and "PD" pixel data chunks) from 8-bit RGB, gray or indexed rows,
 * one image or several to a file. It writes them exactly as pnm_to_img does,
 * with the same code: the same pixels as a PPM or PGM of them give
 * `pnm_to_img`, or `pnm_to_img --colors N [--dither]` when reducing, byte for
 * byte.
 *
 * An image is held whole until its last row comes (its colormap comes before
 * its pixels, and its colours are known only at its end): 3 bytes a pixel for
 * RGB and indexed rows, 1 for gray, plus some 150 KiB of fixed tables, and
 * about 40 MB more the first time an image is reduced.
 *
 * Nothing given to it, and no call, can end or crash the calling process:
 * every failure is a return value with a reason (a text and a code). It
 * keeps no global state; one writer is used by one thread at a time.
 *
 * A write callback may not call its own writer: every call from inside it
 * (imgwrite_set_colors, _begin_image, _write_row, _finish) is refused
 * (IMGWRITE_E_MISUSE), and the writer goes on as if it had not been made;
 * imgwrite_error and imgwrite_error_code say why, there and then. The call
 * that ran the callback gives its own outcome. imgwrite_free from inside the
 * callback frees the writer as the callback returns: the call that ran it
 * returns IMGWRITE_ERROR, the callback is called no more, and neither it
 * nor the caller may use the writer again. Other writers may be used from
 * inside a callback as anywhere.
 *
 * Two kinds of IMGWRITE_ERROR:
 * - the call was refused: a NULL or bad argument, a call out of order, an
 *   image of too many colours, or no memory for an image. Nothing was
 *   written, and the writer is as it was before the call (a refused last
 *   row drops its image: see imgwrite_write_row), ready for the next call
 *   that is right;
 * - the run failed (IMGWRITE_E_WRITE_ERROR, IMGWRITE_E_CREATE): the output
 *   cannot be trusted. The writer stays failed, and every later call gives
 *   the same error again, but imgwrite_free.
 *
 * What the output holds:
 * - a writer of a path writes a temporary file in its folder, and puts it in
 *   PATH's place in imgwrite_finish only when every byte is on disk, in one
 *   step that replaces a file there: PATH is never left half written. A
 *   writer freed before it finished, or failed, removes its temporary file
 *   at once. Where the system can (Linux), the temporary has no name until
 *   then, and a process killed meanwhile leaves nothing; elsewhere it is
 *   named ".tmp-" and 8 letters and digits, so that any name the folder
 *   takes is taken. What stands at PATH decides the rest:
 *   - a regular file keeps its permissions, and its owner and group where
 *     the process may set them. If it has other names (hard links), it is
 *     replaced at PATH only: the others keep the old bytes;
 *   - a symbolic link is followed (to the end of a chain), and the file it
 *     names replaced or made; the link stays. On Windows the link itself is
 *     replaced;
 *   - a device or a FIFO, or any file that is not regular, is written in
 *     place, as a stream, each image as it comes (opening a FIFO waits for
 *     its reader). A write or a close that fails fails the run
 *     (IMGWRITE_E_WRITE_ERROR): a FIFO whose reader has gone gives "Broken
 *     pipe", and no SIGPIPE. What went out stays, as in a pipe;
 * - a writer of a callback hands it each image whole when the image's last
 *   row comes (the 8-byte preamble with the first). The bytes it got make a
 *   whole img file only once imgwrite_finish returned IMGWRITE_OK; after
 *   a failed run, or a writer freed before finishing, the caller must
 *   discard them. */
#ifndef IMGWRITE_H
#define IMGWRITE_H

#include <stddef.h>

#include "imgwrite_export.h"

/* The version this header belongs to; imgwrite_version() gives the one of
 * the library a program runs with. The SONAME (libimgwrite.so.1) carries
 * the major version, which changes only when the interface breaks; an
 * addition raises the minor version. */
#define IMGWRITE_VERSION_MAJOR 1
#define IMGWRITE_VERSION_MINOR 0
#define IMGWRITE_VERSION_PATCH 1
#define IMGWRITE_VERSION_STRING "1.0.1"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct imgwrite imgwrite;

enum {
    IMGWRITE_OK = 0,
    IMGWRITE_ERROR = -1 /* imgwrite_error and imgwrite_error_code say why */
};

/* How an image's rows come. */
typedef enum imgwrite_format {
    IMGWRITE_RGB = 0,    /* 3 bytes a pixel: red, green, blue */
    IMGWRITE_GRAY = 1,   /* 1 byte a pixel: its gray level */
    IMGWRITE_INDEXED = 2 /* 1 byte a pixel: an entry of the image's palette */
} imgwrite_format;

/* What an error is, beside its text. The numbers are fixed for good; later
 * versions only add codes. */
typedef enum imgwrite_code {
    IMGWRITE_E_NONE = 0, /* no error */

    /* The run fails. */
    IMGWRITE_E_WRITE_ERROR = 1, /* "write error: REASON": the callback, or the file, failed */
    IMGWRITE_E_CREATE = 2,      /* "cannot create 'PATH': [folder 'FOLDER': ]REASON":
                                 * no temporary file, or it could not be put in place */

    /* The call is refused. */
    IMGWRITE_E_MISUSE = 10,          /* a NULL argument, a call out of order, or one from
                                      * inside the write callback */
    IMGWRITE_E_BAD_SIZE = 11,        /* a width or height outside 1 to 9999 */
    IMGWRITE_E_BAD_FORMAT = 12,      /* no imgwrite_format */
    IMGWRITE_E_BAD_PALETTE = 13,     /* a palette of 0 or more than 256 entries, or one that
                                      * is not asked for */
    IMGWRITE_E_SHORT_ROW = 14,       /* a row of fewer bytes than the image's width needs */
    IMGWRITE_E_BAD_INDEX = 15,       /* an index past the palette's last entry */
    IMGWRITE_E_BAD_COLORS = 16,      /* a reduction to fewer than 2 or more than 256 colours */
    IMGWRITE_E_TOO_MANY_COLORS = 17, /* "too many colors for a colormap (more than 256)":
                                      * a colour image of more than 256 colours, with no
                                      * reduction asked; the image is dropped */
    IMGWRITE_E_OUT_OF_MEMORY = 18,   /* "out of memory for an image of W x H pixels" */
    IMGWRITE_E_NO_IMAGE = 19         /* imgwrite_finish before any image: a reader needs one */
} imgwrite_code;

/* Takes size bytes (size is never 0): returns 0 when they are all written,
 * anything else when writing failed, which fails the run. */
typedef int (*imgwrite_write_fn)(void *user, const void *data, size_t size);

/* A new writer; NULL only when there is no memory for it. write NULL, or a
 * path NULL or that can never be written, gives a writer that has failed
 * already: IMGWRITE_E_MISUSE or IMGWRITE_E_CREATE. A path can never be
 * written if it is "", names a folder ("out/", ".", an existing folder:
 * "cannot create 'PATH': Is a directory"), or its folder is missing or
 * cannot be written ("cannot create 'PATH': folder 'FOLDER': REASON"). A
 * path is UTF-8 on every system, Windows included, whose ANSI code page
 * cannot name every file. */
IMGWRITE_EXPORT imgwrite *imgwrite_new_callback(imgwrite_write_fn write, void *user);
IMGWRITE_EXPORT imgwrite *imgwrite_new_path(const char *path);

/* For the images begun from now on: colours 0 (the default) writes a
 * colour image of more than 256 colours as no image at all
 * (IMGWRITE_E_TOO_MANY_COLORS); 2 to 256 reduces one of more colours than
 * that to that many, with error diffusion when dither is not 0, as
 * pnm_to_img --colors N [--dither] does. Gray images are never reduced.
 * Refused (IMGWRITE_E_BAD_COLORS) for another number, and inside an image
 * (IMGWRITE_E_MISUSE). */
IMGWRITE_EXPORT int imgwrite_set_colors(imgwrite *w, int colors, int dither);

/* Begins an image of width x height pixels (each 1 to 9999) whose rows
 * come as format says. An IMGWRITE_INDEXED image gives its palette:
 * entries (1 to 256) colours of 3 bytes, red, green and blue, copied here;
 * the others give palette NULL and entries 0. Refused inside an image, or
 * without memory for it. An image wider than 4096 pixels is written as
 * pnm_to_img writes it (which warns of it): readers with a 4096-byte row
 * buffer cannot read it. */
IMGWRITE_EXPORT int imgwrite_begin_image(imgwrite *w, int width, int height, imgwrite_format format,
                                         const unsigned char *palette, int entries);

/* The next row of the image, size bytes of which width (gray, indexed) or
 * width * 3 (RGB) are taken. A short row, or one with an index past the
 * palette, is refused and the row stays next. The last row writes the
 * image; if it is refused for the image's colours
 * (IMGWRITE_E_TOO_MANY_COLORS) or for memory to reduce them, the image is
 * dropped, nothing of it written, and the writer is between images. */
IMGWRITE_EXPORT int imgwrite_write_row(imgwrite *w, const unsigned char *row, size_t size);

/* Ends the file: a path is renamed into place. Refused inside an image, and
 * before any image (IMGWRITE_E_NO_IMAGE); a writer finished takes no more
 * calls but imgwrite_free. */
IMGWRITE_EXPORT int imgwrite_finish(imgwrite *w);

/* Why the last call returned IMGWRITE_ERROR: a refused call's reason lasts
 * until the next call; the run's error lasts from its failure on; "" while
 * there is neither. Never NULL; valid until the next call on the writer.
 * For a NULL writer, the text says so and the code is IMGWRITE_E_MISUSE. */
IMGWRITE_EXPORT const char *imgwrite_error(const imgwrite *w);
/* The code of that error, IMGWRITE_E_NONE when there is none. */
IMGWRITE_EXPORT imgwrite_code imgwrite_error_code(const imgwrite *w);

/* Frees the writer and all it holds, wherever the run stands (an
 * unfinished path's temporary file is removed); NULL is passed over. From
 * inside the write callback, it frees the writer as the callback returns. */
IMGWRITE_EXPORT void imgwrite_free(imgwrite *w);

/* The library's version, as "1.0.0": IMGWRITE_VERSION_STRING of the header
 * it was built with. */
IMGWRITE_EXPORT const char *imgwrite_version(void);

#ifdef __cplusplus
}
#endif

#endif
