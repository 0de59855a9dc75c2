#include <cstring>

#include "img_convert.hpp"
#include "reports.hpp"

#ifndef IMG_CONVERT_VERSION
#define IMG_CONVERT_VERSION "0"
#endif

namespace {

bool is_tag(const unsigned char *bytes, const char *tag) {
    return memcmp(bytes, tag, tag_size) == 0;
}

} // namespace

void scan_chunks(conversion_state &state) {
    // The preamble says nothing we use; a short one leaves nothing to scan.
    (void)read_input(state, state.buf, img_format::preamble_size);

    state.have_attributes = false;
    state.have_colormap = false;
    state.have_pixel_data = false;

    // Tags sit on two-byte steps from the end of the preamble or of the last
    // chunk; the pairs between them are stray data, passed over unread.
    while (skip_to_tag(state)) {
        (void)read_input(state, state.buf, tag_size);
        if (is_tag(state.buf, tag_attributes)) {
            read_attributes(state);
        } else if (is_tag(state.buf, tag_colormap)) {
            read_colormap(state);
        } else if (is_tag(state.buf, tag_pixel_data)) {
            read_pixel_data(state);
        }
    }
    // A failing input must not pass for one that simply ended.
    if (ferror(state.input)) ombrix_error(report::input_read_error);
}

int img_convert_main(int argc, char **argv) {
    static const ombrix_about about = {"img_convert", IMG_CONVERT_VERSION, report::synopsis,
                                       report::summary};
    ombrix_init(argc, argv, about);

    FILE *input = stdin;
    int expected = 1;
    if (argc > 1) {
        input = ombrix_open_read(argv[1]);
        expected = 2;
    }
    if (argc != expected) ombrix_usage(report::synopsis);
    FILE *output = ombrix_open_output(input);
    // The conversion state reads ahead in large pieces of its own; a stream
    // buffer as well would only copy every byte once more.
    setvbuf(input, nullptr, _IONBF, 0);

    // Large, and alive for the whole run.
    static conversion_state state;
    init_state(state, input, output);
    scan_chunks(state);

    if (!state.have_pixel_data) ombrix_error(report::missing_pixel_data);
    ombrix_close(input);
    ombrix_close_output(output);
    return 0;
}
