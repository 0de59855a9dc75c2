// Colour reduction: the colours of a whole image, held as bytes, made into
// a palette of at most n entries and an index a pixel.
//
// The palette comes from greedy cuts of the image's colour histogram, each
// taking the cut that leaves the least error, then rounds of k-means over
// the histogram; every pixel then takes its nearest entry, or, with
// dithering, the nearest entry to its colour plus the error its neighbours
// passed on. Distances mix the squared error of the samples, which PSNR
// counts, with that of CIELAB, which follows what the eye sees: a palette
// near the best for the one alone is poor for the other. Everything is
// integer arithmetic on fixed tables, so every machine gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace reduce {

// A colour as the distances see it: its samples, and its CIELAB in quarters
// of a unit, with 512 added to a and b so that every coordinate is 0 to
// about 1000.
struct color {
    int rgb[3];
    int lab[3];
};

// The samples, and CIELAB (D65), of an sRGB colour.
color color_of(int r, int g, int b);

// The two squared errors, weighted so that CIELAB counts about as much as
// the samples do: a unit of CIELAB is worth about two of the samples.
constexpr int rgb_weight = 72;
constexpr int lab_weight = 5;
inline int distance(const color &a, const color &b) {
    int rgb = 0, lab = 0;
    for (int c = 0; c < 3; ++c) {
        int d = a.rgb[c] - b.rgb[c], e = a.lab[c] - b.lab[c];
        rgb += d * d;
        lab += e * e;
    }
    return rgb_weight * rgb + lab_weight * lab;
}

// The histogram has 7 bits a channel: fine enough that the cuts can part
// the many close colours of a photograph's large smooth areas.
constexpr int bin_bits = 7;
constexpr int low_bits = 8 - bin_bits;
constexpr int bin_count = 1 << (3 * bin_bits);

// A colour's place: the bits of its samples interleaved, red's highest
// first, so that close colours sit close in memory, as a photograph's
// neighbours mostly are. Its top 21 bits are its bin, the rest say which of
// the bin's 8 colours it is.
struct spread_table {
    uint32_t bits[256];
    constexpr spread_table() : bits() {
        for (uint32_t v = 0; v < 256; ++v) {
            for (int i = 0; i < 8; ++i)
                bits[v] |= (v >> i & 1) << (3 * i);
        }
    }
};
inline constexpr spread_table spread;

inline uint32_t place_of(int r, int g, int b) {
    return spread.bits[r] << 2 | spread.bits[g] << 1 | spread.bits[b];
}

inline uint32_t bin_of(int r, int g, int b) {
    return place_of(r, g, b) >> (3 * low_bits);
}

// The colours of a bin. While the histogram is made: how many pixels fall
// in it, and the sums of the low bits of their samples (each at most the
// count, which is below 10^8 < 2^32), so that the bin knows their exact mean,
// two to a word: the count and red's in the first, green's and blue's in the
// second. Once the palette is made, a cell: the entry of each of its colours
// that a pixel has had, and a bit each for which have one (cell_known,
// cell_entry). A bin outside the image's is all zeros.
struct bin {
    uint64_t sums[2];
};

constexpr int colors_a_bin = 1 << (3 * low_bits);

// A cell's bits, at its first 4 bytes: a bit a colour that has its entry,
// and `listed` once the bin is among those to clear.
constexpr uint32_t listed = 1u << 31;
inline uint32_t cell_known(const bin &b) {
    uint32_t known;
    memcpy(&known, &b, sizeof known);
    return known;
}
inline void set_cell_known(bin &b, uint32_t known) {
    memcpy(&b, &known, sizeof known);
}
// A colour's entry, in the byte after them.
inline unsigned char &cell_entry(bin &b, uint32_t which) {
    return reinterpret_cast<unsigned char *>(&b)[sizeof(uint32_t) + which];
}

// An occupied bin, as the cuts and k-means see it.
struct item {
    uint32_t key;
    uint32_t count;
    uint64_t sum[3]; // of each channel's samples
    color mean;      // of its pixels' samples, rounded
};

constexpr int largest_palette = 256;

struct palette {
    int size;
    unsigned char rgb[3 * largest_palette];
};

// A palette and, for each entry, the others from the nearest out, for
// finding the entry nearest a colour without trying them all. The distance
// is the squared length between points of a space of six axes (the samples
// times the root of rgb_weight, CIELAB times that of lab_weight), so the
// triangle holds: an entry e with distance(g, e) above 2 (distance(g, c) +
// best) cannot come within best of c, and g's list ends there. The lists
// are in order of a floor under each distance, a little below it at most,
// which the ends are taken from.
struct finder {
    int size;
    color entries[largest_palette];
    // The same, as the search reads them: the distance from c is c's sum of
    // weighted squares, plus the entry's, less twice the weighted products.
    struct point {
        int coordinate[6];
        int squares;
        int unused;
    } points[largest_palette];
    int near_floor[largest_palette][largest_palette - 1];
    unsigned char near_entry[largest_palette][largest_palette - 1];
    // While the lists are made: the bucket of the distance of entries i
    // and j, at [i][j] for j below i.
    uint16_t pair_bucket[largest_palette][largest_palette];
};

void make_finder(const palette &pal, finder &f);

// The entry nearest c, the lowest index among equals; guess is any index (a
// good one saves work) and never changes the answer.
int nearest(const finder &f, const color &c, int guess);

struct tables {
    bin histogram[bin_count];
    // The palette entry each bin's colours went to last: a first guess for
    // the nearest search, so the guesses of earlier images need no
    // clearing.
    unsigned char guess[bin_count];
    // The bins this image filled, as they were filled, then as items.
    uint32_t *keys;
    item *items;
    int item_count;
    finder find;
    // The bins that dithered colours fell in beyond the image's own, as
    // cells, to be cleared with them: touched_count of touched_room.
    uint32_t *touched;
    size_t touched_count, touched_room;
};

// Makes rgb (three bytes a pixel, pixels of them, cols a row) into at most
// n colours (2 to 256): the palette in out, and the index of each pixel's
// entry in the first pixels bytes of rgb. With dither, the error of each
// pixel is passed on to its neighbours still to come (Floyd-Steinberg, rows
// taken in alternating directions). False when memory ran out: the tables
// are then as they were, and rgb is lost.
bool reduce_image(tables &t, unsigned char *rgb, size_t pixels, int cols, int n, bool dither,
                  palette &out);

// The steps, for the tests. fill_histogram makes t's items; clear_histogram
// gives back what it took. Those that take memory say false when there is
// none, having taken nothing.
bool fill_histogram(tables &t, const unsigned char *rgb, size_t pixels);
void clear_histogram(tables &t);
// Greedy cuts of the items into at most n boxes: the palette of their means.
bool cut_boxes(tables &t, int n, palette &out);
// Rounds of k-means over the items, starting from the palette.
void refine(tables &t, palette &pal);

} // namespace reduce
