#include <climits>
#include <cstring>

#include "internal.hpp"
#include "ombrix.hpp"
#include "pnm_input.hpp"
#include "texts.hpp"

namespace {

using namespace ombrix_pnm;

// A tuple type is kept up to this length: the longest one img knows is far
// shorter, and a longer one is reported by its start. Every other value is
// read as it comes, so a line of any length costs no memory.
constexpr size_t line_size = 256;

// The start of a header line as it was read, for a report.
struct line_start {
    char text[line_size] = {};
    size_t length = 0;
    bool longer = false; // more followed what is kept
};

bool is_blank(int c) {
    return c != '\n' && is_space(c);
}

// The next byte of a header line, kept in line. The input may not end inside
// one, and a NUL would end the line early for every reader that takes it as
// text, dropping what follows without a word.
int line_byte(FILE *stream, line_start &line) {
    int c = next(stream);
    if (c == EOF) ended(stream, ombrix_text::pnm::header_cut);
    if (c == '\0') ombrix_fatal("%s", ombrix_text::pnm::pam_nul);
    if (c != '\n') {
        if (line.length + 1 < line_size) {
            line.text[line.length++] = static_cast<char>(c);
        } else {
            line.longer = true;
        }
    }
    return c;
}

// The line that c stands in is no header line: it is reported whole, or by
// its start when it is long.
[[noreturn]] void bad_line(FILE *stream, line_start &line, int c) {
    while (c != '\n')
        c = line_byte(stream, line);
    while (line.length > 0 && is_space(static_cast<unsigned char>(line.text[line.length - 1])))
        --line.length;
    line.text[line.length] = '\0';
    char shown[line_size];
    ombrix_internal::printable(shown, sizeof shown, line.text);
    if (!line.longer) ombrix_fatal(ombrix_text::pnm::pam_line, shown);
    char start[64];
    snprintf(start, sizeof start, "%.40s...", shown);
    ombrix_fatal(ombrix_text::pnm::pam_line, start);
}

// A value that is digits and nothing else, from c, its first character, to
// the line's end.
number value_of(FILE *stream, line_start &line, int c, const char *name) {
    number n;
    if (!is_digit(c)) ombrix_fatal(ombrix_text::pnm::not_a_number, name);
    for (; is_digit(c); c = line_byte(stream, line))
        add_digit(n, c);
    while (is_blank(c))
        c = line_byte(stream, line);
    if (c != '\n') ombrix_fatal(ombrix_text::pnm::not_a_number, name);
    return n;
}

// The rest of the line from c: a tuple type, white space at its end taken
// off; one too long to keep ends in "..." and names no type img knows.
void text_value(FILE *stream, line_start &line, int c, char (&value)[line_size]) {
    size_t used = 0;
    bool longer = false;
    for (; c != '\n'; c = line_byte(stream, line)) {
        if (used + 1 < line_size) {
            value[used++] = static_cast<char>(c);
        } else if (!is_space(c)) {
            // White space past what is kept may all be the line's end.
            longer = true;
        }
    }
    while (!longer && used > 0 && is_space(static_cast<unsigned char>(value[used - 1])))
        --used;
    if (longer) memcpy(value + used - 3, "...", 3);
    value[used] = '\0';
}

bool ends_with(const char *text, const char *end) {
    size_t length = strlen(text), end_length = strlen(end);
    return length >= end_length && strcmp(text + length - end_length, end) == 0;
}

// The kind a tuple type and depth give; an alpha channel, a tuple type img
// has no use for, or a depth that does not fit the type is fatal.
ombrix_pnm_kind kind_of(const char *tuple_type, bool have_tuple_type, int depth) {
    char shown[line_size];
    ombrix_internal::printable(shown, sizeof shown, tuple_type);
    if (!have_tuple_type) {
        // As netpbm reads such a PAM: one sample is gray, three are colour.
        if (depth == 1) return ombrix_pnm_kind::gray;
        if (depth == 3) return ombrix_pnm_kind::color;
        ombrix_fatal(ombrix_text::pnm::pam_no_tuple_type, depth);
    }
    // Transparency has nowhere to go in an img file: refused, never dropped.
    if (ends_with(tuple_type, "_ALPHA")) ombrix_fatal(ombrix_text::pnm::pam_alpha, shown);
    struct known {
        const char *name;
        int depth;
        ombrix_pnm_kind kind;
    };
    static const known types[] = {{"BLACKANDWHITE", 1, ombrix_pnm_kind::bitmap},
                                  {"GRAYSCALE", 1, ombrix_pnm_kind::gray},
                                  {"RGB", 3, ombrix_pnm_kind::color}};
    for (const known &type : types) {
        if (strcmp(tuple_type, type.name) != 0) continue;
        if (depth != type.depth) ombrix_fatal(ombrix_text::pnm::pam_depth, depth, type.name);
        return type.kind;
    }
    ombrix_fatal(ombrix_text::pnm::pam_tuple_type, shown);
}

} // namespace

namespace ombrix_pnm {

void read_pam_header(FILE *stream, ombrix_pnm_header &header) {
    // "P7" stands alone on the first line.
    line_start first;
    int c = line_byte(stream, first);
    while (is_blank(c))
        c = line_byte(stream, first);
    if (c != '\n') ombrix_fatal("%s", ombrix_text::pnm::not_pnm);

    number width, height, depth, max;
    bool have_width = false, have_height = false, have_depth = false, have_maxval = false;
    bool have_tuple_type = false;
    char tuple_type[line_size] = "";
    for (;;) {
        line_start line;
        c = line_byte(stream, line);
        while (is_blank(c))
            c = line_byte(stream, line);
        if (c == '\n') continue;
        if (c == '#') {
            while (c != '\n')
                c = line_byte(stream, line);
            continue;
        }
        // Every keyword is a short word; a longer one is none of them.
        char keyword[16];
        size_t used = 0;
        for (; c != '\n' && !is_space(c); c = line_byte(stream, line)) {
            if (used + 1 < sizeof keyword) keyword[used] = static_cast<char>(c);
            ++used;
        }
        keyword[used < sizeof keyword ? used : 0] = '\0';
        while (is_blank(c))
            c = line_byte(stream, line);

        // A field given twice counts as last given, as netpbm takes it.
        if (strcmp(keyword, "ENDHDR") == 0) {
            if (c != '\n') bad_line(stream, line, c);
            break;
        } else if (strcmp(keyword, "WIDTH") == 0) {
            width = value_of(stream, line, c, "width");
            have_width = true;
        } else if (strcmp(keyword, "HEIGHT") == 0) {
            height = value_of(stream, line, c, "height");
            have_height = true;
        } else if (strcmp(keyword, "DEPTH") == 0) {
            depth = value_of(stream, line, c, "depth");
            have_depth = true;
        } else if (strcmp(keyword, "MAXVAL") == 0) {
            max = value_of(stream, line, c, "maxval");
            have_maxval = true;
        } else if (strcmp(keyword, "TUPLTYPE") == 0) {
            text_value(stream, line, c, tuple_type);
            have_tuple_type = true;
        } else {
            bad_line(stream, line, c);
        }
    }
    const struct {
        bool given;
        const char *name;
    } required[] = {{have_width, "WIDTH"},
                    {have_height, "HEIGHT"},
                    {have_depth, "DEPTH"},
                    {have_maxval, "MAXVAL"}};
    for (const auto &field : required) {
        if (!field.given) ombrix_fatal(ombrix_text::pnm::pam_missing, field.name);
    }
    header.cols = dimension(width, "width");
    header.rows = dimension(height, "height");
    header.depth = dimension(depth, "depth");
    header.maxval = maxval(max);
    header.plain = false;
    header.kind = kind_of(tuple_type, have_tuple_type, header.depth);
    // A bitmap's samples are 0 (black) and 1 (white), nothing else.
    if (header.kind == ombrix_pnm_kind::bitmap && header.maxval != 1)
        ombrix_fatal(ombrix_text::pnm::pam_bitmap_maxval, header.maxval);
}

} // namespace ombrix_pnm
