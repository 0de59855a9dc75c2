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
    free_state(state);
}

namespace {

// --colors N: 2 to 256, in decimal digits alone.
int colors_wanted(const char *value) {
    int n = 0;
    bool digits = value[0] != '\0';
    for (const char *c = value; digits && *c != '\0'; ++c) {
        digits = *c >= '0' && *c <= '9';
        // Past three digits it is too large anyway; stop before n could overflow.
        if (digits) n = n > 1000 ? n : n * 10 + (*c - '0');
    }
    if (!digits || n < 2 || n > colormap_entries) {
        // Quoted on one line, and no longer than a number could sensibly be.
        char shown[64];
        size_t i = 0;
        for (; value[i] != '\0' && i + 1 < sizeof shown; ++i)
            shown[i] =
                static_cast<unsigned char>(value[i]) < 0x20 || value[i] == 0x7f ? '?' : value[i];
        shown[i] = '\0';
        ombrix_usage_error(pnm_report::bad_colors, shown);
    }
    return n;
}

} // namespace

int pnm_to_img_main(int argc, char **argv) {
    static ombrix_option options[] = {
        {"--colors", "N", pnm_report::a_number, pnm_report::colors_help, nullptr},
        {"--dither", nullptr, nullptr, pnm_report::dither_help, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr}};
    static const ombrix_about about = {"pnm_to_img", PNM_TO_IMG_VERSION, pnm_report::synopsis,
                                       pnm_report::summary, options};
    ombrix_init(argc, argv, about);
    int max_colors = options[0].value != nullptr ? colors_wanted(options[0].value) : 0;
    bool dither = options[1].value != nullptr;
    if (dither && max_colors == 0) ombrix_usage_error("%s", pnm_report::dither_alone);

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
    state.max_colors = max_colors;
    state.dither = dither;
    convert_stream(state);

    ombrix_close(input);
    ombrix_close_output(output);
    return 0;
}
