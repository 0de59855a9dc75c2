#include <cstdlib>
#include <cstring>

#include "reduce.hpp"

namespace reduce {

namespace {

// Each pixel to its nearest entry, its index written over the front of the
// image: index i lands on byte i, which no pixel after pixel i is read from.
// A colour's entry is found once and kept in its bin's cell; entries are
// numbered in the order the image first uses them, as an image written
// unreduced has them, in out.
void map_pixels(tables &t, const palette &pal, unsigned char *rgb, size_t pixels, palette &out) {
    for (int i = 0; i < t.item_count; ++i)
        t.histogram[t.keys[i]] = bin{};
    int order[largest_palette];
    for (int i = 0; i < pal.size; ++i)
        order[i] = -1;
    int used = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char *p = rgb + 3 * i;
        int r = p[0], g = p[1], b = p[2];
        uint32_t place = place_of(r, g, b);
        uint32_t key = place / colors_a_bin, which = place % colors_a_bin;
        bin &cell = t.histogram[key];
        uint32_t known = cell_known(cell);
        if ((known >> which & 1) == 0) {
            int entry = nearest(t.find, color_of(r, g, b), t.guess[key]);
            if (order[entry] < 0) {
                order[entry] = used;
                memcpy(out.rgb + 3 * used, pal.rgb + 3 * entry, 3);
                ++used;
            }
            cell_entry(cell, which) = static_cast<unsigned char>(order[entry]);
            set_cell_known(cell, known | 1u << which);
        }
        rgb[i] = cell_entry(cell, which);
    }
    out.size = used;
}

// The entry nearest a dithered colour, found once a colour and kept in its
// bin's cell: a bin beyond the image's own is listed, to be cleared after.
// -1 where there is no memory to list it.
int dithered_entry(tables &t, int r, int g, int b, int guess) {
    uint32_t place = place_of(r, g, b);
    uint32_t key = place / colors_a_bin, which = place % colors_a_bin;
    bin &cell = t.histogram[key];
    uint32_t known = cell_known(cell);
    if (known >> which & 1) return cell_entry(cell, which);
    if ((known & listed) == 0) {
        if (t.touched_count == t.touched_room) {
            // A bin a pixel at most, and each bin once.
            size_t room = t.touched_room == 0 ? 4096 : 2 * t.touched_room;
            auto *grown = static_cast<uint32_t *>(realloc(t.touched, room * sizeof(uint32_t)));
            if (grown == nullptr) return -1;
            t.touched = grown;
            t.touched_room = room;
        }
        t.touched[t.touched_count++] = key;
    }
    int entry = nearest(t.find, color_of(r, g, b), guess);
    cell_entry(cell, which) = static_cast<unsigned char>(entry);
    set_cell_known(cell, known | listed | 1u << which);
    return entry;
}

int clamp(int v, int low, int high) {
    return v < low ? low : v > high ? high : v;
}

// Floyd-Steinberg, rows in alternating directions so that the error does
// not drift one way; errors in sixteenths of a level. Three quarters of a
// pixel's error is passed on, and no more than a limit that grows as the
// palette shrinks (4 levels for 256 entries, 64 for 16, all of it for 4
// or fewer): where entries are close, smooth areas are dithered while an
// edge does not spray its error over its neighbours as noise; where they
// are few, the error must travel for the pixels to mix to the colour. Indices go over the
// front of the image as in map_pixels: a row's indices land before its own
// samples, but for the first row's, which runs left to right.
bool dither_pixels(tables &t, const palette &pal, unsigned char *rgb, size_t pixels, int cols) {
    const int largest_error = 16 * 1024 / (pal.size > 4 ? pal.size : 4);
    size_t width = static_cast<size_t>(cols);
    // The errors for this row and the next, with a spare pixel at each end.
    size_t row_room = 3 * (width + 2);
    auto *errors = static_cast<int *>(calloc(2 * row_room, sizeof(int)));
    if (errors == nullptr) return false;
    int *here = errors, *next = errors + row_room;
    size_t rows = width == 0 ? 0 : pixels / width;
    for (size_t y = 0; y < rows; ++y) {
        bool forwards = y % 2 == 0;
        int step = forwards ? 3 : -3;
        memset(next, 0, row_room * sizeof(int));
        for (size_t k = 0; k < width; ++k) {
            size_t x = forwards ? k : width - 1 - k;
            size_t at = y * width + x;
            const unsigned char *p = rgb + 3 * at;
            int *e = here + 3 * (x + 1), *below = next + 3 * (x + 1);
            int want[3], level[3];
            for (int c = 0; c < 3; ++c) {
                want[c] = clamp(p[c] * 16 + e[c], 0, 255 * 16);
                level[c] = (want[c] + 8) >> 4;
            }
            // The entry k-means gave the pixel's own bin is a near guess:
            // the error passed on is small where entries are many.
            int entry =
                dithered_entry(t, level[0], level[1], level[2], t.guess[bin_of(p[0], p[1], p[2])]);
            if (entry < 0) {
                free(errors);
                return false;
            }
            rgb[at] = static_cast<unsigned char>(entry);
            // 7/16 ahead, 3/16 behind below, 5/16 below and the rest ahead
            // below, so that no error is lost to rounding.
            for (int c = 0; c < 3; ++c) {
                int error = clamp((want[c] - pal.rgb[3 * entry + c] * 16) * 3 / 4, -largest_error,
                                  largest_error);
                int ahead = error * 7 / 16, behind = error * 3 / 16, under = error * 5 / 16;
                e[c + step] += ahead;
                below[c - step] += behind;
                below[c] += under;
                below[c + step] += error - ahead - behind - under;
            }
        }
        int *swap = here;
        here = next;
        next = swap;
    }
    free(errors);
    return true;
}

} // namespace

bool reduce_image(tables &t, unsigned char *rgb, size_t pixels, int cols, int n, bool dither,
                  palette &out) {
    if (!fill_histogram(t, rgb, pixels)) return false;
    palette pal;
    bool cut = cut_boxes(t, n, pal);
    if (cut) refine(t, pal);
    // The items are done with; the bins stay until the pixels are mapped.
    free(t.items);
    t.items = nullptr;
    if (!cut) {
        clear_histogram(t);
        return false;
    }

    make_finder(pal, t.find);
    if (!dither) {
        map_pixels(t, pal, rgb, pixels, out);
        clear_histogram(t);
        return true;
    }
    // The image's bins become cells, listed already.
    for (int i = 0; i < t.item_count; ++i) {
        t.histogram[t.keys[i]] = bin{};
        set_cell_known(t.histogram[t.keys[i]], listed);
    }
    bool dithered = dither_pixels(t, pal, rgb, pixels, cols);
    clear_histogram(t);
    if (!dithered) return false;

    // Entries in the order the image first uses them, as an image written
    // unreduced has them; an entry no pixel took is left out.
    int order[largest_palette];
    for (int i = 0; i < pal.size; ++i)
        order[i] = -1;
    int used = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int &o = order[rgb[i]];
        if (o < 0) {
            o = used++;
            memcpy(out.rgb + 3 * o, pal.rgb + 3 * rgb[i], 3);
        }
        rgb[i] = static_cast<unsigned char>(o);
    }
    out.size = used;
    return true;
}

} // namespace reduce
