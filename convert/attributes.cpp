#include <cstdio>

#include "img_convert.hpp"
#include "reports.hpp"

void read_attributes(conversion_state &state) {
    int32_t n = read_header(state, report::bad_attributes_header);
    // Nothing to read is a bad payload, and a negative length is no length.
    if (n <= 0) ombrix_error(report::bad_attributes_buf);
    // The payload and its terminating zero must fit the work buffer.
    if (static_cast<size_t>(n) >= work_buffer_size) ombrix_error(report::attributes_too_long);
    if (read_input(state, state.buf, static_cast<size_t>(n)) != static_cast<size_t>(n)) {
        ombrix_error(report::bad_attributes_buf);
    }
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
}
