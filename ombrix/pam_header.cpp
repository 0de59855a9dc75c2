#include <climits>
#include <cstring>

#include "internal.hpp"
#include "ombrix.hpp"
#include "pnm_input.hpp"
#include "texts.hpp"

namespace {

using namespace ombrix_pnm;

// Every line a PAM header has is a keyword and a short value; a longer one is
// not a header line.
constexpr size_t line_size = 256;

// One header line without its line end, white space at both ends taken off.
// A line too long is reported by its start.
void read_line(FILE *stream, char (&line)[line_size]) {
    size_t used = 0;
    bool too_long = false;
    int c;
    while ((c = next(stream)) != '\n') {
        if (c == EOF) ended(stream, ombrix_text::pnm::header_cut);
        if (used + 1 < line_size) {
            line[used++] = static_cast<char>(c);
        } else {
            too_long = true;
        }
    }
    line[used] = '\0';
    if (too_long) {
        char shown[64];
        snprintf(shown, sizeof shown, "%.40s...",
                 ombrix_internal::printable(line, sizeof line, line));
        ombrix_fatal(ombrix_text::pnm::pam_line, shown);
    }
    while (used > 0 && is_space(static_cast<unsigned char>(line[used - 1])))
        line[--used] = '\0';
}

[[noreturn]] void bad_line(const char *line) {
    char shown[line_size];
    ombrix_fatal(ombrix_text::pnm::pam_line, ombrix_internal::printable(shown, sizeof shown, line));
}

// A value that is digits and nothing else.
number value_of(const char *value, const char *name) {
    number n;
    if (*value == '\0') ombrix_fatal(ombrix_text::pnm::not_a_number, name);
    for (const char *c = value; *c != '\0'; ++c) {
        if (!is_digit(static_cast<unsigned char>(*c)))
            ombrix_fatal(ombrix_text::pnm::not_a_number, name);
        add_digit(n, static_cast<unsigned char>(*c));
    }
    return n;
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
    char line[line_size];
    // "P7" stands alone on the first line.
    read_line(stream, line);
    if (line[0] != '\0') ombrix_fatal("%s", ombrix_text::pnm::not_pnm);

    number width, height, depth, max;
    bool have_width = false, have_height = false, have_depth = false, have_maxval = false;
    bool have_tuple_type = false;
    char tuple_type[line_size] = "";
    for (;;) {
        read_line(stream, line);
        char whole[line_size];
        strcpy(whole, line);
        char *keyword = line;
        while (is_space(static_cast<unsigned char>(*keyword)))
            ++keyword;
        if (*keyword == '\0' || *keyword == '#') continue;
        char *value = keyword;
        while (*value != '\0' && !is_space(static_cast<unsigned char>(*value)))
            ++value;
        if (*value != '\0') *value++ = '\0';
        while (is_space(static_cast<unsigned char>(*value)))
            ++value;

        // A field given twice counts as last given, as netpbm takes it.
        if (strcmp(keyword, "ENDHDR") == 0) {
            if (*value != '\0') bad_line(whole);
            break;
        } else if (strcmp(keyword, "WIDTH") == 0) {
            width = value_of(value, "width");
            have_width = true;
        } else if (strcmp(keyword, "HEIGHT") == 0) {
            height = value_of(value, "height");
            have_height = true;
        } else if (strcmp(keyword, "DEPTH") == 0) {
            depth = value_of(value, "depth");
            have_depth = true;
        } else if (strcmp(keyword, "MAXVAL") == 0) {
            max = value_of(value, "maxval");
            have_maxval = true;
        } else if (strcmp(keyword, "TUPLTYPE") == 0) {
            strcpy(tuple_type, value);
            have_tuple_type = true;
        } else {
            bad_line(whole);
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
