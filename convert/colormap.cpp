#include <algorithm>

#include "img_convert.hpp"
#include "reports.hpp"

namespace {

// Stores payload byte `offset` as its sample; the first sample of an entry
// clears the other two, so an entry cut short ends in zeros.
void store(ombrix_pixel *colormap, int64_t offset, unsigned char byte) {
    ombrix_pixel &entry = colormap[offset / 3];
    switch (offset % 3) {
    case 0:
        entry = ombrix_pixel{byte, 0, 0};
        break;
    case 1:
        entry.green = byte;
        break;
    default:
        entry.blue = byte;
        break;
    }
}

} // namespace

void read_colormap(conversion_state &state) {
    if (!state.have_attributes) ombrix_error(report::missing_attributes);
    int32_t n = read_header(state, report::bad_colormap_header);
    if (n <= 0) ombrix_error(report::bad_colormap_buf);

    // How much of the payload becomes entries: all of it, unless the
    // attributes announced fewer entries.
    int64_t announced = int64_t{3} * state.cmaplen;
    int64_t used = n;
    bool mismatch = announced != n;
    if (mismatch && announced < n) used = std::max<int64_t>(announced, 0);
    // Entries past the colormap can never be selected by a pixel byte.
    int64_t stored = std::min<int64_t>(used, int64_t{3} * colormap_entries);

    // The payload comes through the work buffer in pieces; all of it is
    // consumed, so the scan goes on right after it.
    for (int64_t offset = 0; offset < n;) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(n - offset, work_buffer_size));
        if (read_input(state, state.buf, piece) != piece) ombrix_error(report::bad_colormap_buf);
        for (size_t i = 0; i < piece && offset + static_cast<int64_t>(i) < stored; ++i) {
            store(state.colormap, offset + static_cast<int64_t>(i), state.buf[i]);
        }
        offset += static_cast<int64_t>(piece);
    }

    if (mismatch) {
        ombrix_message(report::colormap_length, state.cmaplen, n);
        if (announced > n) state.cmaplen = n / 3;
    }
    state.have_colormap = true;
}
