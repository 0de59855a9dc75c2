#include <algorithm>
#include <cstring>

#include "img_convert.hpp"
#include "ombrix/texts.hpp"
#include "reports.hpp"

void map_colormap(ombrix_pixel *row, const unsigned char *bytes, size_t count,
                  const ombrix_pixel *colormap) {
    // A byte is 0 to 255, always inside the 256-entry colormap. Each pixel
    // but the last is copied as 16 bytes, one store instead of two: the 4
    // bytes too many land on the next pixel, which is written over next.
    size_t j = 0;
    for (; j + 1 < count; ++j)
        memcpy(row + j, colormap + bytes[j], 16);
    for (; j < count; ++j)
        row[j] = colormap[bytes[j]];
}

namespace {

reader_event pixel_data_header(conversion_state &state) {
    if (!state.have_attributes) return fail(state, report::missing_attributes);
    reader_event event;
    if (!have_bytes(state, img_format::header_size, report::bad_pixel_data_header, event)) {
        return event;
    }
    int32_t n = parse_header(state.ahead.bytes + state.ahead.start);
    state.ahead.start += img_format::header_size;
    state.step = reader_step::image;
    // The image's size decides how much is read; the header is only checked.
    int64_t size = int64_t{state.cols} * state.rows;
    if (n != size) return warn(state, report::pixel_data_length, n, static_cast<int32_t>(size));
    return reader_event::none;
}

reader_event image_begins(conversion_state &state) {
    // No image has a negative side; there is nothing to show of one.
    if (state.cols < 0 || state.rows < 0) {
        return fail(state, ombrix_text::negative_size, state.cols, state.rows);
    }
    state.row = 0;
    state.row_done = 0;
    // An image without pixels has no row to read, store or write, however
    // many rows it counts: costing nothing per row, it cannot be made slow.
    if (state.cols == 0 || state.rows == 0) {
        state.have_pixel_data = true;
        state.step = reader_step::scan;
    } else {
        state.step = reader_step::row;
    }
    return reader_event::image;
}

// A row wider than the work buffer comes in pieces of its size.
reader_event row_piece(conversion_state &state) {
    size_t cols = static_cast<size_t>(state.cols);
    size_t piece = std::min(cols - state.row_done, work_buffer_size);
    reader_event event;
    if (!have_bytes(state, piece, report::short_pixel_data, event)) return event;
    const unsigned char *bytes = state.ahead.bytes + state.ahead.start;
    if (state.have_colormap) {
        map_colormap(state.row_pixels + state.row_done, bytes, piece, state.colormap);
    } else {
        ombrix_gray_row(state.row_pixels + state.row_done, bytes, piece);
    }
    if (state.row_bytes != nullptr) memcpy(state.row_bytes + state.row_done, bytes, piece);
    state.ahead.start += piece;
    state.row_done += piece;
    if (state.row_done < cols) return reader_event::none;
    state.row_done = 0;
    if (++state.row == state.rows) {
        state.have_pixel_data = true;
        state.step = reader_step::scan;
    }
    return reader_event::row;
}

} // namespace

reader_event pixel_data_step(conversion_state &state) {
    switch (state.step) {
    case reader_step::pixel_data_header:
        return pixel_data_header(state);
    case reader_step::image:
        return image_begins(state);
    default:
        return row_piece(state);
    }
}
