#include "reduce.hpp"

namespace reduce {

namespace {

// Rounds of k-means at most: each moves every entry to the mean of the
// colours nearest it. Most images settle within a few; the cuts left them
// close already.
constexpr int rounds = 5;

struct cluster {
    uint64_t count;
    uint64_t sum[3];
};

} // namespace

void refine(tables &t, palette &pal) {
    cluster clusters[largest_palette];
    for (int round = 0; round < rounds; ++round) {
        make_finder(pal, t.find);
        for (int i = 0; i < pal.size; ++i)
            clusters[i] = cluster{};
        int moved = 0;
        for (int i = 0; i < t.item_count; ++i) {
            const item &it = t.items[i];
            unsigned char &guess = t.guess[it.key];
            int entry = nearest(t.find, it.mean, guess);
            if (entry != guess) {
                ++moved;
                guess = static_cast<unsigned char>(entry);
            }
            cluster &c = clusters[entry];
            c.count += it.count;
            for (int s = 0; s < 3; ++s)
                c.sum[s] += it.sum[s];
        }
        // Each entry to its colours' mean; one no colour went to stays.
        bool changed = false;
        for (int i = 0; i < pal.size; ++i) {
            const cluster &c = clusters[i];
            if (c.count == 0) continue;
            for (int s = 0; s < 3; ++s) {
                auto mean = static_cast<unsigned char>((c.sum[s] + c.count / 2) / c.count);
                changed = changed || mean != pal.rgb[3 * i + s];
                pal.rgb[3 * i + s] = mean;
            }
        }
        if (!changed || (round > 0 && moved == 0)) break;
    }
}

} // namespace reduce
