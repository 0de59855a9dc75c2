// What tells an img file by its content, for file managers and image
// viewers choosing a reader: the first 30 bytes, the preamble, the tag "AT",
// its length header and the attributes. The readers themselves ask for none
// of this; they take tags wherever they stand.
//
// Each rule says that a run of bytes, each masked, equals a value. The file
// type's magic, the GdkPixbuf pattern and the Qt plugin all come from this
// one table.
#pragma once

#include <cstddef>

#include "format/img_format.hpp"

namespace img_format {

struct signature_rule {
    size_t offset;
    size_t length;       // bytes, each checked alone
    unsigned char value; // byte & mask == value
    unsigned char mask;
};

inline constexpr size_t signature_size =
    preamble_size + tag_size + header_size + attributes_size; // 30

inline constexpr signature_rule signature_rules[] = {
    // The first tag, exactly.
    {8, 1, 'A', 0xFF},
    {9, 1, 'T', 0xFF},
    // An attributes payload is shorter than the 4096-byte buffer, so its
    // length has at most four digits: the header's first four characters
    // are blanks ("%8d") or zeros. 0x20 and 0x30 differ by one bit.
    {10, 4, 0x20, 0xEF},
    // Blanks, digits and a few signs: 0x20 to 0x3F.
    {14, 3, 0x20, 0xE0},
    // "%8d" ends in a digit.
    {17, 1, 0x30, 0xF0},
    // cols, rows and cmaplen, four characters each, blank-padded or not.
    {18, attributes_size, 0x20, 0xE0},
};

// How far a viewer, asked to read a file that lacks the signature, looks
// for its first image before it takes the file for something else: the
// preamble, the largest attributes and colormap chunks a reader takes and a
// pixel data header come in 8229 bytes; the rest is room for stray bytes.
inline constexpr size_t unsigned_search_limit = 9 * 1024;

// Whether bytes, size of them, begin as an img file does: never for fewer
// than signature_size.
inline bool has_signature(const unsigned char *bytes, size_t size) {
    if (bytes == nullptr || size < signature_size) return false;
    for (const signature_rule &rule : signature_rules) {
        for (size_t i = rule.offset; i < rule.offset + rule.length; ++i)
            if ((bytes[i] & rule.mask) != rule.value) return false;
    }
    return true;
}

} // namespace img_format
