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
    const unsigned char *bytes; // the held bytes: the state's own storage, or a caller's
    size_t start;               // the first byte not yet handed out
    size_t end;                 // one past the last byte held
    bool drained;               // the source has given all it will, at its end or on a failure
    bool failed;                // and it stopped on a failure, not at its end
};

// Where the reader stands: each step waits for the bytes it needs, then does
// its part of a chunk.
enum class reader_step : uint8_t {
    preamble,
    scan, // looking for the next tag
    attributes_header,
    attributes_payload,
    colormap_header,
    colormap_payload,
    pixel_data_header,
    image, // an image's size is known, its rows are next
    row,
    ended,
    failed, // a fatal report was given; the run goes no further
};

// What a step tells the driver that runs the reader.
enum class reader_event : uint8_t {
    none,      // a step was done; run the next
    need_more, // the step waits for bytes the driver has not supplied yet
    warning,   // the report is a warning; the run goes on
    image,     // an image of cols x rows begins
    row,       // row `row_pixels` is complete
    end,       // the input ended after at least one image
    error,     // the report is fatal; every later step gives it again
};

// A report as a printf format and the numbers it takes (none, one or two).
struct reader_report {
    const char *format;
    int32_t first;
    int32_t second;
};

// The one record of a run, passed by reference to every chunk handler.
struct conversion_state {
    FILE *input;
    FILE *output; // standard output, or the file -o named
    input_buffer ahead;
    unsigned char storage[input_buffer_size]; // ahead's bytes when read from a stream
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

    reader_step step;
    int32_t length;           // the payload length of the chunk being read
    int64_t offset;           // how much of a colormap payload is read
    int32_t row;              // the row of the image being read
    size_t row_done;          // how many of its pixels are read
    ombrix_pixel *row_pixels; // cols pixels, supplied by the driver on an image event
    // When not null, cols bytes that each row's bytes are copied to as the
    // file holds them (colormap indices or gray levels), for a driver that
    // gives them to its caller.
    unsigned char *row_bytes;
    reader_report report; // the last warning or the fatal report
};

// The state before any chunk: no size, no colormap length, every entry
// black, the preamble next, reading from the given stream.
void init_state(conversion_state &state, FILE *input, FILE *output);

// The whole run, from the process's arguments; returns 0 when it completes.
int img_convert_main(int argc, char **argv);

// Runs one step of the reader over the bytes held in state.ahead. Every
// driver (the command line's, the library's) runs the same steps; a driver
// supplies bytes on need_more, storage for a row on an image event of rows
// to come, and gives the reports.
reader_event reader_advance(conversion_state &state);

// Skips the preamble, then hands each chunk found to its handler until the
// input ends; every report goes through ombrix.
void scan_chunks(conversion_state &state);

// Up to size bytes of the input into `to`; fewer only when the input has
// ended or failed.
size_t read_input(conversion_state &state, unsigned char *to, size_t size);

// Reads more of the input stream behind what is held; false when nothing
// more came.
bool refill(conversion_state &state);

// Passes over whole byte pairs that are no chunk tag, counted from where the
// input stands; true when a tag is next, false when fewer than two bytes are
// left.
bool skip_to_tag(conversion_state &state);

// The offset of the first byte pair at an even offset of bytes[0, size) that
// is a chunk tag; size rounded down to even when there is none.
size_t find_tag(const unsigned char *bytes, size_t size);

// The length an 8-character decimal header gives, read as atoi reads it.
int32_t parse_header(const unsigned char *header);

// The length a chunk's header gives, read from the stream; error_text is the
// fatal report for a header cut short.
int32_t read_header(conversion_state &state, const char *error_text);

// The steps of each chunk, after its tag.
reader_event attributes_step(conversion_state &state);
reader_event colormap_step(conversion_state &state);
reader_event pixel_data_step(conversion_state &state);

// Whole chunks, after their tags, read from the stream with every report
// through ombrix, as the command line runs them.
void read_attributes(conversion_state &state);
void read_colormap(conversion_state &state);
void read_pixel_data(conversion_state &state);

// A row's bytes to pixels through the colormap, which holds one entry past
// the last a byte selects. (Gray levels become pixels through
// ombrix_gray_row.)
void map_colormap(ombrix_pixel *row, const unsigned char *bytes, size_t count,
                  const ombrix_pixel *colormap);

// For the steps: the bytes held and not yet handed out.
inline size_t held(const conversion_state &state) {
    return state.ahead.end - state.ahead.start;
}

// Whether size bytes are held for a step. When they are not, `event` tells
// the driver what to do: supply more, or, the input having ended, the
// step's fatal report (error_text), when it has one.
bool have_bytes(conversion_state &state, size_t size, const char *error_text, reader_event &event);

// Ends the run with a fatal report.
reader_event fail(conversion_state &state, const char *format, int32_t first = 0,
                  int32_t second = 0);

// A warning, after which the run goes on at the step already set.
reader_event warn(conversion_state &state, const char *format, int32_t first, int32_t second);
