// GdkPixbuf's img saver over the writing half of the suite: each picture as
// a pixbuf holds it (8-bit RGB, or RGBA where it has alpha: no gray, no
// palette, no 16 bits), saved with the case's options as GdkPixbuf's
// "colors" and "dither", must give the recorded img file byte for byte, to
// a buffer and to a file alike.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "suite/write_cases.hpp"
#include "suite/write_picture.hpp"

namespace {

GdkPixbuf *pixbuf_of(const picture &p) {
    std::string rgba = p.rgba();
    bool alpha = p.has_alpha();
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, p.width, p.height);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int channels = alpha ? 4 : 3;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            memcpy(pixels + size_t(y) * size_t(stride) + size_t(x) * size_t(channels),
                   rgba.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 4, size_t(channels));
    return pixbuf;
}

// The case's options as GdkPixbuf takes them, NULL-ended.
struct save_options {
    std::vector<std::string> texts;
    std::vector<char *> keys;
    std::vector<char *> values;
    explicit save_options(const write_case &c) {
        if (c.colors) texts = {"colors", std::to_string(c.colors)};
        if (c.dither) texts.insert(texts.end(), {"dither", "1"});
        for (size_t i = 0; i < texts.size(); i += 2) {
            keys.push_back(texts[i].data());
            values.push_back(texts[i + 1].data());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
};

std::string error_text(GError *error) {
    std::string text = error ? error->message : "no error given";
    g_clear_error(&error);
    return text;
}

class Write : public testing::TestWithParam<write_case> {};

TEST_P(Write, GdkPixbuf) {
    const write_case &c = GetParam();
    const std::vector<std::string> &given = c.given.at("gdk-pixbuf");
    ASSERT_EQ(given.size(), 1u);
    picture p = read_picture(given[0]);
    ASSERT_EQ(p.maxval, 255u) << "GdkPixbuf holds 8 bits a sample";
    GdkPixbuf *pixbuf = pixbuf_of(p);
    save_options options(c);

    gchar *buffer = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    bool saved = gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, "img", options.keys.data(),
                                            options.values.data(), &error);
    std::string bytes = buffer ? std::string(buffer, size) : "";
    g_free(buffer);
    EXPECT_TRUE(saved) << error_text(error);
    EXPECT_TRUE(bytes == c.img) << "to a buffer: " << img_difference(bytes, c.img);

    gchar *dir = g_dir_make_tmp("img-suite-write-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    std::string path = std::string(dir) + "/" + c.name + ".img";
    saved = gdk_pixbuf_savev(pixbuf, path.c_str(), "img", options.keys.data(),
                             options.values.data(), &error);
    std::string file = saved ? write_file_bytes(path) : "";
    g_remove(path.c_str());
    g_rmdir(dir);
    g_free(dir);
    g_object_unref(pixbuf);
    EXPECT_TRUE(saved) << error_text(error);
    EXPECT_TRUE(file == c.img) << "to a file: " << img_difference(file, c.img);
}

INSTANTIATE_TEST_SUITE_P(write, Write, testing::ValuesIn(write_cases_for("gdk-pixbuf")),
                         [](const auto &info) { return info.param.name; });

} // namespace
