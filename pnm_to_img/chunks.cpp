#include <cstdio>

#include "pnm_to_img.hpp"

namespace {

// ombrix_write_bytes ends the run when a write fails: the sink never says no.
bool to_stream(void *user, const void *bytes, size_t size) {
    ombrix_write_bytes(static_cast<FILE *>(user), bytes, size);
    return true;
}

} // namespace

img_sink stream_sink(FILE *output) {
    return img_sink{to_stream, output};
}

void write_preamble(FILE *output) {
    write_preamble(stream_sink(output));
}

void write_image_start(FILE *output, int cols, int rows, const unsigned char *rgb, int entries) {
    write_image_start(stream_sink(output), cols, rows, rgb, entries);
}
