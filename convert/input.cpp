// The command line's input: the stream read ahead into the state's storage.
#include <algorithm>
#include <cstring>

#include "img_convert.hpp"

// Moves what is still held to the front and reads as much as fits behind it.
bool refill(conversion_state &state) {
    input_buffer &in = state.ahead;
    // After a short read the stream has nothing more to give: asking again
    // would wait on a terminal for a second end, or read past a failure.
    if (in.drained) return false;
    size_t held = in.end - in.start;
    memmove(state.storage, state.storage + in.start, held);
    in.bytes = state.storage;
    in.start = 0;
    in.end = held;
    size_t room = input_buffer_size - held;
    size_t got = fread(state.storage + held, 1, room, state.input);
    in.end += got;
    if (got < room) {
        in.drained = true;
        in.failed = ferror(state.input) != 0;
    }
    return got != 0;
}

bool skip_to_tag(conversion_state &state) {
    input_buffer &in = state.ahead;
    for (;;) {
        in.start += find_tag(in.bytes + in.start, in.end - in.start);
        if (in.end - in.start >= tag_size) return true;
        // A pair may be cut by the end of what is held: its first byte stays
        // for the refill to complete.
        if (!refill(state)) return false;
    }
}

size_t read_input(conversion_state &state, unsigned char *to, size_t size) {
    input_buffer &in = state.ahead;
    size_t done = 0;
    while (done < size) {
        if (in.start == in.end && !refill(state)) break;
        size_t piece = std::min(size - done, in.end - in.start);
        memcpy(to + done, in.bytes + in.start, piece);
        in.start += piece;
        done += piece;
    }
    return done;
}

int32_t read_header(conversion_state &state, const char *error_text) {
    constexpr size_t header_size = img_format::header_size;
    if (read_input(state, state.buf, header_size) != header_size) ombrix_error(error_text);
    return parse_header(state.buf);
}
