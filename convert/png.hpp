// PNG output of one image at a time, as the reader gives its rows: the same
// pixels as the PPM, through the system's PNG library, one row held at once.
#pragma once

#include <cstddef>

#include "img_convert.hpp"

// Where a PNG's bytes go: false on a failed write (errno set).
struct png_sink {
    bool (*write)(void *user, const void *bytes, size_t size);
    void *user;
};

// How an image is stored: its bytes as gray levels (no colormap), gray
// levels through a colormap of grays, colormap indices with the colormap
// as the palette, or RGB.
enum class png_kind { gray, mapped_gray, indexed, rgb };

struct png_image;

// Whether this build writes PNG at all.
bool png_available();

// A PNG has no image without pixels: such an image gets none.
inline bool png_can_hold(const conversion_state &state) {
    return state.cols > 0 && state.rows > 0;
}

// The kind the state's current image is stored as, known before its first
// row: gray when every pixel must be gray (no colormap, or every entry of it
// gray); else the colormap as a palette where the image is large enough for
// the palette to pay for itself, RGB where it is not.
png_kind png_kind_of(const conversion_state &state);

// Begins the PNG of the state's current image (png_can_hold), whose rows
// come from state.row_bytes (cols bytes, set by the caller) and
// state.row_pixels. Returns 0, or an error for png_error_text; a failed
// write of the sink's is png_write_failed. *image is set on success.
int png_begin(const conversion_state &state, png_sink sink, png_image *&image);

// Encodes the row the reader has just given; after the last one the PNG is
// whole. Returns 0, or an error as png_begin does.
int png_row(png_image *image, const conversion_state &state);

// What an error means, for report::png_failed.
const char *png_error_text(int error);
extern const int png_write_failed;

void png_free(png_image *image);
