#include "reduce.hpp"

namespace reduce {

void make_finder(const palette &pal, finder &f) {
    // The channel of the widest spread, by the sum of squares about the
    // mean (times the entries, in integers).
    int64_t widest = -1;
    for (int c = 0; c < 3; ++c) {
        int64_t sum = 0, squares = 0;
        for (int i = 0; i < pal.size; ++i) {
            int v = pal.rgb[3 * i + c];
            sum += v;
            squares += v * v;
        }
        int64_t spread = squares * pal.size - sum * sum;
        if (spread > widest) {
            widest = spread;
            f.channel = c;
        }
    }
    // Sorted on it, then on index, by counting: the same order on every
    // machine.
    int at_level[257] = {};
    for (int i = 0; i < pal.size; ++i)
        ++at_level[pal.rgb[3 * i + f.channel] + 1];
    for (int v = 0; v < 256; ++v)
        at_level[v + 1] += at_level[v];
    for (int v = 0; v <= 256; ++v)
        f.first_at_least[v] = at_level[v];
    for (int i = 0; i < pal.size; ++i) {
        int place = at_level[pal.rgb[3 * i + f.channel]]++;
        f.sorted[place] = color_of(pal.rgb[3 * i], pal.rgb[3 * i + 1], pal.rgb[3 * i + 2]);
        f.entry[place] = static_cast<unsigned char>(i);
        f.place_of[i] = place;
    }
    f.size = pal.size;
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
    // From the guess, then outwards from the colour's level in the sorted
    // channel: each way ends where that level alone is further than the
    // best so far.
    if (guess < 0 || guess >= f.size) guess = 0;
    int best = distance(f.sorted[f.place_of[guess]], c), best_entry = guess;
    auto consider = [&](int place) {
        int d = distance(f.sorted[place], c);
        if (d < best || (d == best && f.entry[place] < best_entry)) {
            best = d;
            best_entry = f.entry[place];
        }
    };
    int level = c.rgb[f.channel];
    int start = f.first_at_least[level];
    for (int place = start; place < f.size; ++place) {
        int d = f.sorted[place].rgb[f.channel] - level;
        if (rgb_weight * d * d > best) break;
        consider(place);
    }
    for (int place = start - 1; place >= 0; --place) {
        int d = level - f.sorted[place].rgb[f.channel];
        if (rgb_weight * d * d > best) break;
        consider(place);
    }
    return best_entry;
}

} // namespace reduce
