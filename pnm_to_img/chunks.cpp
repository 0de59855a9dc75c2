#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "pnm_to_img.hpp"

namespace {

// n as printf writes it in width characters ("%8d" with pad ' ', "%04d"
// with pad '0'), for an n of 0 to 99999999 that fits the width: a file of
// many small images spends its time on these, and printf would cost more
// than the images.
void put_number(char *out, size_t width, int n, char pad) {
    unsigned value = static_cast<unsigned>(n);
    size_t i = width;
    do {
        out[--i] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && i > 0);
    while (i > 0)
        out[--i] = pad;
}

// A tag and its "%8d" length, as one piece of bytes.
size_t chunk_start(char *out, const char *tag, int length) {
    memcpy(out, tag, img_format::tag_size);
    // Every length written here is at most 9999 * 9999, which fits eight
    // characters.
    put_number(out + img_format::tag_size, img_format::header_size, length, ' ');
    return img_format::tag_size + img_format::header_size;
}

} // namespace

void write_preamble(FILE *output) {
    const unsigned char zeros[img_format::preamble_size] = {};
    ombrix_write_bytes(output, zeros, sizeof zeros);
}

void write_image_start(FILE *output, int cols, int rows, const unsigned char *rgb, int entries) {
    // Callers keep each number within four digits and the colormap within
    // its 256 entries, so every piece has its fixed size.
    constexpr size_t start_size = img_format::tag_size + img_format::header_size;
    char chunks[3 * start_size + img_format::attributes_size +
                img_format::colormap_entry_size * colormap_entries];
    size_t used = chunk_start(chunks, img_format::attributes_tag,
                              static_cast<int>(img_format::attributes_size));
    // As img_format::attributes_format writes them.
    for (int value : {cols, rows, entries}) {
        put_number(chunks + used, img_format::attribute_width, value, '0');
        used += img_format::attribute_width;
    }
    if (entries > 0) {
        int length = entries * img_format::colormap_entry_size;
        used += chunk_start(chunks + used, img_format::colormap_tag, length);
        memcpy(chunks + used, rgb, static_cast<size_t>(length));
        used += static_cast<size_t>(length);
    }
    used += chunk_start(chunks + used, img_format::pixel_data_tag, cols * rows);
    // One write: a file of many small images would otherwise spend its time
    // in the calls.
    ombrix_write_bytes(output, chunks, used);
}

const unsigned char *gray_ramp() {
    static unsigned char ramp[img_format::colormap_entry_size * colormap_entries];
    if (ramp[img_format::colormap_entry_size * (colormap_entries - 1)] == 0) {
        for (int i = 0; i < colormap_entries; ++i)
            memset(ramp + img_format::colormap_entry_size * i, i, img_format::colormap_entry_size);
    }
    return ramp;
}
