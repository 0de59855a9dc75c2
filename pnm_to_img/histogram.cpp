#include <cstdlib>

#include "reduce.hpp"

namespace reduce {

bool fill_histogram(tables &t, const unsigned char *rgb, size_t pixels) {
    // An image fills at most one bin a pixel.
    size_t room = pixels < static_cast<size_t>(bin_count) ? pixels : bin_count;
    t.keys = static_cast<uint32_t *>(calloc(room > 0 ? room : 1, sizeof(uint32_t)));
    if (t.keys == nullptr) return false;
    constexpr uint32_t low_mask = (1u << low_bits) - 1;
    int count = 0;
    for (size_t i = 0; i < pixels; ++i, rgb += 3) {
        uint32_t key = bin_of(rgb[0], rgb[1], rgb[2]);
        bin &b = t.histogram[key];
        if (b.count++ == 0) t.keys[count++] = key;
        b.low[0] += rgb[0] & low_mask;
        b.low[1] += rgb[1] & low_mask;
        b.low[2] += rgb[2] & low_mask;
    }
    t.item_count = count;
    t.items = static_cast<item *>(calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(item)));
    if (t.items == nullptr) {
        // The bins it filled go back to empty, for the next image.
        clear_histogram(t);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        item &it = t.items[i];
        it.key = t.keys[i];
        it.pixels = t.histogram[it.key];
        uint64_t half = it.pixels.count / 2;
        int mean[3];
        for (int c = 0; c < 3; ++c)
            mean[c] = static_cast<int>((sample_sum(it, c) + half) / it.pixels.count);
        it.mean = color_of(mean[0], mean[1], mean[2]);
    }
    return true;
}

void clear_histogram(tables &t) {
    // Only the bins this image filled.
    for (int i = 0; i < t.item_count; ++i)
        t.histogram[t.keys[i]] = bin{};
    free(t.keys);
    free(t.items);
    t.keys = nullptr;
    t.items = nullptr;
    t.item_count = 0;
}

} // namespace reduce
