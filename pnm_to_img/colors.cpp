#include <cstring>

#include "pnm_to_img.hpp"

void clear_colors(color_table &colors) {
    // Entries left by the last image may point at any index: no index names
    // a colour until this image gives it one. 0xffffffff is no 24-bit key.
    memset(colors.key, 0xff, sizeof colors.key);
    colors.count = 0;
    colors.limit = colormap_entries;
    colors.nodes = 0;
    colors.all_gray = true;
}

namespace {

// The index of a colour, or -1 when the image has not had it. Whatever node
// and entry the key leads to, left over or not, the index found counts only
// if it names this very key, so no check on the way is needed.
inline int find_color(const color_table &colors, uint32_t key) {
    int index = colors.index_in[colors.node_of[key >> 8]][key & 0xff];
    return colors.key[index] == key ? index : -1;
}

// Adds a colour the image has not had; -1 when there is no room.
int add_color(color_table &colors, uint32_t key) {
    if (colors.count == colors.limit) return -1;
    uint32_t high = key >> 8;
    int node = colors.node_of[high];
    if (node >= colors.nodes || colors.node_high[node] != high) {
        node = colors.nodes++;
        colors.node_high[node] = high;
        colors.node_of[high] = static_cast<unsigned char>(node);
    }
    int index = colors.count++;
    colors.key[index] = key;
    colors.index_in[node][key & 0xff] = static_cast<unsigned char>(index);
    unsigned char r = static_cast<unsigned char>(key >> 16);
    unsigned char g = static_cast<unsigned char>(key >> 8);
    unsigned char b = static_cast<unsigned char>(key);
    colors.rgb[3 * index] = r;
    colors.rgb[3 * index + 1] = g;
    colors.rgb[3 * index + 2] = b;
    colors.all_gray = colors.all_gray && r == g && g == b;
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

// Returns how many pixels it indexed: cols, or fewer when a colour found no
// room.
template <bool scaled, typename source>
size_t index_pixels(color_table &colors, source in, size_t cols, const unsigned char *scale,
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
            last_index = find_color(colors, key);
            if (last_index < 0) {
                last_index = add_color(colors, key);
                if (last_index < 0) return j;
            }
            last_key = key;
        }
        out[j] = static_cast<unsigned char>(last_index);
    }
    return cols;
}

} // namespace

bool index_row(color_table &colors, const ombrix_pixel *row, size_t cols,
               const unsigned char *scale, unsigned char *out) {
    return (scale != nullptr
                ? index_pixels<true>(colors, from_pixels{row}, cols, scale, out)
                : index_pixels<false>(colors, from_pixels{row}, cols, scale, out)) == cols;
}

bool index_bytes(color_table &colors, const unsigned char *samples, size_t cols,
                 const unsigned char *scale, unsigned char *out) {
    return (scale != nullptr
                ? index_pixels<true>(colors, from_bytes{samples}, cols, scale, out)
                : index_pixels<false>(colors, from_bytes{samples}, cols, scale, out)) == cols;
}

size_t index_samples(color_table &colors, const unsigned char *samples, size_t pixels,
                     unsigned char *out) {
    return index_pixels<false>(colors, from_bytes{samples}, pixels, nullptr, out);
}
