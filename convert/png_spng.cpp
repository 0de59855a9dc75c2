// PNG through libspng, encoding row by row as the reader gives them.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <spng.h>

#include "png.hpp"

namespace {

// A palette pays for itself where the image has this many pixels for each
// of its entries: below that its 3 bytes an entry, stored as they are, cost
// more than RGB, which small images deflate well.
constexpr int64_t pixels_per_entry = 16;

bool all_gray(const ombrix_pixel *colormap) {
    for (int i = 0; i < colormap_entries; ++i) {
        const ombrix_pixel &p = colormap[i];
        if (p.red != p.green || p.red != p.blue) return false;
    }
    return true;
}

// The colormap as a PNG palette: each colour once, in the order the
// colormap first has it, so that the entries past a short colormap (all
// black, or what an earlier one left) take one entry, not one each; and
// each byte's index into it. The pixels are the same: a byte's index has
// its entry's colour.
struct palette {
    int entries;
    int depth; // bits an index: 1, 2, 4 or 8, as few as the entries need
    unsigned char index_of[colormap_entries];
    spng_plte_entry colors[colormap_entries];
};

void make_palette(const ombrix_pixel *colormap, palette &out) {
    out.entries = 0;
    for (int b = 0; b < colormap_entries; ++b) {
        spng_plte_entry color{static_cast<uint8_t>(colormap[b].red),
                              static_cast<uint8_t>(colormap[b].green),
                              static_cast<uint8_t>(colormap[b].blue), 255};
        int j = 0;
        while (j < out.entries && memcmp(&out.colors[j], &color, sizeof color) != 0)
            ++j;
        if (j == out.entries) out.colors[out.entries++] = color;
        out.index_of[b] = static_cast<unsigned char>(j);
    }
    out.depth = out.entries <= 2 ? 1 : out.entries <= 4 ? 2 : out.entries <= 16 ? 4 : 8;
}

png_kind kind_of(const conversion_state &state, const palette &colors) {
    // The colormap, not which of its entries the pixels select: all of it
    // is known before the first row, the pixels only after the last.
    if (!state.have_colormap) return png_kind::gray;
    if (all_gray(state.colormap)) return png_kind::mapped_gray;
    return int64_t{state.cols} * state.rows >= pixels_per_entry * colors.entries ? png_kind::indexed
                                                                                 : png_kind::rgb;
}

} // namespace

struct png_image {
    spng_ctx *ctx;
    png_sink sink;
    png_kind kind;
    unsigned char *bytes;   // a row as it is encoded: gray levels, indices or RGB
    unsigned char map[256]; // each byte's gray level, for mapped_gray
    palette colors;         // for indexed
};

bool png_available() {
    return true;
}

png_kind png_kind_of(const conversion_state &state) {
    palette colors;
    make_palette(state.colormap, colors);
    return kind_of(state, colors);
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
    make_palette(state.colormap, image->colors);
    image->kind = kind_of(state, image->colors);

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
        ihdr.bit_depth = static_cast<uint8_t>(image->colors.depth);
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
        // Every colour a byte can select: the pixels are those of the PPM
        // whichever bytes the rows hold.
        spng_plte plte = {};
        plte.n_entries = static_cast<uint32_t>(image->colors.entries);
        memcpy(plte.entries, image->colors.colors,
               sizeof plte.entries[0] * static_cast<size_t>(image->colors.entries));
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
        break;
    case png_kind::mapped_gray:
        for (size_t j = 0; j < cols; ++j)
            image->bytes[j] = image->map[state.row_bytes[j]];
        row = image->bytes;
        break;
    case png_kind::indexed: {
        // Indices packed as the depth has them, the first in the high bits.
        const palette &colors = image->colors;
        size_t depth = static_cast<size_t>(colors.depth);
        size = (cols * depth + 7) / 8;
        if (depth == 8) {
            for (size_t j = 0; j < cols; ++j)
                image->bytes[j] = colors.index_of[state.row_bytes[j]];
        } else {
            memset(image->bytes, 0, size);
            for (size_t j = 0; j < cols; ++j) {
                size_t bit = j * depth;
                image->bytes[bit / 8] = static_cast<unsigned char>(
                    image->bytes[bit / 8] | colors.index_of[state.row_bytes[j]]
                                                << (8 - depth - bit % 8));
            }
        }
        row = image->bytes;
        break;
    }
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
