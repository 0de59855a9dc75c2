#include <algorithm>
#include <cstring>

#include "img_convert.hpp"

namespace {

// A byte pair as one 16-bit lane, read as it lies in memory. A tag's lane is
// built the same way from its bytes, so the two compare alike in either byte
// order.
using lane = uint16_t;

lane tag_lane(const char *tag) {
    lane out;
    memcpy(&out, tag, sizeof out);
    return out;
}

// Set when the program or library loads; a compiler folds the copies to
// constants.
const lane attributes_lane = tag_lane(tag_attributes);
const lane colormap_lane = tag_lane(tag_colormap);
const lane pixel_data_lane = tag_lane(tag_pixel_data);

// Stray data is looked at a block at a time: a fixed count of lanes with no
// branch between them, which the compiler turns into a few wide compares.
constexpr size_t block_lanes = 32;
constexpr size_t block_size = block_lanes * tag_size;

bool block_holds_tag(const unsigned char *bytes) {
    lane lanes[block_lanes];
    memcpy(lanes, bytes, block_size);
    lane hits = 0;
    for (lane l : lanes)
        hits |= static_cast<lane>((l == attributes_lane) | (l == colormap_lane) |
                                  (l == pixel_data_lane));
    return hits != 0;
}

bool is_tag(const unsigned char *pair) {
    for (const char *tag : {tag_attributes, tag_colormap, tag_pixel_data}) {
        if (memcmp(pair, tag, tag_size) == 0) return true;
    }
    return false;
}

} // namespace

size_t find_tag(const unsigned char *bytes, size_t size) {
    size_t pairs_end = size - size % tag_size;
    size_t at = 0;
    for (;;) {
        while (at + block_size <= size && !block_holds_tag(bytes + at))
            at += block_size;
        // The block that holds a tag, or the last pairs, one by one.
        size_t stop = std::min(at + block_size, pairs_end);
        for (; at < stop; at += tag_size) {
            if (is_tag(bytes + at)) return at;
        }
        if (at >= pairs_end) return pairs_end;
    }
}
