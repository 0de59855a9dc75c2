// The reports the library gives of its own, and the code of every report it
// can give. Those of the format come from convert/reports.hpp and
// ombrix/texts.hpp, as img_convert gives them.
#pragma once

#include "convert/reports.hpp"
#include "imgread/imgread.h"
#include "ombrix/texts.hpp"

namespace imgread_report {

// Goes with IMGREAD_E_INPUT_OUT_OF_MEMORY, which fails the run for good; the push refusals below
// leave the reader as it was.
inline constexpr const char *out_of_memory_input = "out of memory for the input";

// Calls refused, or readers made to fail from the start.
inline constexpr const char *no_reader =
    "no reader (NULL): none was given, or there was no memory to make one";
// NULL with size 0 is an empty input and does not earn this. The reader is still returned, already
// failed, so the caller can ask it for the reason.
inline constexpr const char *no_memory_bytes = "imgread_new_memory was given NULL bytes and a size";
inline constexpr const char *no_read_function = "imgread_new_callback was given no read function";
// Pushing NULL with size 0 is allowed; only NULL with a nonzero size is refused.
inline constexpr const char *no_push_bytes = "imgread_push was given NULL bytes and a size";
// For readers made over memory or a callback, which have their own source of bytes.
inline constexpr const char *push_not_pushed =
    "imgread_push on a reader that takes no pushed bytes";
inline constexpr const char *push_end_not_pushed =
    "imgread_push_end on a reader that takes no pushed bytes";
// Only a push is refused once the input has ended; a second imgread_push_end does nothing.
inline constexpr const char *push_after_end = "imgread_push after imgread_push_end";
inline constexpr const char *no_row_buffer = "imgread_read_row was given a NULL buffer and a size";
inline constexpr const char *no_index_row_buffer =
    "imgread_read_index_row was given a NULL buffer and a size";
inline constexpr const char *no_colormap_buffer =
    "imgread_colormap was given a NULL buffer and a size";
// Having read every row, or failed inside them, does not bring this: the image stays current until
// the next imgread_next_image.
inline constexpr const char *colormap_without_image = "imgread_colormap with no current image";
inline constexpr const char *colormap_of_gray =
    "imgread_colormap of an image of gray levels, which has no colormap";
inline constexpr const char *called_from_handler =
    "a call on the reader from its own warning handler";
// Takes an int, a long long and an unsigned long long, in that order, so a size_t must be cast to
// match. The bytes needed depend on the call: a row of 100 pixels needs 300 as RGB but 100 as
// indices.
inline constexpr const char *short_buffer =
    "a row of %d pixels needs %lld bytes; the buffer holds %llu";
// Takes only the buffer's size, as unsigned long long. The 768 is 256 entries of 3 bytes, spelled
// out here, so it must be kept equal to IMGREAD_COLORMAP_SIZE by hand.
inline constexpr const char *short_colormap_buffer =
    "a colormap of 256 entries needs 768 bytes; the buffer holds %llu";

} // namespace imgread_report

// One row of the table below, tying a report's text to its public code. A new report needs a row
// there as well as its constant, or it has no code.
struct imgread_coded_text {
    // Not unique among the rows: IMGREAD_E_MISUSE and IMGREAD_E_SHORT_BUFFER each cover several
    // texts, so a text leads to one code but a code does not lead back to one text.
    imgread_code code;
    const char *text; // a printf format, as the reports are given
};

// Every text the library gives with its code; a text not here has none.
inline constexpr imgread_coded_text imgread_codes[] = {
    {IMGREAD_E_MISSING_PIXEL_DATA, report::missing_pixel_data},
    {IMGREAD_E_MISSING_ATTRIBUTES, report::missing_attributes},
    {IMGREAD_E_BAD_ATTRIBUTES_HEADER, report::bad_attributes_header},
    {IMGREAD_E_BAD_ATTRIBUTES_BUF, report::bad_attributes_buf},
    {IMGREAD_E_ATTRIBUTES_TOO_LONG, report::attributes_too_long},
    {IMGREAD_E_BAD_COLORMAP_HEADER, report::bad_colormap_header},
    {IMGREAD_E_BAD_COLORMAP_BUF, report::bad_colormap_buf},
    {IMGREAD_E_BAD_PIXEL_DATA_HEADER, report::bad_pixel_data_header},
    {IMGREAD_E_SHORT_PIXEL_DATA, report::short_pixel_data},
    {IMGREAD_E_READ_ERROR, report::input_read_error},
    {IMGREAD_E_NEGATIVE_SIZE, ombrix_text::negative_size},
    {IMGREAD_E_ROW_OUT_OF_MEMORY, ombrix_text::out_of_memory},
    {IMGREAD_W_PIXEL_DATA_LENGTH, report::pixel_data_length},
    {IMGREAD_W_COLORMAP_LENGTH, report::colormap_length},
    {IMGREAD_E_INPUT_OUT_OF_MEMORY, imgread_report::out_of_memory_input},
    {IMGREAD_E_MISUSE, imgread_report::no_reader},
    {IMGREAD_E_MISUSE, imgread_report::no_memory_bytes},
    {IMGREAD_E_MISUSE, imgread_report::no_read_function},
    {IMGREAD_E_MISUSE, imgread_report::no_push_bytes},
    {IMGREAD_E_MISUSE, imgread_report::push_not_pushed},
    {IMGREAD_E_MISUSE, imgread_report::push_end_not_pushed},
    {IMGREAD_E_MISUSE, imgread_report::push_after_end},
    {IMGREAD_E_MISUSE, imgread_report::no_row_buffer},
    {IMGREAD_E_MISUSE, imgread_report::no_index_row_buffer},
    {IMGREAD_E_MISUSE, imgread_report::no_colormap_buffer},
    {IMGREAD_E_MISUSE, imgread_report::colormap_without_image},
    {IMGREAD_E_MISUSE, imgread_report::colormap_of_gray},
    {IMGREAD_E_MISUSE, imgread_report::called_from_handler},
    {IMGREAD_E_SHORT_BUFFER, imgread_report::short_buffer},
    {IMGREAD_E_SHORT_BUFFER, imgread_report::short_colormap_buffer},
};
