// The chunk starts are formatted by hand: they must read exactly as the
// format's printf formats write them, at the edges of every width.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pnm_to_img/pnm_to_img.hpp"
#include "support/stream.hpp"

namespace {

template <typename write> std::string written(write w) {
    file_ptr file(tmpfile());
    w(file.get());
    rewind(file.get());
    return rest_of(file.get());
}

// What the format's own printf formats write for an image's first chunks.
std::string by_printf(int cols, int rows, const std::string &rgb) {
    char text[64];
    snprintf(text, sizeof text, "AT%8d", static_cast<int>(img_format::attributes_size));
    std::string out = text;
    snprintf(text, sizeof text, img_format::attributes_format, cols, rows,
             static_cast<int>(rgb.size() / 3));
    out += text;
    if (!rgb.empty()) {
        snprintf(text, sizeof text, img_format::header_format, static_cast<int>(rgb.size()));
        out += "CM" + std::string(text) + rgb;
    }
    snprintf(text, sizeof text, img_format::header_format, cols * rows);
    return out + "PD" + text;
}

TEST(Chunks, ImageStartAsTheFormatWritesIt) {
    std::string ramp(reinterpret_cast<const char *>(gray_ramp()), 3 * 256);
    for (int cols : {0, 1, 9, 10, 99, 100, 999, 1000, 4096, 9999}) {
        for (int rows : {0, 1, 10, 9999}) {
            for (const std::string &rgb : {std::string(), std::string("\x01\x02\x03"), ramp}) {
                std::string got = written([&](FILE *f) {
                    write_image_start(f, cols, rows,
                                      reinterpret_cast<const unsigned char *>(rgb.data()),
                                      static_cast<int>(rgb.size() / 3));
                });
                EXPECT_EQ(got, by_printf(cols, rows, rgb))
                    << cols << " x " << rows << ", " << rgb.size() / 3 << " colours";
            }
        }
    }
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(ramp.substr(3 * static_cast<size_t>(i), 3), std::string(3, static_cast<char>(i)));
}

} // namespace
