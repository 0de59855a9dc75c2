#include <cstring>

#include "pnm_to_img.hpp"

void clear_colors(color_table &colors) {
    // An image takes a slot a colour, so a stream of small images costs no
    // pass over the whole table each.
    for (int i = 0; i < colors.count; ++i)
        colors.slot_key[colors.used_slot[i]] = 0;
    colors.count = 0;
    colors.all_gray = true;
}

namespace {

// The index of a colour, added if it is new; -1 when there is no room.
int index_of(color_table &colors, uint32_t key) {
    // Fibonacci hashing spreads keys that differ only in their low bits.
    uint32_t slot = (key * 0x9e3779b1u) >> (32 - color_slot_bits);
    for (;; slot = (slot + 1) & (color_slots - 1)) {
        uint32_t held = colors.slot_key[slot];
        if (held == key + 1) return colors.slot_index[slot];
        if (held == 0) break;
    }
    if (colors.count == colormap_entries) return -1;
    int index = colors.count++;
    unsigned char r = static_cast<unsigned char>(key >> 16);
    unsigned char g = static_cast<unsigned char>(key >> 8);
    unsigned char b = static_cast<unsigned char>(key);
    colors.rgb[3 * index] = r;
    colors.rgb[3 * index + 1] = g;
    colors.rgb[3 * index + 2] = b;
    colors.all_gray = colors.all_gray && r == g && g == b;
    colors.slot_key[slot] = key + 1;
    colors.slot_index[slot] = static_cast<unsigned char>(index);
    colors.used_slot[index] = static_cast<uint16_t>(slot);
    return index;
}

// Samples from pixels, or from bytes three a pixel.
struct from_pixels {
    const ombrix_pixel *row;
    uint32_t red(size_t j) const { return row[j].red; }
    uint32_t green(size_t j) const { return row[j].green; }
    uint32_t blue(size_t j) const { return row[j].blue; }
};
struct from_bytes {
    const unsigned char *samples;
    uint32_t red(size_t j) const { return samples[3 * j]; }
    uint32_t green(size_t j) const { return samples[3 * j + 1]; }
    uint32_t blue(size_t j) const { return samples[3 * j + 2]; }
};

template <bool scaled, typename source>
bool index_pixels(color_table &colors, source in, size_t cols, const unsigned char *scale,
                  unsigned char *out) {
    // Neighbours often share a colour: the last one is kept at hand.
    uint32_t last_key = UINT32_MAX;
    int last_index = 0;
    for (size_t j = 0; j < cols; ++j) {
        uint32_t r = in.red(j), g = in.green(j), b = in.blue(j);
        if (scaled) {
            r = scale[r];
            g = scale[g];
            b = scale[b];
        }
        uint32_t key = r << 16 | g << 8 | b;
        if (key != last_key) {
            uint32_t slot = (key * 0x9e3779b1u) >> (32 - color_slot_bits);
            if (colors.slot_key[slot] == key + 1) {
                last_index = colors.slot_index[slot];
            } else {
                last_index = index_of(colors, key);
                if (last_index < 0) return false;
            }
            last_key = key;
        }
        out[j] = static_cast<unsigned char>(last_index);
    }
    return true;
}

} // namespace

bool index_row(color_table &colors, const ombrix_pixel *row, size_t cols,
               const unsigned char *scale, unsigned char *out) {
    return scale != nullptr ? index_pixels<true>(colors, from_pixels{row}, cols, scale, out)
                            : index_pixels<false>(colors, from_pixels{row}, cols, scale, out);
}

bool index_bytes(color_table &colors, const unsigned char *samples, size_t cols,
                 const unsigned char *scale, unsigned char *out) {
    return scale != nullptr ? index_pixels<true>(colors, from_bytes{samples}, cols, scale, out)
                            : index_pixels<false>(colors, from_bytes{samples}, cols, scale, out);
}
