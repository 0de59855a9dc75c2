#include <algorithm>

#include "reduce.hpp"

namespace reduce {

void make_finder(const palette &pal, finder &f) {
    f.size = pal.size;
    for (int i = 0; i < pal.size; ++i)
        f.entries[i] = color_of(pal.rgb[3 * i], pal.rgb[3 * i + 1], pal.rgb[3 * i + 2]);
    // Each list in order of distance, then of index: the same order on
    // every machine, though any order by distance gives the same answers.
    uint64_t keys[largest_palette - 1];
    for (int i = 0; i < pal.size; ++i) {
        int count = 0;
        for (int j = 0; j < pal.size; ++j) {
            if (j != i)
                keys[count++] =
                    static_cast<uint64_t>(distance(f.entries[i], f.entries[j])) << 8 | j;
        }
        std::sort(keys, keys + count);
        for (int k = 0; k < count; ++k) {
            f.near_distance[i][k] = static_cast<int>(keys[k] >> 8);
            f.near_entry[i][k] = static_cast<unsigned char>(keys[k]);
        }
    }
}

void clear_cache(tables &t, size_t pixels) {
    // A slot for every four pixels or so, so that a small image clears
    // little; two at least, so that a slot is found by a shift of less than
    // 32 bits.
    int bits = 1;
    while (bits < cache_bits_most && (size_t{1} << bits) < pixels / 4)
        ++bits;
    t.cache_bits = bits;
    for (size_t i = 0; i < (size_t{1} << bits); ++i)
        t.cached_color[i] = 0;
}

int nearest_cached(tables &t, int r, int g, int b) {
    uint32_t key =
        static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    uint32_t slot = (key * 2654435761u) >> (32 - t.cache_bits);
    if (t.cached_color[slot] == key + 1) return t.cached_entry[slot];
    unsigned char &guess = t.guess[bin_of(r, g, b)];
    int entry = nearest(t.find, color_of(r, g, b), guess);
    guess = static_cast<unsigned char>(entry);
    t.cached_color[slot] = key + 1;
    t.cached_entry[slot] = static_cast<unsigned char>(entry);
    return entry;
}

int nearest(const finder &f, const color &c, int guess) {
    if (guess < 0 || guess >= f.size) guess = 0;
    // The list of from is read while its entries may still be nearer than
    // the best so far (see finder); one found much nearer than from takes
    // over, its list ending sooner.
    int from = guess, reach = distance(f.entries[from], c);
    int best = reach, best_entry = from;
    for (;;) {
        const int *near_distance = f.near_distance[from];
        const unsigned char *near_entry = f.near_entry[from];
        bool moved = false;
        for (int k = 0; k < f.size - 1 && near_distance[k] <= 2 * (reach + best); ++k) {
            int e = near_entry[k];
            int d = distance(f.entries[e], c);
            if (d < best || (d == best && e < best_entry)) {
                best = d;
                best_entry = e;
                if (3 * best < reach) {
                    moved = true;
                    break;
                }
            }
        }
        if (!moved) return best_entry;
        from = best_entry;
        reach = best;
    }
}

} // namespace reduce
