#include "img_convert.hpp"
#include "options.hpp"
#include "png.hpp"
#include "reports.hpp"

namespace {

// PNG in place of PPM (-f png), for the one run of the process: the image
// being written, and the file's bytes of its row.
struct png_output {
    bool wanted;
    png_image *image;
};
png_output png_out = {false, nullptr};

bool write_to_stream(void *stream, const void *bytes, size_t size) {
    // A failed write ends the run, as it does for PPM.
    ombrix_write_bytes(static_cast<FILE *>(stream), bytes, size);
    return true;
}

void png_fatal(int error) {
    ombrix_fatal(report::png_failed, png_error_text(error));
}

void begin_png(conversion_state &state) {
    if (!png_can_hold(state)) {
        ombrix_message(report::png_no_pixels, state.cols, state.rows);
        return;
    }
    state.row_bytes = static_cast<unsigned char *>(ombrix_alloc_row(state.cols, 1));
    int error = png_begin(state, png_sink{write_to_stream, state.output}, png_out.image);
    if (error != 0) png_fatal(error);
}

void png_row_done(conversion_state &state) {
    int error = png_row(png_out.image, state);
    if (error != 0) png_fatal(error);
    if (state.step == reader_step::row) return;
    png_free(png_out.image);
    png_out.image = nullptr;
    ombrix_free_row(state.row_bytes);
    state.row_bytes = nullptr;
}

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
            if (png_out.wanted) {
                begin_png(state);
            } else {
                ombrix_write_header(state.output, state.cols, state.rows, 255, false);
            }
            if (state.step == reader_step::row) {
                state.row_pixels =
                    static_cast<ombrix_pixel *>(ombrix_alloc_row(state.cols, sizeof(ombrix_pixel)));
            }
            break;
        case reader_event::row:
            if (png_out.wanted) {
                png_row_done(state);
            } else {
                ombrix_write_row(state.output, state.row_pixels, state.cols, 255, false);
            }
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
    run_options options;
    take_options(argc, argv, options);
    if (options.folder != nullptr) return convert_into_folder(argc, argv, options);
    png_out.wanted = options.format == output_format::png;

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
