// The GdkPixbuf loader over the whole conformance suite: from the file, and
// fed a byte and 4 KiB at a time. GdkPixbuf gives one image, the first; an
// image of no pixels is an error there ("empty image"), as GdkPixbuf has no
// empty pixbuf. A cut first image gives its rows that came, black below,
// and img_convert's error.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "desktop/gdk-pixbuf/loaded.hpp"
#include "suite/expected.hpp"

namespace {

std::string empty_image(const suite_image &image) {
    return "empty image (" + std::to_string(image.width) + " x " + std::to_string(image.height) +
           ")";
}

// What the loader must give: the first image whole, or an error.
void expect_first_image(const suite_case &c, const loaded &got) {
    const suite_image *first = c.images.empty() ? nullptr : &c.images[0];
    if (first && first->whole && first->width > 0 && first->height > 0) {
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.width, first->width);
        EXPECT_EQ(got.height, first->height);
        EXPECT_TRUE(got.rgb == first->rgb) << "pixels differ";
        return;
    }
    EXPECT_FALSE(got.ok);
    if (first && (first->width <= 0 || first->height <= 0)) {
        EXPECT_EQ(got.error, empty_image(*first));
        return;
    }
    EXPECT_EQ(got.error, c.error);
    if (first) {
        ASSERT_TRUE(got.has_pixbuf);
        EXPECT_EQ(got.width, first->width);
        EXPECT_EQ(got.height, first->height);
        EXPECT_TRUE(got.rgb.substr(0, first->rgb.size()) == first->rgb) << "rows differ";
        EXPECT_EQ(got.rgb.find_first_not_of('\0', first->rgb.size()), std::string::npos)
            << "not black below the cut";
    }
}

class Suite : public testing::TestWithParam<suite_case> {};

TEST_P(Suite, GdkPixbufFedInPieces) {
    for (size_t step : {size_t(1), size_t(4096)}) {
        SCOPED_TRACE("fed " + std::to_string(step) + " bytes at a time");
        expect_first_image(GetParam(), load_img(GetParam().img, step));
    }
}

// As a viewer opens it: GdkPixbuf picks the loader by content and name. A
// file that is not img may be refused by another loader, or by none.
TEST_P(Suite, GdkPixbufFromFile) {
    const suite_case &c = GetParam();
    GError *error = nullptr;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(c.path.c_str(), &error);
    std::string text = error ? error->message : "";
    g_clear_error(&error);
    const suite_image *first = c.images.empty() ? nullptr : &c.images[0];
    if (first && first->whole && first->width > 0 && first->height > 0) {
        ASSERT_NE(pixbuf, nullptr) << text;
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), first->width);
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), first->height);
        std::string rgb;
        const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
        for (int y = 0; y < first->height; ++y)
            for (int x = 0; x < first->width; ++x)
                rgb.append(reinterpret_cast<const char *>(pixels) +
                               y * gdk_pixbuf_get_rowstride(pixbuf) +
                               x * gdk_pixbuf_get_n_channels(pixbuf),
                           3);
        EXPECT_TRUE(rgb == first->rgb) << "pixels differ";
        g_object_unref(pixbuf);
        return;
    }
    if (!has_img_signature(c.img)) {
        // Not img by content: refused, or some other format's loader took it.
        GdkPixbufFormat *format = gdk_pixbuf_get_file_info(c.path.c_str(), nullptr, nullptr);
        gchar *name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
        if (pixbuf) {
            EXPECT_STRNE(name, "img");
        }
        g_free(name);
        if (pixbuf) g_object_unref(pixbuf);
        return;
    }
    EXPECT_EQ(pixbuf, nullptr);
    if (pixbuf) g_object_unref(pixbuf);
    // GdkPixbuf puts the file's name before the loader's text.
    std::string want =
        first && (first->width <= 0 || first->height <= 0) ? empty_image(*first) : c.error;
    EXPECT_TRUE(text.ends_with(": " + want)) << text << "\nexpected to end in: " << want;
}

INSTANTIATE_TEST_SUITE_P(suite, Suite, testing::ValuesIn(suite_cases()),
                         [](const auto &info) { return suite_test_name(info.param); });

} // namespace
