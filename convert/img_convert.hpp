// img_convert: reads one img file (an 8-byte preamble, then "AT" attributes,
// "CM" colormap and "PD" pixel data chunks) and writes one raw PPM image per
// pixel data chunk to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "convert/img_format.hpp"
#include "ombrix/ombrix.hpp"

// Every read of the run lands here; it bounds every header, payload and
// piece of a row that is held at once.
constexpr size_t work_buffer_size = img_format::reader_buffer_size;

constexpr int colormap_entries = img_format::colormap_entries;

// The one record of a run, passed by reference to every chunk handler.
struct conversion_state {
    FILE *input;
    FILE *output; // standard output, or the file -o named
    unsigned char buf[work_buffer_size];
    int32_t cols;
    int32_t rows;
    int32_t cmaplen;
    ombrix_pixel colormap[colormap_entries];
    bool have_attributes;
    bool have_colormap;
    bool have_pixel_data;
};

// The state before any chunk: no size, no colormap length, every entry black.
void init_state(conversion_state &state, FILE *input, FILE *output);

// The whole run, from the process's arguments; returns 0 when it completes.
int img_convert_main(int argc, char **argv);

// Skips the preamble, then hands each chunk found to its handler until the
// input ends.
void scan_chunks(conversion_state &state);

// The length a chunk's 8-character decimal header gives; error_text is the
// fatal report for a header cut short.
int32_t read_header(conversion_state &state, const char *error_text);

void read_attributes(conversion_state &state);
void read_colormap(conversion_state &state);
void read_pixel_data(conversion_state &state);

// A row's bytes to pixels: gray levels, or entries of the colormap.
void map_gray(ombrix_pixel *row, const unsigned char *bytes, size_t count);
void map_colormap(ombrix_pixel *row, const unsigned char *bytes, size_t count,
                  const ombrix_pixel *colormap);
