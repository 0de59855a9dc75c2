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

reader_event colormap_header(conversion_state &state) {
    if (!state.have_attributes) return fail(state, report::missing_attributes);
    reader_event event;
    if (!have_bytes(state, img_format::header_size, report::bad_colormap_header, event)) {
        return event;
    }
    int32_t n = parse_header(state.ahead.bytes + state.ahead.start);
    state.ahead.start += img_format::header_size;
    if (n <= 0) return fail(state, report::bad_colormap_buf);
    state.length = n;
    state.offset = 0;
    state.step = reader_step::colormap_payload;
    return reader_event::none;
}

// The payload comes in pieces no larger than the work buffer; all of it is
// consumed, so the scan goes on right after it.
reader_event colormap_payload(conversion_state &state) {
    int32_t n = state.length;
    // How much of the payload becomes entries: all of it, unless the
    // attributes announced fewer entries.
    int64_t announced = int64_t{3} * state.cmaplen;
    int64_t used = n;
    bool mismatch = announced != n;
    if (mismatch && announced < n) used = std::max<int64_t>(announced, 0);
    // Entries past the colormap can never be selected by a pixel byte.
    int64_t stored = std::min<int64_t>(used, int64_t{3} * colormap_entries);

    size_t piece = static_cast<size_t>(std::min<int64_t>(n - state.offset, work_buffer_size));
    reader_event event;
    if (!have_bytes(state, piece, report::bad_colormap_buf, event)) return event;
    const unsigned char *bytes = state.ahead.bytes + state.ahead.start;
    for (size_t i = 0; i < piece && state.offset + static_cast<int64_t>(i) < stored; ++i) {
        store(state.colormap, state.offset + static_cast<int64_t>(i), bytes[i]);
    }
    state.ahead.start += piece;
    state.offset += static_cast<int64_t>(piece);
    if (state.offset < n) return reader_event::none;

    state.have_colormap = true;
    state.step = reader_step::scan;
    if (!mismatch) return reader_event::none;
    int32_t cmaplen = state.cmaplen;
    if (announced > n) state.cmaplen = n / 3;
    return warn(state, report::colormap_length, cmaplen, n);
}

} // namespace

reader_event colormap_step(conversion_state &state) {
    if (state.step == reader_step::colormap_header) return colormap_header(state);
    return colormap_payload(state);
}
