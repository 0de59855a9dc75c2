#include <cstring>

#include "ombrix/texts.hpp"
#include "pnm_to_img.hpp"
#include "reports.hpp"

namespace {

// What img can say: four digits for each side.
void check_size(const ombrix_pnm_header &header) {
    if (header.cols > img_format::largest_attribute || header.rows > img_format::largest_attribute)
        ombrix_fatal(pnm_report::image_too_large, header.cols, header.rows);
    if (static_cast<size_t>(header.cols) > img_format::reader_buffer_size)
        ombrix_message(pnm_report::wide_rows, header.cols);
}

// Rows read as bytes come a batch at a time: at least one row, else as many
// as fit in 256 KiB, so that a read goes past the input's buffer straight
// into ours, and small images take few calls.
constexpr size_t batch_bytes = size_t{1} << 18;

int rows_at_once(const ombrix_pnm_header &header, int rows_left) {
    size_t per_row = static_cast<size_t>(header.cols) * static_cast<size_t>(header.depth);
    size_t fit = per_row == 0 ? batch_bytes : batch_bytes / per_row;
    if (fit < 1) fit = 1;
    return fit < static_cast<size_t>(rows_left) ? static_cast<int>(fit) : rows_left;
}

// Room for a batch of scaled samples, kept for the run.
unsigned char *scaled_room(pnm_to_img_state &state, size_t size) {
    if (size > state.scaled_capacity) {
        ombrix_free_row(state.scaled);
        // One batch is at most one row (at most 3 x 9999 bytes) or 256 KiB.
        state.scaled = static_cast<unsigned char *>(ombrix_alloc_row(static_cast<int>(size), 1));
        state.scaled_capacity = size;
    }
    return state.scaled;
}

// The table that scales the image's samples, or nullptr when the image has
// fewer samples than the table would have entries: then each sample is
// scaled on its own, and an image costs what its pixels cost, however often
// maxval changes from one image to the next.
const unsigned char *scale_table(pnm_to_img_state &state) {
    const ombrix_pnm_header &header = state.header;
    // check_size holds each side to four digits: no overflow.
    uint64_t samples = static_cast<uint64_t>(header.cols) * static_cast<uint64_t>(header.rows) *
                       static_cast<uint64_t>(header.depth);
    if (samples <= static_cast<uint64_t>(header.maxval)) return nullptr;
    // Images of a stream mostly share their maxval.
    if (header.maxval != state.scale_maxval) {
        build_scale(state.scale, header.maxval);
        state.scale_maxval = header.maxval;
        state.scale_entries += static_cast<uint64_t>(header.maxval) + 1;
    }
    return state.scale;
}

void scale_bytes(const unsigned char *samples, size_t count, const unsigned char *table,
                 uint32_t maxval, unsigned char *out) {
    if (table != nullptr) {
        for (size_t i = 0; i < count; ++i)
            out[i] = table[samples[i]];
    } else {
        for (size_t i = 0; i < count; ++i)
            out[i] = scale_sample(samples[i], maxval);
    }
}

void start_gray(pnm_to_img_state &state) {
    start_gray(state.model, state.sink, state.header.cols, state.header.rows);
}

// The reports of the shared writer, whose writes end the run themselves.
void check(model_status status, const ombrix_pnm_header &header) {
    if (status == model_status::too_many_colors) ombrix_error(pnm_report::too_many_colors);
    if (status == model_status::out_of_memory)
        ombrix_fatal(ombrix_text::image_out_of_memory, header.cols, header.rows);
}

// A gray image goes out a row at a time as it comes in.
void convert_gray(pnm_to_img_state &state) {
    const ombrix_pnm_header &header = state.header;
    start_gray(state);
    size_t cols = static_cast<size_t>(header.cols);
    uint32_t maxval = static_cast<uint32_t>(header.maxval);
    if (ombrix_has_byte_rows(header)) {
        // At maxval 255 the samples go out as they came in.
        const unsigned char *table = header.maxval == 255 ? nullptr : scale_table(state);
        for (int r = 0, batch; r < header.rows; r += batch) {
            const unsigned char *samples = nullptr;
            batch = ombrix_read_byte_rows(state.input, header,
                                          rows_at_once(header, header.rows - r), &samples);
            size_t size = cols * static_cast<size_t>(batch);
            if (header.maxval != 255) {
                unsigned char *scaled = scaled_room(state, size);
                scale_bytes(samples, size, table, maxval, scaled);
                samples = scaled;
            }
            ombrix_write_bytes(state.output, samples, size);
        }
    } else if (header.cols > 0 && header.rows > 0) {
        // An image without pixels has no rows to read, nor storage to take.
        const unsigned char *table = scale_table(state);
        auto *row =
            static_cast<ombrix_pixel *>(ombrix_alloc_row(header.cols, sizeof(ombrix_pixel)));
        unsigned char *levels = scaled_room(state, cols);
        for (int r = 0; r < header.rows; ++r) {
            ombrix_read_row(state.input, header, row);
            for (size_t j = 0; j < cols; ++j)
                levels[j] = table != nullptr ? table[row[j].red] : scale_sample(row[j].red, maxval);
            ombrix_write_bytes(state.output, levels, cols);
        }
        ombrix_free_row(row);
    }
}

// A colour image's colormap must go out before its bytes, and its colours
// are known only at its end: it is held as one index a pixel.
void convert_color(pnm_to_img_state &state) {
    const ombrix_pnm_header &header = state.header;
    size_t cols = static_cast<size_t>(header.cols);
    // check_size holds this to 9999 x 9999 bytes, about 100 MB: no attributes
    // chunk can describe a larger image.
    unsigned char *indices = ombrix_alloc_image(header.cols, header.rows);

    color_table &colors = state.model.colors;
    clear_colors(colors);
    // At maxval 255 the samples are their own scaled values. Without a table,
    // the samples are scaled one by one before they are indexed.
    const unsigned char *scale = header.maxval == 255 ? nullptr : scale_table(state);
    bool one_by_one = header.maxval != 255 && scale == nullptr;
    uint32_t maxval = static_cast<uint32_t>(header.maxval);
    if (ombrix_has_byte_rows(header)) {
        for (int r = 0, batch; r < header.rows; r += batch) {
            const unsigned char *samples = nullptr;
            batch = ombrix_read_byte_rows(state.input, header,
                                          rows_at_once(header, header.rows - r), &samples);
            size_t pixels_read = cols * static_cast<size_t>(batch);
            if (one_by_one) {
                unsigned char *scaled = scaled_room(state, 3 * pixels_read);
                scale_bytes(samples, 3 * pixels_read, nullptr, maxval, scaled);
                samples = scaled;
            }
            if (!index_bytes(colors, samples, pixels_read, scale,
                             indices + static_cast<size_t>(r) * cols))
                ombrix_error(pnm_report::too_many_colors);
        }
    } else {
        auto *row =
            static_cast<ombrix_pixel *>(ombrix_alloc_row(header.cols, sizeof(ombrix_pixel)));
        for (int r = 0; r < header.rows; ++r) {
            ombrix_read_row(state.input, header, row);
            if (one_by_one) {
                for (size_t j = 0; j < cols; ++j)
                    row[j] = ombrix_pixel{scale_sample(row[j].red, maxval),
                                          scale_sample(row[j].green, maxval),
                                          scale_sample(row[j].blue, maxval)};
            }
            if (!index_row(colors, row, cols, scale, indices + static_cast<size_t>(r) * cols))
                ombrix_error(pnm_report::too_many_colors);
        }
        ombrix_free_row(row);
    }

    check(write_indexed(state.model, state.sink, header.cols, header.rows, indices), header);
    ombrix_free_image(indices);
}

// The samples of a colour image, three bytes a pixel, scaled to 0..255.
void read_samples(pnm_to_img_state &state, unsigned char *rgb) {
    const ombrix_pnm_header &header = state.header;
    size_t cols = static_cast<size_t>(header.cols);
    const unsigned char *scale = header.maxval == 255 ? nullptr : scale_table(state);
    uint32_t maxval = static_cast<uint32_t>(header.maxval);
    if (ombrix_has_byte_rows(header)) {
        for (int r = 0, batch; r < header.rows; r += batch) {
            const unsigned char *samples = nullptr;
            batch = ombrix_read_byte_rows(state.input, header,
                                          rows_at_once(header, header.rows - r), &samples);
            size_t size = 3 * cols * static_cast<size_t>(batch);
            unsigned char *to = rgb + 3 * cols * static_cast<size_t>(r);
            // Rows without pixels come as no bytes at all.
            if (size == 0) continue;
            if (header.maxval == 255)
                memcpy(to, samples, size);
            else
                scale_bytes(samples, size, scale, maxval, to);
        }
    } else if (cols > 0) {
        auto *row =
            static_cast<ombrix_pixel *>(ombrix_alloc_row(header.cols, sizeof(ombrix_pixel)));
        for (int r = 0; r < header.rows; ++r) {
            ombrix_read_row(state.input, header, row);
            unsigned char *to = rgb + 3 * cols * static_cast<size_t>(r);
            for (size_t j = 0; j < cols; ++j) {
                const uint32_t samples[3] = {row[j].red, row[j].green, row[j].blue};
                for (int c = 0; c < 3; ++c)
                    to[3 * j + c] =
                        scale != nullptr ? scale[samples[c]] : scale_sample(samples[c], maxval);
            }
        }
        ombrix_free_row(row);
    }
}

// With --colors, a colour image of more colours than asked is reduced, so
// it is held as its samples: three bytes a pixel, whose front then takes its
// indices. One of as many colours as asked or fewer is written as it would
// be without the option.
void convert_reducing(pnm_to_img_state &state) {
    const ombrix_pnm_header &header = state.header;
    // check_size holds this to 9999 x 9999 pixels, about 300 MB of samples.
    unsigned char *rgb = ombrix_alloc_image(header.cols, header.rows, 3);
    read_samples(state, rgb);
    check(write_samples(state.model, state.sink, rgb, header.cols, header.rows, state.max_colors,
                        state.dither),
          header);
    ombrix_free_image(rgb);
}

} // namespace

void convert_image(pnm_to_img_state &state) {
    check_size(state.header);
    // Nothing is written until the input shows itself to be an image img can hold.
    if (state.images == 0) write_preamble(state.output);
    if (state.header.kind == ombrix_pnm_kind::color && state.max_colors > 0) {
        convert_reducing(state);
    } else if (state.header.kind == ombrix_pnm_kind::color) {
        convert_color(state);
    } else {
        convert_gray(state);
    }
    ++state.images;
}
