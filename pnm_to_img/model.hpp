// The writer of img files that pnm_to_img and libimgwrite share: the colour
// table, the reducer, the chunks, and what an image becomes (gray levels, a
// colormap of its own colours, or a reduced palette). Nothing in it reports,
// ends a run or keeps state outside its records; its drivers do the
// reporting, each in its own way, so that both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/img_format.hpp"
#include "reduce.hpp"

constexpr int colormap_entries = img_format::colormap_entries;

// The colours of one image, each once, in the order they first appear. A
// colour is found in the same two steps whatever the colours are: its high 16
// bits pick a node, its low 8 bits an entry in the node (a hash table has
// colours that all fall in one slot, and a hostile image can be made of
// them). The nodes and entries are not cleared between images: an index found
// counts only when its key is the colour looked for, so what an earlier image
// left is seen as empty, and a new image forgets only its keys and counts.
// Zeroed once.
struct color_table {
    int count;
    int limit; // colours it takes at most: 256, or fewer when reducing
    unsigned char rgb[img_format::colormap_entry_size * colormap_entries];
    bool all_gray; // every colour so far has equal samples
    // Each colour's 24-bit key; past count, none (0xffffffff).
    uint32_t key[colormap_entries];
    // A colour a node at most, so never more nodes than colours.
    int nodes;
    uint32_t node_high[colormap_entries];             // the high bits each node serves
    unsigned char node_of[1 << 16];                   // by high bits: its node
    unsigned char index_in[colormap_entries][1 << 8]; // by node and low bits: the index
};

void clear_colors(color_table &colors);

// Scales a row of samples as bytes, three a pixel (through scale, or not at
// all when it is nullptr: samples already 0..255), and puts the index of
// each colour in out, adding colours as they first appear. Returns false
// when the row brings a colour past the table's limit.
bool index_bytes(color_table &colors, const unsigned char *samples, size_t cols,
                 const unsigned char *scale, unsigned char *out);
// The same for samples already 0..255, returning how many pixels it indexed
// before the first colour past the table's limit (all of them when none
// was). out may be samples itself: index i lands on byte i, which no later
// pixel is read from.
size_t index_samples(color_table &colors, const unsigned char *samples, size_t pixels,
                     unsigned char *out);

// The colormap whose entry i is the gray level i, so gray bytes mean what
// they say.
const unsigned char *gray_ramp();

// Where the bytes of an img file go: write returns false when they could
// not be written, and the writer then stops.
struct img_sink {
    bool (*write)(void *user, const void *bytes, size_t size);
    void *user;
};

// What the images of one img file share. Zeroed to begin a file.
struct img_model {
    // Once a colormap is written, a reader maps every later byte through it,
    // so every later image must bring its own.
    bool colormap_in_force;
    color_table colors;
    reduce::tables *reducing; // made for the first image reduced
};

enum class model_status : uint8_t { ok, too_many_colors, out_of_memory, write_failed };

// Gives back what the model took; it may then begin another file.
void free_model(img_model &model);

// The chunks of an img file, each written whole.
bool write_preamble(const img_sink &sink);
// The chunks before an image's pixel bytes, in one write: its attributes, a
// colormap of entries colours (red, green, blue each) where entries is not
// 0, and its pixel data header. Each side is at most 9999.
bool write_image_start(const img_sink &sink, int cols, int rows, const unsigned char *rgb,
                       int entries);
// The chunks before a gray image's bytes, which are its gray levels: with no
// colormap, or, once one is in force, with the colormap that maps each level
// to itself.
bool start_gray(img_model &model, const img_sink &sink, int cols, int rows);
// An image whose colours model.colors holds, and its indices (which it may
// change): as gray levels where every colour is gray, else with its
// colormap.
model_status write_indexed(img_model &model, const img_sink &sink, int cols, int rows,
                           unsigned char *indices);
// A colour image held as its samples, three bytes a pixel, whose front then
// takes its bytes. With max_colors (2 to 256), one of more colours is
// reduced to that many, dithered on request; with 0, one of more than 256
// colours is too_many_colors and nothing is written. An image of few
// enough colours is written as it would be without reduction.
model_status write_samples(img_model &model, const img_sink &sink, unsigned char *rgb, int cols,
                           int rows, int max_colors, bool dither);
