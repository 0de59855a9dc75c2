// The img file format as both programs know it: what img_convert takes apart
// and pnm_to_img puts together, written once.
//
// A file is an 8-byte preamble, then chunks: a 2-letter tag, an 8-character
// decimal length ("%8d") and that many bytes of payload.
#pragma once

#include <cstddef>

namespace img_format {

// The preamble says nothing a reader uses; a writer fills it with zeros.
inline constexpr size_t preamble_size = 8;

// Tags are two upper-case letters, compared byte for byte.
inline constexpr size_t tag_size = 2;
inline constexpr char attributes_tag[] = "AT";
inline constexpr char colormap_tag[] = "CM";
inline constexpr char pixel_data_tag[] = "PD";

// A chunk's length: eight characters of decimal text, blank-padded on the
// left as "%8d" writes it. A reader takes it as atoi does.
inline constexpr size_t header_size = 8;
inline constexpr char header_format[] = "%8d";

// The attributes payload: cols, rows and cmaplen, four characters each. A
// reader cuts each number at four characters (blanks before it do not
// count), so a writer pads with zeros.
inline constexpr size_t attribute_width = 4;
inline constexpr size_t attributes_size = 3 * attribute_width;
inline constexpr char attributes_format[] = "%04d%04d%04d";
inline constexpr char attributes_scan[] = "%4u%4u%4u";
// The most four digits can say.
inline constexpr int largest_attribute = 9999;

// A pixel byte selects one of 256 entries, so no more can ever be used.
inline constexpr int colormap_entries = 256;
inline constexpr int colormap_entry_size = 3; // red, green, blue

// Readers hold every read (a header, an attributes or colormap payload, a
// row of pixels) in a buffer of this size: an attributes payload must be
// shorter, a colormap payload and a row no longer.
inline constexpr size_t reader_buffer_size = 4096;

} // namespace img_format
