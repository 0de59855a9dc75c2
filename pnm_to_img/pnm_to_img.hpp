// pnm_to_img: reads a stream of PNM images (P1 to P6, and PAM) and writes one
// img file: a zero preamble, then for each image an attributes chunk, a
// colormap chunk where the image needs one, and a pixel data chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "format/img_format.hpp"
#include "ombrix/ombrix.hpp"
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

// The one record of a run.
struct pnm_to_img_state {
    FILE *input;
    FILE *output;             // standard output, or the file -o named
    ombrix_pnm_header header; // of the image being converted
    int images;               // written so far
    // Once a colormap is written, a reader maps every later byte through it,
    // so every later image must bring its own.
    bool colormap_in_force;
    // Sample to 0..255 for maxval scale_maxval (0 before any), built for an
    // image only when it has at least as many samples as the table has
    // entries: an image costs what its pixels and header cost, however
    // often maxval changes.
    unsigned char scale[65536];
    int scale_maxval;
    uint64_t scale_entries; // filled in the run, which no image pays more than its samples for
    // A batch of gray levels scaled from byte rows, grown as needed.
    unsigned char *scaled;
    size_t scaled_capacity;
    color_table colors;
    // --colors: a colour image of more colours is reduced to this many (2 to
    // 256); 0 when not asked. --dither: with error diffusion.
    int max_colors;
    bool dither;
    reduce::tables *reducing; // made for the first image reduced
};

void init_state(pnm_to_img_state &state, FILE *input, FILE *output);
void free_state(pnm_to_img_state &state);

// The whole run, from the process's arguments; returns 0 when it completes.
int pnm_to_img_main(int argc, char **argv);

// Every image of the input, then the end of the stream.
void convert_stream(pnm_to_img_state &state);

// One image, whose header is in the state.
void convert_image(pnm_to_img_state &state);

// round(v * 255 / maxval), in integers.
inline unsigned char scale_sample(uint32_t v, uint32_t maxval) {
    return static_cast<unsigned char>((v * 255 + maxval / 2) / maxval);
}
// The table of scale_sample for samples 0 to maxval.
void build_scale(unsigned char *table, int maxval);

void clear_colors(color_table &colors);

// Scales a row of pixels (through scale, or not at all when it is nullptr:
// samples already 0..255) and puts the index of each colour in out, adding
// colours as they first appear. Returns false when the row brings a colour
// past the 256 a colormap holds.
bool index_row(color_table &colors, const ombrix_pixel *row, size_t cols,
               const unsigned char *scale, unsigned char *out);
// The same for a row of samples as bytes, three a pixel.
bool index_bytes(color_table &colors, const unsigned char *samples, size_t cols,
                 const unsigned char *scale, unsigned char *out);
// The same for samples already 0..255, returning how many pixels it indexed
// before the first colour past the table's limit (all of them when none
// was). out may be samples itself: index i lands on byte i, which no later
// pixel is read from.
size_t index_samples(color_table &colors, const unsigned char *samples, size_t pixels,
                     unsigned char *out);

// The chunks of an img file, each written whole.
void write_preamble(FILE *output);
// The chunks before an image's pixel bytes, in one write: its attributes, a
// colormap of entries colours (red, green, blue each) where entries is not
// 0, and its pixel data header.
void write_image_start(FILE *output, int cols, int rows, const unsigned char *rgb, int entries);
// The colormap whose entry i is the gray level i, so gray bytes mean what
// they say.
const unsigned char *gray_ramp();
