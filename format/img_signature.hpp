// What tells an img file by its content, for file managers and image
// viewers choosing a reader: the first 30 bytes, the preamble, the tag "AT",
// its length header and the attributes. The readers themselves ask for none
// of this; they take tags wherever they stand.
//
// Each rule says that a run of bytes, each masked, equals a value; a form is
// rules that must all hold, and a file has the signature when one of the
// forms holds. The file type's magic, the GdkPixbuf patterns and the Qt
// plugin all come from this one table.
#pragma once

#include <cstddef>
#include <span>

#include "format/img_format.hpp"

namespace img_format {

struct signature_rule {
    size_t offset;
    size_t length;       // bytes, each checked alone
    unsigned char value; // byte & mask == value
    unsigned char mask;
};

using signature_form = std::span<const signature_rule>;

inline constexpr size_t signature_size =
    preamble_size + tag_size + header_size + attributes_size; // 30

// A reader takes a length header as atoi does, so a writer may align its
// digits three ways: zero-padded ("00000012"), right-aligned ("      12")
// and left-aligned ("12      "). An attributes payload is shorter than the
// 4096-byte buffer, so its length has at most four digits.
//
// Zero-padded and right-aligned: the header's first four characters are
// blanks or zeros (0x20 and 0x30 differ by one bit), the next three blanks,
// digits or a few signs (0x20 to 0x3F), and the last a digit.
inline constexpr signature_rule padded_header_form[] = {
    {8, 1, 'A', 0xFF},
    {9, 1, 'T', 0xFF},
    {10, 4, 0x20, 0xEF},
    {14, 3, 0x20, 0xE0},
    {17, 1, 0x30, 0xF0},
    // cols, rows and cmaplen, four characters each, blank-padded or not.
    {18, attributes_size, 0x20, 0xE0},
};

// Left-aligned: a digit first, three blanks, digits or signs, then four
// blanks.
inline constexpr signature_rule left_aligned_header_form[] = {
    {8, 1, 'A', 0xFF},   {9, 1, 'T', 0xFF},  {10, 1, 0x30, 0xF0},
    {11, 3, 0x20, 0xE0}, {14, 4, ' ', 0xFF}, {18, attributes_size, 0x20, 0xE0},
};

inline constexpr signature_form signature_forms[] = {padded_header_form, left_aligned_header_form};

// How far a viewer, asked to read a file that lacks the signature, looks
// for its first image before it takes the file for something else: the
// preamble, the largest attributes and colormap chunks a reader takes and a
// pixel data header come in 8229 bytes; the rest is room for stray bytes.
inline constexpr size_t unsigned_search_limit = 9 * 1024;

// Whether bytes, size of them, begin as an img file does: never for fewer
// than signature_size.
inline bool has_signature(const unsigned char *bytes, size_t size) {
    if (bytes == nullptr || size < signature_size) return false;
    for (signature_form form : signature_forms) {
        bool holds = true;
        for (const signature_rule &rule : form) {
            for (size_t i = rule.offset; holds && i < rule.offset + rule.length; ++i)
                holds = (bytes[i] & rule.mask) == rule.value;
        }
        if (holds) return true;
    }
    return false;
}

} // namespace img_format
