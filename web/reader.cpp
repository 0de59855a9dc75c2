// The page's reader of img files: libimgread fed pushed pieces of a file,
// its rows given as RGBA, ready for a canvas, some at a time, and its
// warnings kept as text until the page takes them. img.js calls these
// through the WebAssembly module it builds of this file.
#include <cstdlib>
#include <cstring>
#include <emscripten/emscripten.h>

#include "imgread.h"

namespace {

struct page_reader {
    imgread *reader;
    imgread_info info;
    int status;           // of the last read of rows
    unsigned char *rgb;   // one row as the library gives it
    unsigned char *rgba;  // the rows of the last read
    size_t rgba_capacity; // in bytes
    char *warnings;       // each a line ending in '\n', then '\0'
    size_t warnings_size;
    size_t warnings_capacity;
    unsigned char *piece; // of the file, to push
    size_t piece_capacity;
};

void keep_warning(void *user, imgread_code, const char *text) {
    auto *r = static_cast<page_reader *>(user);
    size_t length = strlen(text);
    size_t need = r->warnings_size + length + 2;
    if (need > r->warnings_capacity) {
        size_t capacity = need * 2;
        auto *grown = static_cast<char *>(realloc(r->warnings, capacity));
        // Out of memory: the warning is lost, the pixels are not.
        if (grown == nullptr) return;
        r->warnings = grown;
        r->warnings_capacity = capacity;
    }
    memcpy(r->warnings + r->warnings_size, text, length);
    r->warnings_size += length;
    r->warnings[r->warnings_size++] = '\n';
    r->warnings[r->warnings_size] = '\0';
}

// The library's row call, in this one place: the next row into r->rgb.
int read_one_row(page_reader *r) {
    return imgread_read_row(r->reader, r->rgb, 3 * static_cast<size_t>(r->info.width) + 1);
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE page_reader *reader_new(void) {
    auto *r = static_cast<page_reader *>(calloc(1, sizeof(page_reader)));
    if (r == nullptr) return nullptr;
    r->reader = imgread_new_push();
    if (r->reader == nullptr) {
        free(r);
        return nullptr;
    }
    imgread_set_warning_handler(r->reader, keep_warning, r);
    return r;
}

// Room for a piece of the file of `size` bytes, which the page fills and
// pushes; the library copies what it keeps, so the room serves every piece.
EMSCRIPTEN_KEEPALIVE unsigned char *reader_piece(page_reader *r, size_t size) {
    if (size > r->piece_capacity) {
        free(r->piece);
        r->piece = static_cast<unsigned char *>(malloc(size));
        r->piece_capacity = r->piece == nullptr ? 0 : size;
    }
    return r->piece;
}

EMSCRIPTEN_KEEPALIVE int reader_push(page_reader *r, const void *data, size_t size) {
    return imgread_push(r->reader, data, size);
}

EMSCRIPTEN_KEEPALIVE int reader_push_end(page_reader *r) {
    return imgread_push_end(r->reader);
}

// The next image: the library's status, its size in reader_width and
// reader_height.
EMSCRIPTEN_KEEPALIVE int reader_next_image(page_reader *r) {
    int status = imgread_next_image(r->reader, &r->info);
    if (status != IMGREAD_OK) return status;
    free(r->rgb);
    // One row of at most 9999 pixels: the library's own bound on a side.
    r->rgb = static_cast<unsigned char *>(malloc(3 * static_cast<size_t>(r->info.width) + 1));
    return r->rgb == nullptr ? IMGREAD_ERROR : IMGREAD_OK;
}

EMSCRIPTEN_KEEPALIVE int reader_width(const page_reader *r) {
    return r->info.width;
}
EMSCRIPTEN_KEEPALIVE int reader_height(const page_reader *r) {
    return r->info.height;
}
EMSCRIPTEN_KEEPALIVE int reader_colormapped(const page_reader *r) {
    return r->info.colormapped;
}
EMSCRIPTEN_KEEPALIVE int reader_colormap_entries(const page_reader *r) {
    return r->info.colormap_entries;
}

// Reads up to `count` rows of the current image, as RGBA at reader_rgba
// when `keep` is set, only counted otherwise. Returns how many; the status
// that stopped it (IMGREAD_OK when `count` were read) is reader_status.
EMSCRIPTEN_KEEPALIVE int reader_read_rows(page_reader *r, int count, int keep) {
    size_t width = static_cast<size_t>(r->info.width);
    if (count < 1 || r->rgb == nullptr) {
        r->status = IMGREAD_END;
        return 0;
    }
    if (keep != 0) {
        // The page asks for rows of about a MiB: well within the memory's room.
        size_t need = 4 * width * static_cast<size_t>(count) + 1;
        if (need > r->rgba_capacity) {
            auto *grown = static_cast<unsigned char *>(malloc(need));
            if (grown == nullptr) {
                r->status = IMGREAD_ERROR;
                return 0;
            }
            free(r->rgba);
            r->rgba = grown;
            r->rgba_capacity = need;
        }
    }
    int done = 0;
    r->status = IMGREAD_OK;
    while (done < count) {
        int status = read_one_row(r);
        if (status != IMGREAD_OK) {
            r->status = status;
            break;
        }
        if (keep != 0) {
            unsigned char *to = r->rgba + 4 * width * static_cast<size_t>(done);
            for (size_t x = 0; x < width; ++x) {
                to[4 * x] = r->rgb[3 * x];
                to[4 * x + 1] = r->rgb[3 * x + 1];
                to[4 * x + 2] = r->rgb[3 * x + 2];
                to[4 * x + 3] = 255;
            }
        }
        ++done;
    }
    return done;
}

EMSCRIPTEN_KEEPALIVE int reader_status(const page_reader *r) {
    return r->status;
}
EMSCRIPTEN_KEEPALIVE unsigned char *reader_rgba(const page_reader *r) {
    return r->rgba;
}

// The warnings given since the last call, as lines of text; "" for none.
// Valid until the next call into the reader.
EMSCRIPTEN_KEEPALIVE const char *reader_take_warnings(page_reader *r) {
    static const char none[] = "";
    if (r->warnings_size == 0) return none;
    r->warnings_size = 0;
    return r->warnings;
}

EMSCRIPTEN_KEEPALIVE const char *reader_error(const page_reader *r) {
    return imgread_error(r->reader);
}

EMSCRIPTEN_KEEPALIVE void reader_free(page_reader *r) {
    if (r == nullptr) return;
    imgread_free(r->reader);
    free(r->rgb);
    free(r->rgba);
    free(r->warnings);
    free(r->piece);
    free(r);
}

} // extern "C"
