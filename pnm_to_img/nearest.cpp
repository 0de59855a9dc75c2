#include <bit>

#include "reduce.hpp"

namespace reduce {

namespace {

// Distances in buckets no wider than a sixteenth of what they hold: below
// 32 one each; above, by the place of the highest bit and the 4 after it.
constexpr int exact_below = 32;
constexpr int bucket_count = exact_below + 16 * (32 - 5);

int bucket_of(int d) {
    if (d < exact_below) return d;
    int shift = std::bit_width(static_cast<unsigned>(d)) - 5;
    return exact_below + 16 * (shift - 1) + ((d >> shift) & 15);
}

// The least distance in a bucket.
int floor_of(int bucket) {
    if (bucket < exact_below) return bucket;
    int shift = (bucket - exact_below) / 16 + 1;
    return (16 + (bucket - exact_below) % 16) << shift;
}

} // namespace

void make_finder(const palette &pal, finder &f) {
    f.size = pal.size;
    for (int i = 0; i < pal.size; ++i) {
        color &c = f.entries[i];
        c = color_of(pal.rgb[3 * i], pal.rgb[3 * i + 1], pal.rgb[3 * i + 2]);
        finder::point &p = f.points[i];
        p.squares = 0;
        for (int k = 0; k < 3; ++k) {
            p.coordinate[k] = c.rgb[k];
            p.coordinate[3 + k] = c.lab[k];
            p.squares += rgb_weight * c.rgb[k] * c.rgb[k] + lab_weight * c.lab[k] * c.lab[k];
        }
        p.unused = 0;
    }
    // The bucket of each pair's distance, worked out once for both.
    for (int i = 0; i < pal.size; ++i) {
        for (int j = 0; j < i; ++j)
            f.pair_bucket[i][j] =
                static_cast<uint16_t>(bucket_of(distance(f.entries[i], f.entries[j])));
    }
    // Each list by bucket, by counting, then in index order within one: the
    // same lists on every machine, though the answers do not depend on it.
    for (int i = 0; i < pal.size; ++i) {
        int at[bucket_count + 1] = {};
        int top = 0;
        for (int j = 0; j < pal.size; ++j) {
            if (j == i) continue;
            int b = i > j ? f.pair_bucket[i][j] : f.pair_bucket[j][i];
            ++at[b + 1];
            top = b > top ? b : top;
        }
        for (int k = 0; k < top; ++k)
            at[k + 1] += at[k];
        for (int j = 0; j < pal.size; ++j) {
            if (j == i) continue;
            int b = i > j ? f.pair_bucket[i][j] : f.pair_bucket[j][i];
            int place = at[b]++;
            f.near_floor[i][place] = floor_of(b);
            f.near_entry[i][place] = static_cast<unsigned char>(j);
        }
    }
}

int nearest(const finder &f, const color &c, int guess) {
    if (guess < 0 || guess >= f.size) guess = 0;
    // Every term is below 10^8 (samples to 255, CIELAB to 1000), so the sums
    // stay within an int.
    int twice[6], own = 0;
    for (int k = 0; k < 3; ++k) {
        twice[k] = 2 * rgb_weight * c.rgb[k];
        twice[3 + k] = 2 * lab_weight * c.lab[k];
        own += rgb_weight * c.rgb[k] * c.rgb[k] + lab_weight * c.lab[k] * c.lab[k];
    }
    auto distance_to = [&](int e) {
        const finder::point &p = f.points[e];
        return own + p.squares -
               (twice[0] * p.coordinate[0] + twice[1] * p.coordinate[1] +
                twice[2] * p.coordinate[2] + twice[3] * p.coordinate[3] +
                twice[4] * p.coordinate[4] + twice[5] * p.coordinate[5]);
    };
    // The list of from is read while its entries may still be nearer than
    // the best so far (see finder); one found much nearer than from takes
    // over, its list ending sooner.
    int from = guess, reach = distance_to(from);
    int best = reach, best_entry = from;
    for (;;) {
        const int *near_floor = f.near_floor[from];
        const unsigned char *near_entry = f.near_entry[from];
        int others = f.size - 1, end = 2 * (reach + best);
        bool moved = false;
        for (int k = 0; k < others && near_floor[k] <= end; ++k) {
            int e = near_entry[k];
            int d = distance_to(e);
            if (d < best || (d == best && e < best_entry)) {
                best = d;
                best_entry = e;
                if (3 * best < reach) {
                    moved = true;
                    break;
                }
                end = 2 * (reach + best);
            }
        }
        if (!moved) return best_entry;
        from = best_entry;
        reach = best;
    }
}

} // namespace reduce
