#include <cstdint>
#include <cstdlib>

#include "internal.hpp"
#include "ombrix.hpp"
#include "pnm_input.hpp"
#include "texts.hpp"

namespace {

using namespace ombrix_pnm;

// The bytes of one raw row, kept between rows and images; it grows to the
// longest row read and no further.
unsigned char *raw = nullptr;
size_t raw_capacity = 0;

unsigned char *room(size_t size, int cols) {
    if (size > raw_capacity) {
        void *grown = realloc(raw, size);
        if (grown == nullptr) ombrix_fatal(ombrix_text::out_of_memory, cols);
        raw = static_cast<unsigned char *>(grown);
        raw_capacity = size;
    }
    return raw;
}

unsigned char *raw_row(FILE *stream, size_t size, int cols) {
    unsigned char *bytes = room(size, cols);
    if (size != 0 && fread(bytes, 1, size, stream) != size)
        ended(stream, ombrix_text::pnm::rows_cut);
    return bytes;
}

// A fault found among rows read as bytes, reported once the whole rows
// before it have been used.
enum class fault { none, cut, above_maxval };
struct pending_fault {
    fault what = fault::none;
    uint32_t sample = 0;
};
pending_fault pending;

} // namespace

void ombrix_pnm::start_rows() {
    pending = pending_fault{};
}

namespace {

[[noreturn]] void above_maxval(uint32_t sample, int maxval) {
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(sample));
    ombrix_fatal(ombrix_text::pnm::sample_above_maxval, text, maxval);
}

[[noreturn]] void bad_sample(int c) {
    char shown[8];
    snprintf(shown, sizeof shown, c > ' ' && c < 0x7f ? "%c" : "\\x%02x", c);
    ombrix_fatal(ombrix_text::pnm::bad_sample, shown);
}

// The first character of the next plain sample, past white space and, as
// netpbm and Pillow allow them there too, comments.
int sample_start(FILE *stream) {
    int c = next(stream);
    while (is_space(c) || c == '#') {
        if (c == '#') {
            do {
                c = next(stream);
            } while (c != '\n' && c != '\r' && c != EOF);
        }
        c = next(stream);
    }
    if (c == EOF) ended(stream, ombrix_text::pnm::rows_cut);
    return c;
}

uint32_t plain_sample(FILE *stream, int maxval) {
    int c = sample_start(stream);
    if (!is_digit(c)) bad_sample(c);
    number n;
    for (; is_digit(c); c = next(stream))
        add_digit(n, c);
    // What ends the number is the next sample's business (or the next
    // image's), unless it is white space.
    if (c != EOF && !is_space(c)) ungetc(c, stream);
    if (n.value > static_cast<uint64_t>(maxval))
        ombrix_fatal(ombrix_text::pnm::sample_above_maxval, n.text, maxval);
    return static_cast<uint32_t>(n.value);
}

void store(ombrix_pixel *row, int depth, size_t j, const uint32_t *samples) {
    row[j] = depth == 1 ? ombrix_pixel{samples[0], samples[0], samples[0]}
                        : ombrix_pixel{samples[0], samples[1], samples[2]};
}

// P1: "1" is black, "0" white, with or without white space between them.
void read_plain_bitmap(FILE *stream, int cols, ombrix_pixel *row) {
    for (int j = 0; j < cols; ++j) {
        int c = sample_start(stream);
        if (c != '0' && c != '1') bad_sample(c);
        uint32_t white = c == '0' ? 1 : 0;
        row[j] = ombrix_pixel{white, white, white};
    }
}

void read_plain(FILE *stream, const ombrix_pnm_header &header, ombrix_pixel *row) {
    uint32_t samples[3];
    for (size_t j = 0; j < static_cast<size_t>(header.cols); ++j) {
        for (int k = 0; k < header.depth; ++k)
            samples[k] = plain_sample(stream, header.maxval);
        store(row, header.depth, j, samples);
    }
}

// P4: eight pixels a byte, the first in the high bit, 1 black; each row
// starts on a new byte.
void read_raw_bitmap(FILE *stream, int cols, ombrix_pixel *row) {
    size_t count = static_cast<size_t>(cols);
    const unsigned char *bytes = raw_row(stream, (count + 7) / 8, cols);
    for (size_t j = 0; j < count; ++j) {
        uint32_t white = ((bytes[j / 8] >> (7 - j % 8)) & 1) ^ 1;
        row[j] = ombrix_pixel{white, white, white};
    }
}

// One byte a sample, for maxval up to 255.
void read_raw_narrow(FILE *stream, const ombrix_pnm_header &header, ombrix_pixel *row) {
    size_t cols = static_cast<size_t>(header.cols);
    const unsigned char *bytes = nullptr;
    ombrix_read_byte_rows(stream, header, 1, &bytes);
    if (header.depth == 1) {
        for (size_t j = 0; j < cols; ++j)
            row[j] = ombrix_pixel{bytes[j], bytes[j], bytes[j]};
    } else {
        for (size_t j = 0; j < cols; ++j, bytes += 3)
            row[j] = ombrix_pixel{bytes[0], bytes[1], bytes[2]};
    }
}

// Two bytes a sample, the most significant first, for maxval above 255.
void read_raw_wide(FILE *stream, const ombrix_pnm_header &header, ombrix_pixel *row) {
    size_t cols = static_cast<size_t>(header.cols);
    size_t depth = static_cast<size_t>(header.depth);
    const unsigned char *bytes = raw_row(stream, cols * depth * 2, header.cols);
    uint32_t samples[3];
    for (size_t j = 0; j < cols; ++j) {
        for (size_t k = 0; k < depth; ++k, bytes += 2) {
            samples[k] = static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
            if (samples[k] > static_cast<uint32_t>(header.maxval))
                above_maxval(samples[k], header.maxval);
        }
        store(row, header.depth, j, samples);
    }
}

} // namespace

void ombrix_read_row(FILE *stream, const ombrix_pnm_header &header, ombrix_pixel *row) {
    if (header.format == 1) {
        read_plain_bitmap(stream, header.cols, row);
    } else if (header.plain) {
        read_plain(stream, header, row);
    } else if (header.format == 4) {
        read_raw_bitmap(stream, header.cols, row);
    } else if (header.maxval <= 255) {
        read_raw_narrow(stream, header, row);
    } else {
        read_raw_wide(stream, header, row);
    }
}

int ombrix_read_byte_rows(FILE *stream, const ombrix_pnm_header &header, int count,
                          const unsigned char **rows) {
    // A fault in rows already read waits for this call: the whole rows before
    // it went out first.
    if (pending.what == fault::cut) ended(stream, ombrix_text::pnm::rows_cut);
    if (pending.what == fault::above_maxval) above_maxval(pending.sample, header.maxval);

    size_t per_row = static_cast<size_t>(header.cols) * static_cast<size_t>(header.depth);
    // The caller asks for what it can hold, so this product is a size it holds.
    size_t size = per_row * static_cast<size_t>(count > 0 ? count : 0);
    unsigned char *bytes = room(size, header.cols);
    size_t got = size != 0 ? fread(bytes, 1, size, stream) : 0;
    size_t good = got;
    if (got < size) pending.what = fault::cut;
    if (header.maxval < 255) {
        for (size_t i = 0; i < good; ++i) {
            if (bytes[i] > header.maxval) {
                pending = pending_fault{fault::above_maxval, bytes[i]};
                good = i;
                break;
            }
        }
    }
    size_t whole = per_row == 0 ? static_cast<size_t>(count) : good / per_row;
    if (whole == 0 && count > 0) {
        if (pending.what == fault::above_maxval) above_maxval(pending.sample, header.maxval);
        ended(stream, ombrix_text::pnm::rows_cut);
    }
    *rows = bytes;
    return static_cast<int>(whole);
}
