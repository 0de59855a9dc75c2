// PNG through libspng, encoding row by row as the reader gives them.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <spng.h>

#include "png.hpp"

namespace {

// Below this many pixels a palette costs more than it saves: its 768 bytes
// are stored as they are, while RGB of a few thousand pixels deflates to
// about what their indices would.
constexpr int64_t smallest_indexed = 4096;

bool all_gray(const ombrix_pixel *colormap) {
    for (int i = 0; i < colormap_entries; ++i) {
        const ombrix_pixel &p = colormap[i];
        if (p.red != p.green || p.red != p.blue) return false;
    }
    return true;
}

} // namespace

struct png_image {
    spng_ctx *ctx;
    png_sink sink;
    png_kind kind;
    unsigned char *bytes;   // one row as it is encoded: gray levels or RGB
    unsigned char map[256]; // each index's gray level, for mapped_gray
};

bool png_available() {
    return true;
}

png_kind png_kind_of(const conversion_state &state) {
    // The colormap, not which of its entries the pixels select: all of it
    // is known before the first row, the pixels only after the last.
    if (!state.have_colormap) return png_kind::gray;
    if (all_gray(state.colormap)) return png_kind::mapped_gray;
    return int64_t{state.cols} * state.rows >= smallest_indexed ? png_kind::indexed : png_kind::rgb;
}

namespace {

int write_out(spng_ctx *, void *user, void *bytes, size_t size) {
    auto *image = static_cast<png_image *>(user);
    return image->sink.write(image->sink.user, bytes, size) ? 0 : SPNG_IO_ERROR;
}

} // namespace

const int png_write_failed = SPNG_IO_ERROR;

const char *png_error_text(int error) {
    return spng_strerror(error);
}

int png_begin(const conversion_state &state, png_sink sink, png_image *&out) {
    out = nullptr;
    auto *image = new (std::nothrow) png_image{};
    size_t cols = static_cast<size_t>(state.cols);
    if (image != nullptr) image->bytes = static_cast<unsigned char *>(malloc(cols * 3));
    if (image == nullptr || image->bytes == nullptr ||
        (image->ctx = spng_ctx_new(SPNG_CTX_ENCODER)) == nullptr) {
        png_free(image);
        return SPNG_EMEM;
    }
    image->sink = sink;
    image->kind = png_kind_of(state);

    spng_ihdr ihdr = {};
    ihdr.width = static_cast<uint32_t>(state.cols);
    ihdr.height = static_cast<uint32_t>(state.rows);
    ihdr.bit_depth = 8;
    switch (image->kind) {
    case png_kind::gray:
    case png_kind::mapped_gray:
        ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
        break;
    case png_kind::indexed:
        ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
        break;
    case png_kind::rgb:
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        break;
    }
    if (image->kind == png_kind::mapped_gray) {
        for (int i = 0; i < colormap_entries; ++i)
            image->map[i] = static_cast<unsigned char>(state.colormap[i].red);
    }

    int error = spng_set_png_stream(image->ctx, write_out, image);
    if (error == 0) error = spng_set_ihdr(image->ctx, &ihdr);
    if (error == 0 && image->kind == png_kind::indexed) {
        // Every entry a byte can select: the pixels are those of the PPM
        // whichever indices they use.
        spng_plte plte = {};
        plte.n_entries = colormap_entries;
        for (int i = 0; i < colormap_entries; ++i) {
            const ombrix_pixel &p = state.colormap[i];
            plte.entries[i] =
                spng_plte_entry{static_cast<uint8_t>(p.red), static_cast<uint8_t>(p.green),
                                static_cast<uint8_t>(p.blue), 255};
        }
        error = spng_set_plte(image->ctx, &plte);
    }
    if (error == 0) {
        error = spng_encode_image(image->ctx, nullptr, 0, SPNG_FMT_PNG,
                                  SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    }
    if (error != 0) {
        png_free(image);
        return error;
    }
    out = image;
    return 0;
}

int png_row(png_image *image, const conversion_state &state) {
    size_t cols = static_cast<size_t>(state.cols);
    const unsigned char *row = state.row_bytes;
    size_t size = cols;
    switch (image->kind) {
    case png_kind::gray:
    case png_kind::indexed:
        break;
    case png_kind::mapped_gray:
        for (size_t j = 0; j < cols; ++j)
            image->bytes[j] = image->map[state.row_bytes[j]];
        row = image->bytes;
        break;
    case png_kind::rgb:
        ombrix_pack_row(image->bytes, state.row_pixels, state.cols);
        row = image->bytes;
        size = cols * 3;
        break;
    }
    int error = spng_encode_row(image->ctx, row, size);
    // The last row finishes the PNG.
    return error == SPNG_EOI ? 0 : error;
}

void png_free(png_image *image) {
    if (image == nullptr) return;
    spng_ctx_free(image->ctx);
    free(image->bytes);
    delete image;
}
