// img_convert: reads one img file (an 8-byte preamble, then "AT" attributes,
// "CM" colormap and "PD" pixel data chunks) and writes one raw PPM image per
// pixel data chunk to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "format/img_format.hpp"
#include "ombrix/ombrix.hpp"

// Every read of the run lands here; it bounds every header, payload and
// piece of a row that is held at once.
constexpr size_t work_buffer_size = img_format::reader_buffer_size;

constexpr int colormap_entries = img_format::colormap_entries;

inline constexpr const char *tag_attributes = img_format::attributes_tag;
inline constexpr const char *tag_colormap = img_format::colormap_tag;
inline constexpr const char *tag_pixel_data = img_format::pixel_data_tag;
constexpr size_t tag_size = img_format::tag_size;

// The input is read ahead in pieces this large, so that a tag, a header or a
// stretch of stray bytes costs no call to the stream. As large as a pipe
// hands over in a few reads, and small beside the rest of the process.
constexpr size_t input_buffer_size = size_t{1} << 17;

// What was read from the input and not yet handed out. It only moves
// forwards: a byte handed out is never read again.
struct input_buffer {
    unsigned char bytes[input_buffer_size];
    size_t start; // the first byte not yet handed out
    size_t end;   // one past the last byte held
    bool drained; // the stream has given all it will, at its end or on a failure
};

// The one record of a run, passed by reference to every chunk handler.
struct conversion_state {
    FILE *input;
    FILE *output; // standard output, or the file -o named
    input_buffer ahead;
    unsigned char buf[work_buffer_size];
    int32_t cols;
    int32_t rows;
    int32_t cmaplen;
    // One entry more than a byte can select, always black: map_colormap
    // copies an entry as 16 bytes, 4 more than it keeps.
    ombrix_pixel colormap[colormap_entries + 1];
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

// Up to size bytes of the input into `to`; fewer only when the input has
// ended or failed.
size_t read_input(conversion_state &state, unsigned char *to, size_t size);

// Passes over whole byte pairs that are no chunk tag, counted from where the
// input stands; true when a tag is next, false when fewer than two bytes are
// left.
bool skip_to_tag(conversion_state &state);

// The offset of the first byte pair at an even offset of bytes[0, size) that
// is a chunk tag; size rounded down to even when there is none.
size_t find_tag(const unsigned char *bytes, size_t size);

// The length a chunk's 8-character decimal header gives; error_text is the
// fatal report for a header cut short.
int32_t read_header(conversion_state &state, const char *error_text);

void read_attributes(conversion_state &state);
void read_colormap(conversion_state &state);
void read_pixel_data(conversion_state &state);

// A row's bytes to pixels through the colormap, which holds one entry past
// the last a byte selects. (Gray levels become pixels through
// ombrix_gray_row.)
void map_colormap(ombrix_pixel *row, const unsigned char *bytes, size_t count,
                  const ombrix_pixel *colormap);
