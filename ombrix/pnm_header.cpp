#include <cerrno>
#include <climits>
#include <cstring>

#include "internal.hpp"
#include "ombrix.hpp"
#include "pnm_input.hpp"
#include "texts.hpp"

namespace ombrix_pnm {

int next(FILE *stream) {
    int c = getc(stream);
    if (c == EOF && ferror(stream)) ombrix_fatal(ombrix_text::pnm::read_failed, strerror(errno));
    return c;
}

void ended(FILE *stream, const char *text) {
    if (ferror(stream)) ombrix_fatal(ombrix_text::pnm::read_failed, strerror(errno));
    ombrix_fatal("%s", text);
}

void add_digit(number &n, int c) {
    // Far beyond every limit, and far from overflowing.
    constexpr uint64_t ceiling = 1000000000000000000u;
    n.value = n.value >= ceiling / 10 ? ceiling : n.value * 10 + static_cast<uint64_t>(c - '0');
    // Enough digits to recognise the number by.
    if (n.length < 20) {
        n.text[n.length++] = static_cast<char>(c);
    } else if (n.length == 20) {
        memcpy(n.text + n.length, "...", 4);
        n.length += 3;
    }
}

int dimension(const number &n, const char *name) {
    // A size is an int everywhere it goes.
    if (n.value > INT_MAX) ombrix_fatal(ombrix_text::pnm::too_large, name, n.text);
    return static_cast<int>(n.value);
}

int maxval(const number &n) {
    // A sample is at most two bytes.
    if (n.value < 1 || n.value > 65535) ombrix_fatal(ombrix_text::pnm::bad_maxval, n.text);
    return static_cast<int>(n.value);
}

} // namespace ombrix_pnm

namespace {

using namespace ombrix_pnm;

// A comment runs from '#' to the end of its line.
void skip_comment(FILE *stream) {
    int c;
    do {
        c = next(stream);
    } while (c != '\n' && c != '\r' && c != EOF);
}

// A header field: white space and comments, then digits that end at white
// space or a comment. The one white space character that ends the last field
// (or the line end of a comment after it) is all that stands before the rows.
number read_field(FILE *stream, const char *name) {
    int c = next(stream);
    while (is_space(c) || c == '#') {
        if (c == '#') skip_comment(stream);
        c = next(stream);
    }
    if (c == EOF) ended(stream, ombrix_text::pnm::header_cut);
    if (!is_digit(c)) ombrix_fatal(ombrix_text::pnm::not_a_number, name);
    number n;
    for (; is_digit(c); c = next(stream))
        add_digit(n, c);
    if (c == '#') {
        skip_comment(stream);
    } else if (c != EOF && !is_space(c)) {
        ombrix_fatal(ombrix_text::pnm::not_a_number, name);
    }
    return n;
}

// Every sample of the image must be countable in a file's size, so that no
// later product of its dimensions can overflow.
void check_raster_size(const ombrix_pnm_header &header) {
    uint64_t samples_per_row =
        static_cast<uint64_t>(header.cols) * static_cast<uint64_t>(header.depth);
    if (header.rows != 0 && samples_per_row > static_cast<uint64_t>(INT64_MAX) / 2 /
                                                  static_cast<uint64_t>(header.rows)) {
        ombrix_fatal(ombrix_text::pnm::image_too_large, header.cols, header.rows);
    }
}

} // namespace

bool ombrix_read_header(FILE *stream, ombrix_pnm_header &header) {
    ombrix_pnm::start_rows();
    // White space and comments may stand between images and after the last.
    int c = next(stream);
    while (is_space(c) || c == '#') {
        if (c == '#') skip_comment(stream);
        c = next(stream);
    }
    if (c == EOF) return false;
    if (c != 'P') ombrix_fatal("%s", ombrix_text::pnm::not_pnm);
    int digit = next(stream);
    if (digit == EOF) ended(stream, ombrix_text::pnm::header_cut);
    if (digit < '1' || digit > '7') ombrix_fatal("%s", ombrix_text::pnm::not_pnm);

    header = ombrix_pnm_header{};
    header.format = digit - '0';
    if (header.format == 7) {
        read_pam_header(stream, header);
    } else {
        // P1 and P4 are bitmaps, P2 and P5 gray, P3 and P6 colour.
        int kind = (header.format - 1) % 3;
        header.kind = kind == 0   ? ombrix_pnm_kind::bitmap
                      : kind == 1 ? ombrix_pnm_kind::gray
                                  : ombrix_pnm_kind::color;
        header.plain = header.format <= 3;
        header.depth = kind == 2 ? 3 : 1;
        header.cols = dimension(read_field(stream, "width"), "width");
        header.rows = dimension(read_field(stream, "height"), "height");
        header.maxval = kind == 0 ? 1 : maxval(read_field(stream, "maxval"));
    }
    check_raster_size(header);
    return true;
}
