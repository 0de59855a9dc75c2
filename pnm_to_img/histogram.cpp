#include <cstdlib>

#include "reduce.hpp"

namespace reduce {

namespace {

// A channel's level in a bin: its bits, every third of the key's.
uint64_t level_of(uint32_t key, int channel) {
    uint64_t level = 0;
    for (int i = 0; i < bin_bits; ++i)
        level |= static_cast<uint64_t>(key >> (3 * i + 2 - channel) & 1) << i;
    return level;
}

static_assert(low_bits == 1, "a colour's place below its bin is its samples' low bits");

// What a pixel adds to each of its bin's two words, by its place in the bin.
struct additions {
    uint64_t to[2][colors_a_bin];
    constexpr additions() : to() {
        for (uint64_t w = 0; w < colors_a_bin; ++w) {
            to[0][w] = 1 | (w >> 2 & 1) << 32;
            to[1][w] = (w >> 1 & 1) | (w & 1) << 32;
        }
    }
};
constexpr additions adding;

} // namespace

bool fill_histogram(tables &t, const unsigned char *rgb, size_t pixels) {
    // An image fills at most one bin a pixel; each pixel's key is written
    // at the end, and kept only when its bin was empty, so one more.
    size_t room = pixels < static_cast<size_t>(bin_count) ? pixels : bin_count;
    t.keys = static_cast<uint32_t *>(calloc(room + 1, sizeof(uint32_t)));
    if (t.keys == nullptr) return false;
    uint32_t *keys = t.keys;
    bin *histogram = t.histogram;
    int count = 0;
    for (const unsigned char *end = rgb + 3 * pixels; rgb != end; rgb += 3) {
        uint32_t place = place_of(rgb[0], rgb[1], rgb[2]);
        uint32_t key = place / colors_a_bin, which = place % colors_a_bin;
        uint64_t *sums = histogram[key].sums;
        uint64_t first = sums[0];
        keys[count] = key;
        count += first == 0;
        sums[0] = first + adding.to[0][which];
        sums[1] += adding.to[1][which];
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
        const uint64_t *sums = t.histogram[it.key].sums;
        it.count = static_cast<uint32_t>(sums[0]);
        uint64_t low[3] = {sums[0] >> 32, sums[1] & 0xffffffff, sums[1] >> 32};
        uint64_t half = it.count / 2;
        int mean[3];
        for (int c = 0; c < 3; ++c) {
            it.sum[c] = it.count * (level_of(it.key, c) << low_bits) + low[c];
            mean[c] = static_cast<int>((it.sum[c] + half) / it.count);
        }
        it.mean = color_of(mean[0], mean[1], mean[2]);
    }
    return true;
}

void clear_histogram(tables &t) {
    // Only the bins this image filled, and those its dithered colours did.
    for (int i = 0; i < t.item_count; ++i)
        t.histogram[t.keys[i]] = bin{};
    for (size_t i = 0; i < t.touched_count; ++i)
        t.histogram[t.touched[i]] = bin{};
    free(t.keys);
    free(t.items);
    free(t.touched);
    t.keys = nullptr;
    t.items = nullptr;
    t.touched = nullptr;
    t.item_count = 0;
    t.touched_count = t.touched_room = 0;
}

} // namespace reduce
