#include <cstdio>
#include <cstring>

#include "pnm_to_img.hpp"

namespace {

// A tag and its "%8d" length, as one piece of bytes.
size_t chunk_start(char *out, const char *tag, int length) {
    memcpy(out, tag, img_format::tag_size);
    // Every length written here is at most 9999 * 9999, which "%8d" writes
    // in exactly eight characters.
    snprintf(out + img_format::tag_size, img_format::header_size + 1, img_format::header_format,
             length);
    return img_format::tag_size + img_format::header_size;
}

} // namespace

void write_preamble(FILE *output) {
    const unsigned char zeros[img_format::preamble_size] = {};
    ombrix_write_bytes(output, zeros, sizeof zeros);
}

void write_attributes(FILE *output, int cols, int rows, int cmaplen) {
    // Callers keep each number within four digits, so the payload is
    // exactly twelve characters.
    char chunk[img_format::tag_size + img_format::header_size + img_format::attributes_size + 1];
    size_t used = chunk_start(chunk, img_format::attributes_tag,
                              static_cast<int>(img_format::attributes_size));
    snprintf(chunk + used, img_format::attributes_size + 1, img_format::attributes_format, cols,
             rows, cmaplen);
    ombrix_write_bytes(output, chunk, used + img_format::attributes_size);
}

void write_colormap(FILE *output, const unsigned char *rgb, int entries) {
    char start[img_format::tag_size + img_format::header_size + 1];
    int length = entries * img_format::colormap_entry_size;
    size_t used = chunk_start(start, img_format::colormap_tag, length);
    ombrix_write_bytes(output, start, used);
    ombrix_write_bytes(output, rgb, static_cast<size_t>(length));
}

void write_gray_colormap(FILE *output) {
    unsigned char ramp[img_format::colormap_entry_size * colormap_entries];
    for (int i = 0; i < colormap_entries; ++i)
        memset(ramp + img_format::colormap_entry_size * i, i, img_format::colormap_entry_size);
    write_colormap(output, ramp, colormap_entries);
}

void write_pixel_data_header(FILE *output, int cols, int rows) {
    char start[img_format::tag_size + img_format::header_size + 1];
    size_t used = chunk_start(start, img_format::pixel_data_tag, cols * rows);
    ombrix_write_bytes(output, start, used);
}
