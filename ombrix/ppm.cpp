#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.hpp"
#include "ombrix.hpp"
#include "texts.hpp"

namespace {

// The byte form of one raw row, kept between rows and images; it grows to the
// widest row written and no further.
unsigned char *packed = nullptr;
size_t packed_capacity = 0;

// The header last written, and its bytes: "P6", two sizes of ten digits at
// most, a maxval and four separators.
struct header_text {
    int cols;
    int rows;
    int maxval;
    bool plain;
    char bytes[48];
    size_t size; // 0 before the first
};
header_text last_header = {};

// A PPM sample is at most 16 bits.
constexpr int largest_maxval = 65535;

void check_maxval(int maxval) {
    if (maxval < 1 || maxval > largest_maxval) ombrix_fatal(ombrix_text::bad_maxval, maxval);
}

[[noreturn]] void write_failed() {
    ombrix_internal::write_failed(errno);
}

void write_bytes(FILE *stream, const void *bytes, size_t size) {
    if (size != 0 && fwrite(bytes, 1, size, stream) != size) write_failed();
}

unsigned char *packed_room(int cols, size_t bytes_per_pixel) {
    if (static_cast<size_t>(cols) > SIZE_MAX / bytes_per_pixel) {
        ombrix_fatal(ombrix_text::row_too_large, cols);
    }
    size_t need = static_cast<size_t>(cols) * bytes_per_pixel;
    if (need > packed_capacity) {
        void *grown = realloc(packed, need);
        if (grown == nullptr) ombrix_fatal(ombrix_text::out_of_memory, cols);
        packed = static_cast<unsigned char *>(grown);
        packed_capacity = need;
    }
    return packed;
}

// Writes value in decimal at out; returns the end. Ten digits at most.
char *put_decimal(char *out, unsigned value) {
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count != 0)
        *out++ = digits[--count];
    return out;
}

uint32_t clamp(uint32_t sample, int maxval) {
    return sample > static_cast<uint32_t>(maxval) ? static_cast<uint32_t>(maxval) : sample;
}

// Two bytes a sample, most significant first, for maxval above 255.
void pack_wide(unsigned char *out, const ombrix_pixel *row, int cols, int maxval) {
    for (int j = 0; j < cols; ++j) {
        const uint32_t samples[3] = {row[j].red, row[j].green, row[j].blue};
        for (uint32_t sample : samples) {
            uint32_t value = clamp(sample, maxval);
            *out++ = static_cast<unsigned char>(value >> 8);
            *out++ = static_cast<unsigned char>(value);
        }
    }
}

// Plain rows: decimal samples, lines kept under 70 characters.
void write_plain_row(FILE *stream, const ombrix_pixel *row, int cols, int maxval) {
    char line[80];
    size_t used = 0;
    for (int j = 0; j < cols; ++j) {
        const uint32_t samples[3] = {row[j].red, row[j].green, row[j].blue};
        for (uint32_t sample : samples) {
            char number[12];
            int length = snprintf(number, sizeof number, "%u", clamp(sample, maxval));
            if (used + 1 + static_cast<size_t>(length) >= 70) {
                line[used++] = '\n';
                write_bytes(stream, line, used);
                used = 0;
            }
            if (used != 0) line[used++] = ' ';
            memcpy(line + used, number, static_cast<size_t>(length));
            used += static_cast<size_t>(length);
        }
    }
    line[used++] = '\n';
    write_bytes(stream, line, used);
}

} // namespace

void ombrix_write_header(FILE *stream, int cols, int rows, int maxval, bool force_plain) {
    // No PPM has a negative dimension; writing one would be a corrupt image.
    if (cols < 0 || rows < 0) ombrix_fatal(ombrix_text::negative_size, cols, rows);
    check_maxval(maxval);
    // Built by hand and written in one call: a file of many small images
    // spends its time here, and printf would cost more than the image. Most
    // such files repeat one size, so the last header is kept.
    header_text &last = last_header;
    if (cols != last.cols || rows != last.rows || maxval != last.maxval ||
        force_plain != last.plain || last.size == 0) {
        char *end = last.bytes;
        *end++ = 'P';
        *end++ = force_plain ? '3' : '6';
        *end++ = '\n';
        end = put_decimal(end, static_cast<unsigned>(cols));
        *end++ = ' ';
        end = put_decimal(end, static_cast<unsigned>(rows));
        *end++ = '\n';
        end = put_decimal(end, static_cast<unsigned>(maxval));
        *end++ = '\n';
        last.cols = cols;
        last.rows = rows;
        last.maxval = maxval;
        last.plain = force_plain;
        last.size = static_cast<size_t>(end - last.bytes);
    }
    write_bytes(stream, last.bytes, last.size);
}

void ombrix_write_row(FILE *stream, const ombrix_pixel *row, int cols, int maxval,
                      bool force_plain) {
    if (cols < 0) ombrix_fatal(ombrix_text::negative_size, cols, 1);
    check_maxval(maxval);
    if (force_plain) {
        write_plain_row(stream, row, cols, maxval);
    } else if (maxval == 255) {
        ombrix_pack_row(packed_room(cols, 3), row, cols);
        write_bytes(stream, packed, static_cast<size_t>(cols) * 3);
    } else if (maxval < 255) {
        unsigned char *out = packed_room(cols, 3);
        for (int j = 0; j < cols; ++j) {
            *out++ = static_cast<unsigned char>(clamp(row[j].red, maxval));
            *out++ = static_cast<unsigned char>(clamp(row[j].green, maxval));
            *out++ = static_cast<unsigned char>(clamp(row[j].blue, maxval));
        }
        write_bytes(stream, packed, static_cast<size_t>(cols) * 3);
    } else {
        pack_wide(packed_room(cols, 6), row, cols, maxval);
        write_bytes(stream, packed, static_cast<size_t>(cols) * 6);
    }
}
