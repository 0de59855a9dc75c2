#include "model.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// n as printf writes it in width characters ("%8d" with pad ' ', "%04d"
// with pad '0'), for an n of 0 to 99999999 that fits the width: a file of
// many small images spends its time on these, and printf would cost more
// than the images.
void put_number(char *out, size_t width, int n, char pad) {
    unsigned value = static_cast<unsigned>(n);
    size_t i = width;
    do {
        out[--i] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && i > 0);
    while (i > 0)
        out[--i] = pad;
}

// A tag and its "%8d" length, as one piece of bytes.
size_t chunk_start(char *out, const char *tag, int length) {
    memcpy(out, tag, img_format::tag_size);
    // Every length written here is at most 9999 * 9999, which fits eight
    // characters.
    put_number(out + img_format::tag_size, img_format::header_size, length, ' ');
    return img_format::tag_size + img_format::header_size;
}

// Made at compile time: a table shared by every thread, never written.
constexpr std::array<unsigned char, img_format::colormap_entry_size * colormap_entries>
make_ramp() {
    std::array<unsigned char, img_format::colormap_entry_size * colormap_entries> ramp{};
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<unsigned char>(i / img_format::colormap_entry_size);
    return ramp;
}
constexpr auto ramp = make_ramp();

} // namespace

const unsigned char *gray_ramp() {
    return ramp.data();
}

void free_model(img_model &model) {
    free(model.reducing);
    model.reducing = nullptr;
    model.colormap_in_force = false;
}

bool write_preamble(const img_sink &sink) {
    const unsigned char zeros[img_format::preamble_size] = {};
    return sink.write(sink.user, zeros, sizeof zeros);
}

bool write_image_start(const img_sink &sink, int cols, int rows, const unsigned char *rgb,
                       int entries) {
    // Callers keep each number within four digits and the colormap within
    // its 256 entries, so every piece has its fixed size.
    constexpr size_t start_size = img_format::tag_size + img_format::header_size;
    char chunks[3 * start_size + img_format::attributes_size +
                img_format::colormap_entry_size * colormap_entries];
    size_t used = chunk_start(chunks, img_format::attributes_tag,
                              static_cast<int>(img_format::attributes_size));
    // As img_format::attributes_format writes them.
    for (int value : {cols, rows, entries}) {
        put_number(chunks + used, img_format::attribute_width, value, '0');
        used += img_format::attribute_width;
    }
    if (entries > 0) {
        int length = entries * img_format::colormap_entry_size;
        used += chunk_start(chunks + used, img_format::colormap_tag, length);
        memcpy(chunks + used, rgb, static_cast<size_t>(length));
        used += static_cast<size_t>(length);
    }
    used += chunk_start(chunks + used, img_format::pixel_data_tag, cols * rows);
    // One write: a file of many small images would otherwise spend its time
    // in the calls.
    return sink.write(sink.user, chunks, used);
}

bool start_gray(img_model &model, const img_sink &sink, int cols, int rows) {
    bool mapped = model.colormap_in_force;
    return write_image_start(sink, cols, rows, mapped ? gray_ramp() : nullptr,
                             mapped ? colormap_entries : 0);
}

namespace {

size_t pixels_of(int cols, int rows) {
    return static_cast<size_t>(cols) * static_cast<size_t>(rows);
}

model_status written(bool ok) {
    return ok ? model_status::ok : model_status::write_failed;
}

} // namespace

model_status write_indexed(img_model &model, const img_sink &sink, int cols, int rows,
                           unsigned char *indices) {
    const color_table &colors = model.colors;
    size_t pixels = pixels_of(cols, rows);
    if (colors.all_gray) {
        // Every colour has equal samples: the image is gray after all.
        unsigned char level[colormap_entries];
        for (int i = 0; i < colors.count; ++i)
            level[i] = colors.rgb[3 * i];
        for (size_t i = 0; i < pixels; ++i)
            indices[i] = level[indices[i]];
        if (!start_gray(model, sink, cols, rows)) return model_status::write_failed;
    } else {
        if (!write_image_start(sink, cols, rows, colors.rgb, colors.count))
            return model_status::write_failed;
        model.colormap_in_force = true;
    }
    return written(sink.write(sink.user, indices, pixels));
}

// With reduction, a colour image of more colours than asked is reduced, so
// it is held as its samples: three bytes a pixel, whose front then takes its
// indices. One of as many colours as asked or fewer is written as it would
// be without reduction.
model_status write_samples(img_model &model, const img_sink &sink, unsigned char *rgb, int cols,
                           int rows, int max_colors, bool dither) {
    size_t pixels = pixels_of(cols, rows);
    color_table &colors = model.colors;
    clear_colors(colors);
    if (max_colors > 0) colors.limit = max_colors;
    size_t indexed = index_samples(colors, rgb, pixels, rgb);
    if (indexed == pixels) return write_indexed(model, sink, cols, rows, rgb);
    if (max_colors == 0) return model_status::too_many_colors;
    // Too many colours. The pixels indexed so far get their samples back,
    // last first: pixel i's samples land on bytes 3i to 3i + 2, where only
    // the indices of later pixels, back already, stood.
    for (size_t i = indexed; i-- > 0;)
        memcpy(rgb + 3 * i, colors.rgb + 3 * rgb[i], 3);
    bool gray = colors.all_gray;
    for (size_t i = 0; gray && i < pixels; ++i)
        gray = rgb[3 * i] == rgb[3 * i + 1] && rgb[3 * i + 1] == rgb[3 * i + 2];
    if (gray) {
        // A gray image needs no colormap, so it keeps every level it has.
        for (size_t i = 0; i < pixels; ++i)
            rgb[i] = rgb[3 * i];
        if (!start_gray(model, sink, cols, rows)) return model_status::write_failed;
    } else {
        if (model.reducing == nullptr) {
            model.reducing = static_cast<reduce::tables *>(calloc(1, sizeof(reduce::tables)));
            if (model.reducing == nullptr) return model_status::out_of_memory;
        }
        reduce::palette palette;
        if (!reduce::reduce_image(*model.reducing, rgb, pixels, cols, max_colors, dither, palette))
            return model_status::out_of_memory;
        if (!write_image_start(sink, cols, rows, palette.rgb, palette.size))
            return model_status::write_failed;
        model.colormap_in_force = true;
    }
    return written(sink.write(sink.user, rgb, pixels));
}
