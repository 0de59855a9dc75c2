// A writer into memory, and images as the tests give them to it.
#pragma once

#include <string>
#include <vector>

#include "imgwrite.h"

struct written {
    std::string bytes;
    int fail_after = -1; // calls that succeed before the callback fails; -1 never
    imgwrite *w = nullptr;

    written() {
        w = imgwrite_new_callback(
            [](void *user, const void *data, size_t size) {
                auto *self = static_cast<written *>(user);
                if (self->fail_after == 0) return 1;
                if (self->fail_after > 0) --self->fail_after;
                self->bytes.append(static_cast<const char *>(data), size);
                return 0;
            },
            this);
    }
    ~written() { imgwrite_free(w); }
    written(const written &) = delete;
    written &operator=(const written &) = delete;
};

// An image: its rows' bytes, one after another, as its format has them.
struct image {
    int cols;
    int rows;
    imgwrite_format format;
    std::string pixels;
    std::string palette = {}; // 3 bytes an entry, for an indexed image

    size_t row_size() const { return static_cast<size_t>(cols) * (format == IMGWRITE_RGB ? 3 : 1); }
    // As RGB samples, 3 bytes a pixel.
    std::string rgb() const {
        if (format == IMGWRITE_RGB) return pixels;
        std::string out;
        for (char b : pixels) {
            if (format == IMGWRITE_GRAY)
                out.append(3, b);
            else
                out += palette.substr(3 * static_cast<unsigned char>(b), 3);
        }
        return out;
    }
};

// Begins the image and writes its rows; the status of the last call.
inline int write_image(imgwrite *w, const image &im) {
    int status = imgwrite_begin_image(
        w, im.cols, im.rows, im.format,
        im.palette.empty() ? nullptr : reinterpret_cast<const unsigned char *>(im.palette.data()),
        static_cast<int>(im.palette.size() / 3));
    for (int r = 0; status == IMGWRITE_OK && r < im.rows; ++r)
        status = imgwrite_write_row(w,
                                    reinterpret_cast<const unsigned char *>(im.pixels.data()) +
                                        static_cast<size_t>(r) * im.row_size(),
                                    im.row_size());
    return status;
}

// A colour image of exactly count colours, each pixel its own until they run
// out, then again from the first: the colours spread over the cube.
inline image colors_image(int cols, int rows, int count) {
    image im{cols, rows, IMGWRITE_RGB, {}};
    for (int i = 0; i < cols * rows; ++i) {
        int k = i % count;
        im.pixels += static_cast<char>((k * 37) & 0xff);
        im.pixels += static_cast<char>((k * 101 / 3) & 0xff);
        im.pixels += static_cast<char>((k * 59 + 13) & 0xff);
    }
    return im;
}

// A smooth colour image, of many colours: what reduction is for.
inline image gradient(int cols, int rows) {
    image im{cols, rows, IMGWRITE_RGB, {}};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            im.pixels += static_cast<char>(c * 255 / (cols - 1));
            im.pixels += static_cast<char>(r * 255 / (rows - 1));
            im.pixels += static_cast<char>((c + r) * 127 / (cols + rows - 2));
        }
    }
    return im;
}

inline image gray_image(int cols, int rows) {
    image im{cols, rows, IMGWRITE_GRAY, {}};
    for (int i = 0; i < cols * rows; ++i)
        im.pixels += static_cast<char>((i * 29) & 0xff);
    return im;
}

inline image indexed_image(int cols, int rows, int entries) {
    image im{cols, rows, IMGWRITE_INDEXED, {}};
    for (int e = 0; e < entries; ++e) {
        im.palette += static_cast<char>((e * 71) & 0xff);
        im.palette += static_cast<char>((e * 13 + 100) & 0xff);
        im.palette += static_cast<char>((255 - e * 3) & 0xff);
    }
    for (int i = 0; i < cols * rows; ++i)
        im.pixels += static_cast<char>((i * 7) % entries);
    return im;
}
