#include <algorithm>
#include <iterator>

#include "img_convert.hpp"

void init_state(conversion_state &state, FILE *input, FILE *output) {
    // Field by field: the record is too large for a temporary on a small
    // thread stack, which a library's caller may run on.
    state.input = input;
    state.output = output;
    state.ahead = input_buffer{state.storage, 0, 0, false, false};
    state.cols = 0;
    state.rows = 0;
    state.cmaplen = 0;
    std::fill(std::begin(state.colormap), std::end(state.colormap), ombrix_pixel{0, 0, 0});
    state.have_attributes = false;
    state.have_colormap = false;
    state.have_pixel_data = false;
    state.step = reader_step::preamble;
    state.length = 0;
    state.offset = 0;
    state.row = 0;
    state.row_done = 0;
    state.row_pixels = nullptr;
    state.row_bytes = nullptr;
    state.report = reader_report{nullptr, 0, 0};
}
