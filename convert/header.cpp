#include <cstdlib>

#include "img_convert.hpp"

int32_t read_header(conversion_state &state, const char *error_text) {
    constexpr size_t header_size = img_format::header_size;
    if (read_input(state, state.buf, header_size) != header_size) ombrix_error(error_text);
    state.buf[header_size] = '\0';
    // A header need not be zero-padded: leading blanks, a sign, digits, and
    // whatever follows them is ignored. Eight characters cannot overflow an int.
    return atoi(reinterpret_cast<const char *>(state.buf));
}
