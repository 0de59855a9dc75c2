#include <cstdlib>
#include <cstring>

#include "reduce.hpp"

namespace reduce {

namespace {

// floor(s * s / n) within 64 bits: s is at most 1000 * n (a sample or a
// CIELAB coordinate n times) and n is below 10^8 (no image has more than
// 9999 x 9999 pixels), so r * s stays below 10^19.
uint64_t square_over(uint64_t s, uint64_t n) {
    uint64_t q = s / n, r = s % n;
    return q * s + r * s / n;
}

// What a group of pixels adds up to: their count, and the sums of their
// samples and of their CIELAB coordinates.
struct totals {
    uint64_t count;
    uint64_t sum[6];
};

void add(totals &to, const totals &from) {
    to.count += from.count;
    for (int c = 0; c < 6; ++c)
        to.sum[c] += from.sum[c];
}

totals minus(const totals &a, const totals &b) {
    totals out = a;
    out.count -= b.count;
    for (int c = 0; c < 6; ++c)
        out.sum[c] -= b.sum[c];
    return out;
}

// How much of the pixels' spread their mean explains: the error they leave
// is their sum of squares less this, so the cut that raises the halves' fit
// most leaves the least error.
uint64_t fit(const totals &t) {
    if (t.count == 0) return 0;
    uint64_t rgb = 0, lab = 0;
    for (int c = 0; c < 3; ++c) {
        rgb += square_over(t.sum[c], t.count);
        lab += square_over(t.sum[3 + c], t.count);
    }
    return rgb_weight * rgb + lab_weight * lab;
}

totals totals_of(const item &it) {
    totals t{it.count, {}};
    for (int c = 0; c < 3; ++c) {
        t.sum[c] = it.sum[c];
        t.sum[3 + c] = static_cast<uint64_t>(it.count) * static_cast<uint64_t>(it.mean.lab[c]);
    }
    return t;
}

struct box {
    int begin, end;      // its items
    int low[3], high[3]; // the levels their means may have, by channel
    totals all;
    // Its best cut: items whose mean sample in channel is below value go
    // first, and first holds their totals.
    int channel, value;
    totals first;
    uint64_t gain; // 0: nothing to gain by a cut
};

// The totals of a box's items by each channel's mean sample.
using levels = totals[3][256];

// Finds a box's best cut: only a change of level can part its items.
// by_level is all zeros before and after: only the levels within the box's
// bounds are filled, looked through and cleared.
void plan_cut(const tables &t, box &b, levels &by_level) {
    for (int i = b.begin; i < b.end; ++i) {
        const item &it = t.items[i];
        totals sums = totals_of(it);
        for (int c = 0; c < 3; ++c)
            add(by_level[c][it.mean.rgb[c]], sums);
    }
    uint64_t whole = fit(b.all), best = whole;
    for (int c = 0; c < 3; ++c) {
        totals first{};
        // The last level, which no cut can leave below it, is never tried.
        for (int v = b.low[c]; v <= b.high[c] && v < 255; ++v) {
            if (by_level[c][v].count == 0) continue;
            add(first, by_level[c][v]);
            if (first.count == b.all.count) break;
            uint64_t value = fit(first) + fit(minus(b.all, first));
            // Ties go to the first channel and level.
            if (value > best) {
                best = value;
                b.channel = c;
                b.value = v + 1;
                b.first = first;
            }
        }
        memset(&by_level[c][b.low[c]], 0,
               sizeof(totals) * static_cast<size_t>(b.high[c] - b.low[c] + 1));
    }
    b.gain = best - whole;
}

// A box of the items from begin to end, their levels within those of
// within, but for channel, whose levels are from low to high.
box make_box(const tables &t, int begin, int end, const totals &all, const box &within, int channel,
             int low, int high, levels &by_level) {
    box b{};
    b.begin = begin;
    b.end = end;
    b.all = all;
    for (int c = 0; c < 3; ++c) {
        b.low[c] = within.low[c];
        b.high[c] = within.high[c];
    }
    b.low[channel] = low;
    b.high[channel] = high;
    if (end - begin > 1) plan_cut(t, b, by_level);
    return b;
}

// Puts a box's items below its cut first; returns where the rest start.
int part(tables &t, const box &b) {
    int low = b.begin, high = b.end - 1;
    for (;;) {
        while (low <= high && t.items[low].mean.rgb[b.channel] < b.value)
            ++low;
        while (low <= high && t.items[high].mean.rgb[b.channel] >= b.value)
            --high;
        if (low >= high) return low;
        item swap = t.items[low];
        t.items[low] = t.items[high];
        t.items[high] = swap;
    }
}

struct cutting {
    box boxes[largest_palette];
    levels by_level;
};

} // namespace

bool cut_boxes(tables &t, int n, palette &out) {
    // Some 50 KB, too much for some stacks.
    auto *work = static_cast<cutting *>(calloc(1, sizeof(cutting)));
    if (work == nullptr) return false;
    totals all{};
    for (int i = 0; i < t.item_count; ++i)
        add(all, totals_of(t.items[i]));
    int count = 1;
    box everything{};
    for (int &high : everything.high)
        high = 255;
    work->boxes[0] = make_box(t, 0, t.item_count, all, everything, 0, 0, 255, work->by_level);
    while (count < n) {
        // The box whose cut gains most; the first among equals.
        int pick = -1;
        for (int i = 0; i < count; ++i) {
            if (work->boxes[i].gain > 0 &&
                (pick < 0 || work->boxes[i].gain > work->boxes[pick].gain))
                pick = i;
        }
        if (pick < 0) break;
        box b = work->boxes[pick];
        int middle = part(t, b);
        work->boxes[pick] = make_box(t, b.begin, middle, b.first, b, b.channel, b.low[b.channel],
                                     b.value - 1, work->by_level);
        work->boxes[count++] = make_box(t, middle, b.end, minus(b.all, b.first), b, b.channel,
                                        b.value, b.high[b.channel], work->by_level);
    }
    out.size = count;
    for (int i = 0; i < count; ++i) {
        // The box an item fell in is its first guess at its nearest entry.
        for (int k = work->boxes[i].begin; k < work->boxes[i].end; ++k)
            t.guess[t.items[k].key] = static_cast<unsigned char>(i);
        const totals &a = work->boxes[i].all;
        for (int c = 0; c < 3; ++c)
            out.rgb[3 * i + c] = static_cast<unsigned char>((a.sum[c] + a.count / 2) / a.count);
    }
    free(work);
    return true;
}

} // namespace reduce
