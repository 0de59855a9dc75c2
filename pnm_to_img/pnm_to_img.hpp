// pnm_to_img: reads a stream of PNM images (P1 to P6, and PAM) and writes one
// img file: a zero preamble, then for each image an attributes chunk, a
// colormap chunk where the image needs one, and a pixel data chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "format/img_format.hpp"
#include "model.hpp"
#include "ombrix/ombrix.hpp"

// The one record of a run.
struct pnm_to_img_state {
    FILE *input;
    FILE *output;             // standard output, or the file -o named
    img_sink sink;            // to output
    ombrix_pnm_header header; // of the image being converted
    int images;               // written so far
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
    img_model model;
    // --colors: a colour image of more colours is reduced to this many (2 to
    // 256); 0 when not asked. --dither: with error diffusion.
    int max_colors;
    bool dither;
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

// index_bytes for a row of pixels: false when the row brings a colour past
// the table's limit.
bool index_row(color_table &colors, const ombrix_pixel *row, size_t cols,
               const unsigned char *scale, unsigned char *out);

// The chunks of an img file to a stream, each written whole: a failed write
// ends the run, so the sink never says no.
img_sink stream_sink(FILE *output);
void write_preamble(FILE *output);
void write_image_start(FILE *output, int cols, int rows, const unsigned char *rgb, int entries);
