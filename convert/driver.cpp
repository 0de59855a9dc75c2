#include "img_convert.hpp"
#include "reports.hpp"

#ifndef IMG_CONVERT_VERSION
#define IMG_CONVERT_VERSION "0"
#endif

namespace {

// Runs the reader over the input stream, writing each image as PPM and every
// report through ombrix (a fatal one ends the process), until the input ends;
// or, for one chunk, until the scan for the next tag would begin.
void run(conversion_state &state, bool one_chunk) {
    for (;;) {
        switch (reader_advance(state)) {
        case reader_event::none:
            break;
        case reader_event::need_more:
            (void)refill(state);
            continue;
        case reader_event::warning:
            ombrix_message(state.report.format, state.report.first, state.report.second);
            break;
        case reader_event::image:
            ombrix_write_header(state.output, state.cols, state.rows, 255, false);
            if (state.step == reader_step::row) {
                state.row_pixels =
                    static_cast<ombrix_pixel *>(ombrix_alloc_row(state.cols, sizeof(ombrix_pixel)));
            }
            break;
        case reader_event::row:
            ombrix_write_row(state.output, state.row_pixels, state.cols, 255, false);
            if (state.step != reader_step::row) {
                ombrix_free_row(state.row_pixels);
                state.row_pixels = nullptr;
            }
            break;
        case reader_event::error:
            ombrix_fatal(state.report.format, state.report.first, state.report.second);
        case reader_event::end:
            return;
        }
        if (one_chunk && state.step == reader_step::scan) return;
    }
}

void run_chunk(conversion_state &state, reader_step first) {
    state.step = first;
    run(state, true);
}

} // namespace

void read_attributes(conversion_state &state) {
    run_chunk(state, reader_step::attributes_header);
}

void read_colormap(conversion_state &state) {
    run_chunk(state, reader_step::colormap_header);
}

void read_pixel_data(conversion_state &state) {
    run_chunk(state, reader_step::pixel_data_header);
}

void scan_chunks(conversion_state &state) {
    state.step = reader_step::preamble;
    run(state, false);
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
    // Ends the run on a missing image, or any other fatal report.
    scan_chunks(state);

    ombrix_close(input);
    ombrix_close_output(output);
    return 0;
}
