// The loader's saver through GdkPixbuf: the bytes pnm_to_img writes for the
// same pixels, to a file or through a callback; options refused with
// GdkPixbuf's error; a destination that fails is an error, and what reached
// it is no whole file.
#include "desktop/gdk-pixbuf/loaded.hpp"
#include "desktop/pictures.hpp"
#include "support/run.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using pictures::picture;
using options = std::vector<std::pair<std::string, std::string>>;

// Copies row by row because the pixbuf may pad its rows while the picture's are packed: 5 RGB
// pixels are 15 bytes there but can take 16 here. The caller owns the pixbuf and must unref it.
GdkPixbuf *pixbuf_of(const picture &p) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, p.alpha, 8, p.width, p.height);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    size_t row = size_t(p.width) * size_t(p.channels());
    for (int y = 0; y < p.height; ++y)
        memcpy(pixels + size_t(y) * size_t(stride), p.pixels.data() + size_t(y) * row, row);
    return pixbuf;
}

struct saved {
    bool ok = false;
    std::string bytes;
    std::string error;
    GQuark domain = 0;
    int code = 0;
    // save_to_file sets it after a successful save too; save_to_buffer leaves it false.
    bool file_left = false; // a file at the path after a failed save
};

// The keys and values as GdkPixbuf takes them, NULL-ended.
struct option_arrays {
    // These point into the strings of the options given, which must outlive the arrays and stay
    // unchanged. No options gives two arrays holding just the NULL.
    std::vector<char *> keys;
    std::vector<char *> values;
    explicit option_arrays(const options &given) {
        for (const auto &[key, value] : given) {
            keys.push_back(const_cast<char *>(key.c_str()));
            values.push_back(const_cast<char *>(value.c_str()));
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
};

// Takes ownership of the error: its message is copied before it is freed. Without an error the
// result keeps its defaults.
void note_error(saved &result, GError *error) {
    if (!error) return;
    result.error = error->message;
    result.domain = error->domain;
    result.code = error->code;
    g_error_free(error);
}

saved save_to_buffer(GdkPixbuf *pixbuf, const options &given) {
    saved result;
    option_arrays o(given);
    gchar *buffer = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    result.ok = gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, "img", o.keys.data(),
                                           o.values.data(), &error);
    // Assigned with its length, since the image bytes may hold zeros that would end a C string.
    if (buffer) result.bytes.assign(buffer, size);
    g_free(buffer);
    note_error(result, error);
    return result;
}

saved save_to_file(GdkPixbuf *pixbuf, const options &given) {
    saved result;
    option_arrays o(given);
    gchar *dir = g_dir_make_tmp("img-save-XXXXXX", nullptr);
    std::string path = std::string(dir) + "/saved.img";
    GError *error = nullptr;
    result.ok =
        gdk_pixbuf_savev(pixbuf, path.c_str(), "img", o.keys.data(), o.values.data(), &error);
    note_error(result, error);
    // Both the check and the read must come before the remove. g_rmdir succeeds only on an empty
    // folder, so the file goes first.
    result.file_left = g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
    result.bytes = read_file(path);
    g_remove(path.c_str());
    g_rmdir(dir);
    g_free(dir);
    return result;
}

// One picture and options for the saver, with the pnm_to_img settings expected to give identical
// bytes. colors and dither are stated apart from the options, so a case with no options also pins
// the saver's defaults.
struct written_case {
    const char *name;
    picture p;
    options given;
    // The pnm_to_img run the bytes must match.
    int colors;
    bool dither;
    bool kept; // no more colours than colors: the pixels come back as they were
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// written_case; it prints the name in place of the raw bytes of the object.
void PrintTo(const written_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<written_case> written_cases() {
    using namespace pictures;
    const picture many = many_colors(40, 30);
    // Cases without options expect 256 colours and no dithering. The few_colors(5, 3, 7) picture
    // is kept at 256 but not at 2, and the last case gives dither before colors, so that order is
    // exercised as well.
    return {
        {"few_colors", few_colors(5, 3, 7), {}, 256, false, true},
        {"one_pixel", few_colors(1, 1, 1), {}, 256, false, true},
        {"all_256", few_colors(32, 16, 256), {}, 256, false, true},
        {"few_colors_dither_kept", few_colors(5, 3, 7), {{"dither", "1"}}, 256, true, true},
        {"see_through", see_through(), {}, 256, false, true},
        {"many_colors_to_256", many, {}, 256, false, false},
        {"many_colors_dithered", many, {{"dither", "1"}}, 256, true, false},
        {"many_colors_to_16", many, {{"colors", "16"}, {"dither", "0"}}, 16, false, false},
        {"many_colors_to_16_dithered", many, {{"colors", "16"}, {"dither", "1"}}, 16, true, false},
        {"many_colors_to_2", many, {{"colors", "2"}}, 2, false, false},
        {"few_colors_to_2", few_colors(5, 3, 7), {{"colors", "2"}}, 2, false, false},
        {"see_through_to_4_dithered",
         see_through(),
         {{"dither", "1"}, {"colors", "4"}},
         4,
         true,
         false},
    };
}

class Written : public testing::TestWithParam<written_case> {};

// Saves one pixbuf both ways; the buffer must match pnm_to_img byte for byte and the file must
// match the buffer, so the file is tied to pnm_to_img too. Cases that keep their colours are then
// read back through img_convert and through GdkPixbuf.
TEST_P(Written, AsPnmToImgWritesTheSamePixels) {
    const written_case &c = GetParam();
    GdkPixbuf *pixbuf = pixbuf_of(c.p);
    saved buffer = save_to_buffer(pixbuf, c.given);
    saved file = save_to_file(pixbuf, c.given);
    // Released before the assertions, since a failing ASSERT returns from the test at once.
    g_object_unref(pixbuf);
    ASSERT_TRUE(buffer.ok) << buffer.error;
    ASSERT_TRUE(file.ok) << file.error;
    std::string want =
        pictures::pnm_to_img(pictures::ppm_of(c.p), pictures::reduce_args(c.colors, c.dither));
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not the binary
    // data.
    EXPECT_TRUE(buffer.bytes == want) << "the bytes differ from pnm_to_img's";
    EXPECT_TRUE(file.bytes == buffer.bytes) << "the file differs from the buffer";
    if (c.kept) {
        converted back = convert_img(buffer.bytes);
        EXPECT_TRUE(back.whole) << back.error;
        EXPECT_EQ(back.width, c.p.width);
        EXPECT_EQ(back.height, c.p.height);
        EXPECT_TRUE(back.rgb == c.p.rgb()) << "img_convert reads other pixels";
        loaded host = load_img(buffer.bytes, 0);
        EXPECT_TRUE(host.ok) << host.error;
        EXPECT_TRUE(host.rgb == c.p.rgb()) << "GdkPixbuf reads other pixels";
    }
}

// The case name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Saver, Written, testing::ValuesIn(written_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Saver, ListedAsWritableWithItsOptions) {
    GSList *formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat *img = nullptr;
    for (GSList *at = formats; at; at = at->next) {
        gchar *name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat *>(at->data));
        if (g_strcmp0(name, "img") == 0) img = static_cast<GdkPixbufFormat *>(at->data);
        g_free(name);
    }
    // Frees just the list: the formats belong to GdkPixbuf, so img stays valid.
    g_slist_free(formats);
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(gdk_pixbuf_format_is_writable(img));
    EXPECT_TRUE(gdk_pixbuf_format_is_save_option_supported(img, "colors"));
    EXPECT_TRUE(gdk_pixbuf_format_is_save_option_supported(img, "dither"));
    EXPECT_FALSE(gdk_pixbuf_format_is_save_option_supported(img, "quality"));
}

TEST(Saver, BadOptionsAreRefused) {
    struct row {
        options given;
        const char *error;
    };
    // 1 and 257 lie just outside the range 2 to 256. The values with a leading blank, a trailing
    // letter or nothing at all must be refused whole, not read as far as they go: "16x" is not 16.
    const row rows[] = {
        {{{"colors", "1"}}, "colors must be a whole number from 2 to 256, not \"1\""},
        {{{"colors", "257"}}, "colors must be a whole number from 2 to 256, not \"257\""},
        {{{"colors", "0"}}, "colors must be a whole number from 2 to 256, not \"0\""},
        {{{"colors", "-16"}}, "colors must be a whole number from 2 to 256, not \"-16\""},
        {{{"colors", " 16"}}, "colors must be a whole number from 2 to 256, not \" 16\""},
        {{{"colors", "16x"}}, "colors must be a whole number from 2 to 256, not \"16x\""},
        {{{"colors", ""}}, "colors must be a whole number from 2 to 256, not \"\""},
        {{{"dither", "2"}}, "dither must be 0 or 1, not \"2\""},
        {{{"dither", "yes"}}, "dither must be 0 or 1, not \"yes\""},
        // A good option before a bad one does not hide it.
        {{{"colors", "16"}, {"dither", "true"}}, "dither must be 0 or 1, not \"true\""},
        {{{"colours", "16"}},
         "img takes no option \"colours\": only colors (2 to 256) and dither (0 or 1)"},
    };
    GdkPixbuf *pixbuf = pixbuf_of(pictures::many_colors(8, 8));
    for (const row &r : rows) {
        SCOPED_TRACE(r.error);
        // Both saves run before the loop body, as the list is built first; file_left can only be
        // true for the second.
        for (const saved &got : {save_to_buffer(pixbuf, r.given), save_to_file(pixbuf, r.given)}) {
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.domain, GDK_PIXBUF_ERROR);
            EXPECT_EQ(got.code, GDK_PIXBUF_ERROR_BAD_OPTION);
            EXPECT_EQ(got.error, r.error);
            EXPECT_FALSE(got.file_left);
        }
    }
    g_object_unref(pixbuf);
}

// A pixbuf wider than an img image can be: the writer's reason, and no file.
TEST(Saver, TooWideIsAnError) {
    // 10000 is one more than the largest side, and the height of 1 is valid, so the width alone
    // causes the refusal.
    GdkPixbuf *pixbuf = pixbuf_of(pictures::few_colors(10000, 1, 3));
    for (const saved &got : {save_to_buffer(pixbuf, {}), save_to_file(pixbuf, {})}) {
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.domain, GDK_PIXBUF_ERROR);
        EXPECT_EQ(got.code, GDK_PIXBUF_ERROR_FAILED);
        EXPECT_EQ(got.error, "an image of 10000 x 1 pixels: each side must be 1 to 9999");
        EXPECT_FALSE(got.file_left);
    }
    g_object_unref(pixbuf);
}

// A save callback that takes bytes up to a limit, then refuses, as a full
// disk or a closed connection would.
struct limited {
    size_t limit;
    std::string taken;
    int refusals = 0;
};

// Takes a chunk whole or not at all: with limit 8 and 6 bytes taken, a chunk of 4 makes 10 and is
// refused, leaving 6. Returning FALSE requires error to be set.
gboolean take_until_limit(const gchar *buf, gsize count, GError **error, gpointer data) {
    auto &to = *static_cast<limited *>(data);
    if (to.taken.size() + count > to.limit) {
        ++to.refusals;
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "no room left");
        return FALSE;
    }
    to.taken.append(buf, count);
    return TRUE;
}

TEST(Saver, RefusingCallbackIsAnErrorAndNoWholeFile) {
    GdkPixbuf *pixbuf = pixbuf_of(pictures::many_colors(40, 30));
    // A full save first gives the size, so the last limit is one byte short and the refusal comes
    // at the very end of the output.
    saved whole = save_to_buffer(pixbuf, {});
    ASSERT_TRUE(whole.ok) << whole.error;
    for (size_t limit : {size_t(0), size_t(8), size_t(100), whole.bytes.size() - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        limited to{limit, {}};
        GError *error = nullptr;
        EXPECT_FALSE(gdk_pixbuf_save_to_callbackv(pixbuf, take_until_limit, &to, "img", nullptr,
                                                  nullptr, &error));
        ASSERT_NE(error, nullptr);
        // The host's own error, not one in its place.
        EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE));
        EXPECT_STREQ(error->message, "no room left");
        g_error_free(error);
        // Refused once, and never asked again.
        EXPECT_EQ(to.refusals, 1);
        EXPECT_LE(to.taken.size(), limit);
        converted back = convert_img(to.taken);
        EXPECT_FALSE(back.whole);
        EXPECT_FALSE(back.error.empty());
    }
    g_object_unref(pixbuf);
}

} // namespace
