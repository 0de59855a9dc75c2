// libimgwrite over the writing half of the suite, in process: each picture
// its column gives, as rows of the kind it is (gray levels, a palette's
// indices with the palette, RGB), reduced as the case's options say, must
// give the recorded img file byte for byte, through a callback and to a
// path alike. libimgwrite takes 8 bits a sample and no alpha: the table
// gives it those pictures rounded, or laid over white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "imgwrite.h"
#include "suite/write_cases.hpp"
#include "suite/write_picture.hpp"

namespace {

// Writes the pictures as one file; "" when every call succeeded, the
// error's text otherwise.
std::string write_all(imgwrite *w, const write_case &c) {
    if (imgwrite_set_colors(w, c.colors, c.dither) != IMGWRITE_OK) return imgwrite_error(w);
    for (const std::string &path : c.given.at("libimgwrite")) {
        picture p = read_picture(path);
        if (p.maxval != 255 || p.has_alpha()) return path + ": not 8 bits, or with alpha";
        imgwrite_format format = p.indexed()       ? IMGWRITE_INDEXED
                                 : p.channels == 1 ? IMGWRITE_GRAY
                                                   : IMGWRITE_RGB;
        const auto *palette = reinterpret_cast<const unsigned char *>(p.palette.data());
        if (imgwrite_begin_image(w, p.width, p.height, format, p.indexed() ? palette : nullptr,
                                 int(p.palette.size() / 3)) != IMGWRITE_OK)
            return imgwrite_error(w);
        size_t row_size = size_t(p.width) * size_t(p.channels);
        std::basic_string<unsigned char> row(row_size, 0);
        for (int y = 0; y < p.height; ++y) {
            for (size_t i = 0; i < row_size; ++i)
                row[i] = static_cast<unsigned char>(p.samples[size_t(y) * row_size + i]);
            if (imgwrite_write_row(w, row.data(), row.size()) != IMGWRITE_OK)
                return imgwrite_error(w);
        }
    }
    if (imgwrite_finish(w) != IMGWRITE_OK) return imgwrite_error(w);
    return "";
}

class Write : public testing::TestWithParam<write_case> {};

TEST_P(Write, Imgwrite) {
    const write_case &c = GetParam();
    std::string bytes;
    imgwrite *w = imgwrite_new_callback(
        [](void *user, const void *data, size_t size) {
            static_cast<std::string *>(user)->append(static_cast<const char *>(data), size);
            return 0;
        },
        &bytes);
    ASSERT_NE(w, nullptr);
    std::string error = write_all(w, c);
    imgwrite_free(w);
    ASSERT_EQ(error, "");
    EXPECT_TRUE(bytes == c.img) << "through a callback: " << img_difference(bytes, c.img);

    std::string dir = (std::filesystem::temp_directory_path() / "img-suite-write-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string path = dir + "/" + c.name + ".img";
    w = imgwrite_new_path(path.c_str());
    ASSERT_NE(w, nullptr);
    error = write_all(w, c);
    imgwrite_free(w);
    std::string file = error.empty() ? write_file_bytes(path) : "";
    std::filesystem::remove_all(dir);
    ASSERT_EQ(error, "");
    EXPECT_TRUE(file == c.img) << "to a path: " << img_difference(file, c.img);
}

INSTANTIATE_TEST_SUITE_P(write, Write, testing::ValuesIn(write_cases_for("libimgwrite")),
                         [](const auto &info) { return info.param.name; });

} // namespace
