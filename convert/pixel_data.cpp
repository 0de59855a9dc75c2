#include <algorithm>
#include <cstring>

#include "img_convert.hpp"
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

void read_pixel_data(conversion_state &state) {
    if (!state.have_attributes) ombrix_error(report::missing_attributes);
    int32_t n = read_header(state, report::bad_pixel_data_header);
    // The image's size decides how much is read; the header is only checked.
    int64_t size = int64_t{state.cols} * state.rows;
    if (n != size) ombrix_message(report::pixel_data_length, n, static_cast<int32_t>(size));

    ombrix_write_header(state.output, state.cols, state.rows, 255, false);
    // An image without pixels has no row to read, store or write, however
    // many rows it counts: costing nothing per row, it cannot be made slow.
    if (state.cols <= 0 || state.rows <= 0) {
        state.have_pixel_data = true;
        return;
    }
    size_t cols = static_cast<size_t>(state.cols);
    auto *row = static_cast<ombrix_pixel *>(ombrix_alloc_row(state.cols, sizeof(ombrix_pixel)));

    for (int32_t r = 0; r < state.rows; ++r) {
        // A row wider than the work buffer comes through it in pieces.
        for (size_t done = 0; done < cols;) {
            size_t piece = std::min(cols - done, work_buffer_size);
            if (read_input(state, state.buf, piece) != piece) {
                ombrix_error(report::short_pixel_data);
            }
            if (state.have_colormap) {
                map_colormap(row + done, state.buf, piece, state.colormap);
            } else {
                ombrix_gray_row(row + done, state.buf, piece);
            }
            done += piece;
        }
        ombrix_write_row(state.output, row, state.cols, 255, false);
    }

    ombrix_free_row(row);
    state.have_pixel_data = true;
}
