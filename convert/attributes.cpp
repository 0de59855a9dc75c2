#include <cstdio>
#include <cstring>

#include "img_convert.hpp"
#include "reports.hpp"

namespace {

reader_event attributes_header(conversion_state &state) {
    reader_event event;
    if (!have_bytes(state, img_format::header_size, report::bad_attributes_header, event)) {
        return event;
    }
    int32_t n = parse_header(state.ahead.bytes + state.ahead.start);
    state.ahead.start += img_format::header_size;
    // Nothing to read is a bad payload, and a negative length is no length.
    if (n <= 0) return fail(state, report::bad_attributes_buf);
    // The payload and its terminating zero must fit the work buffer.
    if (static_cast<size_t>(n) >= work_buffer_size) {
        return fail(state, report::attributes_too_long);
    }
    state.length = n;
    state.step = reader_step::attributes_payload;
    return reader_event::none;
}

reader_event attributes_payload(conversion_state &state) {
    size_t n = static_cast<size_t>(state.length);
    reader_event event;
    if (!have_bytes(state, n, report::bad_attributes_buf, event)) return event;
    memcpy(state.buf, state.ahead.bytes + state.ahead.start, n);
    state.ahead.start += n;
    state.buf[n] = '\0';

    // Each number is cut at four characters, sign included; one the payload
    // does not supply keeps its value. A minus sign wraps the unsigned value
    // round, which reads back as the negative number.
    unsigned cols = static_cast<uint32_t>(state.cols);
    unsigned rows = static_cast<uint32_t>(state.rows);
    unsigned cmaplen = static_cast<uint32_t>(state.cmaplen);
    (void)sscanf(reinterpret_cast<const char *>(state.buf), img_format::attributes_scan, &cols,
                 &rows, &cmaplen);
    state.cols = static_cast<int32_t>(cols);
    state.rows = static_cast<int32_t>(rows);
    state.cmaplen = static_cast<int32_t>(cmaplen);
    state.have_attributes = true;
    state.step = reader_step::scan;
    return reader_event::none;
}

} // namespace

reader_event attributes_step(conversion_state &state) {
    if (state.step == reader_step::attributes_header) return attributes_header(state);
    return attributes_payload(state);
}
