#include "pnm_to_img.hpp"
#include "reports.hpp"

#ifndef PNM_TO_IMG_VERSION
#define PNM_TO_IMG_VERSION "0"
#endif

void convert_stream(pnm_to_img_state &state) {
    while (ombrix_read_header(state.input, state.header))
        convert_image(state);
    // A reader needs at least one image; an empty img file would fail it.
    if (state.images == 0) ombrix_error(pnm_report::no_image);
    ombrix_free_row(state.scaled);
    state.scaled = nullptr;
}

int pnm_to_img_main(int argc, char **argv) {
    static const ombrix_about about = {"pnm_to_img", PNM_TO_IMG_VERSION, pnm_report::synopsis,
                                       pnm_report::summary};
    ombrix_init(argc, argv, about);

    FILE *input = stdin;
    int expected = 1;
    if (argc > 1) {
        input = ombrix_open_read(argv[1]);
        expected = 2;
    }
    if (argc != expected) ombrix_usage(pnm_report::synopsis);
    FILE *output = ombrix_open_output(input);
    // Rows come a piece at a time; a large buffer makes them few, large reads.
    static char input_buffer[1 << 17];
    setvbuf(input, input_buffer, _IOFBF, sizeof input_buffer);

    // Large, and alive for the whole run.
    static pnm_to_img_state state;
    init_state(state, input, output);
    convert_stream(state);

    ombrix_close(input);
    ombrix_close_output(output);
    return 0;
}
