#include <algorithm>
#include <cstring>

#include "img_convert.hpp"
#include "reports.hpp"

namespace {

bool is_tag(const unsigned char *bytes, const char *tag) {
    return memcmp(bytes, tag, tag_size) == 0;
}

// The preamble says nothing we use; a short one leaves nothing to scan.
reader_event preamble_step(conversion_state &state) {
    constexpr size_t size = img_format::preamble_size;
    if (held(state) < size && !state.ahead.drained) return reader_event::need_more;
    state.ahead.start += std::min(size, held(state));
    state.step = reader_step::scan;
    return reader_event::none;
}

// Tags sit on two-byte steps from the end of the preamble or of the last
// chunk; the pairs between them are stray data, passed over unread.
reader_event scan_step(conversion_state &state) {
    input_buffer &in = state.ahead;
    in.start += find_tag(in.bytes + in.start, held(state));
    if (held(state) < tag_size) {
        // A pair may be cut by the end of what is held: its first byte stays
        // for the bytes that complete it.
        if (!in.drained) return reader_event::need_more;
        // A failing input must not pass for one that simply ended.
        if (in.failed) return fail(state, report::input_read_error);
        if (!state.have_pixel_data) return fail(state, report::missing_pixel_data);
        state.step = reader_step::ended;
        return reader_event::end;
    }
    const unsigned char *tag = in.bytes + in.start;
    in.start += tag_size;
    if (is_tag(tag, tag_attributes)) {
        state.step = reader_step::attributes_header;
    } else if (is_tag(tag, tag_colormap)) {
        state.step = reader_step::colormap_header;
    } else if (is_tag(tag, tag_pixel_data)) {
        state.step = reader_step::pixel_data_header;
    }
    return reader_event::none;
}

} // namespace

bool have_bytes(conversion_state &state, size_t size, const char *error_text, reader_event &event) {
    if (held(state) >= size) return true;
    if (!state.ahead.drained) {
        event = reader_event::need_more;
    } else {
        event = fail(state, error_text);
    }
    return false;
}

reader_event fail(conversion_state &state, const char *format, int32_t first, int32_t second) {
    state.report = reader_report{format, first, second};
    state.step = reader_step::failed;
    return reader_event::error;
}

reader_event warn(conversion_state &state, const char *format, int32_t first, int32_t second) {
    state.report = reader_report{format, first, second};
    return reader_event::warning;
}

reader_event reader_advance(conversion_state &state) {
    switch (state.step) {
    case reader_step::preamble:
        return preamble_step(state);
    case reader_step::scan:
        return scan_step(state);
    case reader_step::attributes_header:
    case reader_step::attributes_payload:
        return attributes_step(state);
    case reader_step::colormap_header:
    case reader_step::colormap_payload:
        return colormap_step(state);
    case reader_step::pixel_data_header:
    case reader_step::image:
    case reader_step::row:
        return pixel_data_step(state);
    case reader_step::ended:
        return reader_event::end;
    case reader_step::failed:
        break;
    }
    return reader_event::error;
}
