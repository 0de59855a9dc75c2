// The loader through GdkPixbuf: the pixels img_convert writes, whether the
// bytes come whole or one at a time, and an error, never the end of the
// process, for whatever bytes come.
#include "desktop/gdk-pixbuf/loaded.hpp"
#include "format/img_signature.hpp"
#include "support/img.hpp"
#include "support/run.hpp"

// The formats' patterns, which only a loader's side of GdkPixbuf sees.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const std::string source_dir = IMG_DESKTOP_SOURCE_DIR;

// A loader gives what img_convert gives for the first image: its pixels when
// it converts it whole, the rows before a cut with the error that cut it,
// and the error alone for a file it makes no image of. GdkPixbuf has no
// empty pixbuf, so an image of no pixels is an error.
void expect_as_converted(const converted &want, const loaded &got) {
    if (want.image && want.whole && want.width > 0 && want.height > 0) {
        EXPECT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_TRUE(got.rgb == want.rgb);
        return;
    }
    EXPECT_FALSE(got.ok);
    if (want.image && (want.width == 0 || want.height == 0)) {
        EXPECT_EQ(got.error, "empty image (" + std::to_string(want.width) + " x " +
                                 std::to_string(want.height) + ")");
        return;
    }
    EXPECT_EQ(got.error, want.error);
    if (want.image) {
        // The rows that came, and black below them.
        ASSERT_TRUE(got.has_pixbuf);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        std::string rows = got.rgb.substr(0, want.rgb.size());
        EXPECT_TRUE(rows == want.rgb);
        EXPECT_EQ(got.rgb.find_first_not_of('\0', want.rgb.size()), std::string::npos);
    }
}

// Whole, in pieces and a byte at a time: the same, and what img_convert
// makes of it.
void expect_loads(const std::string &bytes) {
    loaded whole = load_img(bytes, 0);
    expect_as_converted(convert_img(bytes), whole);
    for (size_t step : {size_t(1), size_t(7), size_t(4096)}) {
        SCOPED_TRACE("step " + std::to_string(step));
        loaded pieces = load_img(bytes, step);
        EXPECT_EQ(pieces.ok, whole.ok);
        EXPECT_EQ(pieces.error, whole.error);
        EXPECT_EQ(pieces.width, whole.width);
        EXPECT_EQ(pieces.height, whole.height);
        EXPECT_TRUE(pieces.rgb == whole.rgb);
    }
}

struct img_case {
    const char *name;
    std::string bytes;
};

std::string rgb_table() {
    return img::bytes({255, 0, 0, 0, 255, 0, 0, 0, 255});
}

std::vector<img_case> small_files() {
    using namespace img;
    std::string gray =
        preamble() + attributes(3, 2, 0) + pixel_data(bytes({0, 64, 128, 192, 255, 1}));
    return {
        {"gray", gray},
        {"blank_padded_attributes",
         preamble() + chunk("AT", "   3   2   0") + pixel_data(bytes({9, 8, 7, 6, 5, 4}))},
        {"zero_preamble", zero_preamble() + attributes(2, 1, 0) + pixel_data(bytes({3, 250}))},
        {"colormapped", preamble() + attributes(2, 2, 3) + colormap(rgb_table()) +
                            pixel_data(bytes({0, 1, 2, 1}))},
        {"several_images_the_first", preamble() + attributes(2, 1, 0) +
                                         pixel_data(bytes({10, 20})) + attributes(1, 1, 0) +
                                         pixel_data(bytes({30}))},
        {"a_broken_image_after_the_first",
         gray + chunk("AT", "xxxxxxxxxxxx") + pixel_data(bytes({1}))},
        {"widest", preamble() + attributes(9999, 1, 0) + pixel_data(std::string(9999, '\x7f'))},
        {"pixel_data_longer_than_the_image",
         preamble() + attributes(2, 1, 0) + chunk("PD", bytes({1, 2, 3, 4}))},
        // Errors, in the host.
        {"cut_in_the_second_row", gray.substr(0, gray.size() - 2)},
        {"cut_in_the_header", gray.substr(0, 14)},
        {"no_pixel_data", preamble() + attributes(2, 1, 0)},
        {"no_attributes", preamble() + pixel_data(bytes({1}))},
        {"bad_attributes", preamble() + chunk("AT", "abcdefghijkl") + pixel_data(bytes({1}))},
        {"bad_header", preamble() + "AT" + "12a45678" + "000200010000" + pixel_data(bytes({1, 2}))},
        {"empty_image", preamble() + attributes(0, 0, 0) + pixel_data("")},
        {"no_rows", preamble() + attributes(5, 0, 0) + pixel_data("")},
        {"no_columns", preamble() + attributes(0, 5, 0) + pixel_data("")},
        {"colormap_cut", preamble() + attributes(1, 1, 3) + chunk("CM", "\x01\x02", 9)},
        {"nothing", ""},
    };
}

void PrintTo(const img_case &c, std::ostream *os) {
    *os << c.name;
}

class SmallFiles : public testing::TestWithParam<img_case> {};

TEST_P(SmallFiles, LoadAsImgConvertConvertsThem) {
    expect_loads(GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Loader, SmallFiles, testing::ValuesIn(small_files()),
                         [](const auto &info) { return std::string(info.param.name); });

std::vector<std::string> files_of(const std::vector<std::string> &folders) {
    std::vector<std::string> paths;
    for (const std::string &folder : folders) {
        std::vector<std::string> in;
        files_in(source_dir + "/" + folder, in);
        for (const std::string &path : in)
            if (path.size() > 4 && (path.ends_with(".img") || folder != "examples"))
                paths.push_back(path);
    }
    return paths;
}

TEST(Loader, SamplesLoadAsImgConvertConvertsThem) {
    std::vector<std::string> samples = files_of({"examples"});
    ASSERT_GE(samples.size(), 3u);
    for (const std::string &path : samples) {
        SCOPED_TRACE(path);
        expect_loads(read_file(path));
    }
}

// The fuzzers' seeds and every input that once failed, read in this
// process: each must end in a pixbuf or an error, and the test goes on.
TEST(Loader, HostileFilesEndInAnErrorOrAnImage) {
    for (const std::string &path :
         files_of({"fuzz/seeds", "tests/faults/regressions/img_convert"})) {
        SCOPED_TRACE(path);
        expect_loads(read_file(path));
    }
}

// Cut at every byte, through the attributes, the colormap and the rows:
// the rows before the cut, and img_convert's error.
TEST(Loader, EveryCutOfAFile) {
    using namespace img;
    std::string bytes = preamble() + attributes(2, 3, 3) + colormap(rgb_table()) +
                        pixel_data(img::bytes({0, 1, 2, 0, 1, 2})) + attributes(1, 1, 0) +
                        pixel_data(img::bytes({7}));
    for (size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        std::string cut = bytes.substr(0, size);
        converted want = convert_img(cut);
        expect_as_converted(want, load_img(cut, 0));
        expect_as_converted(want, load_img(cut, 1));
    }
}

// The largest image a header may announce, with none of its rows there:
// the rows that never came are an error, and only they are missing.
TEST(Loader, LargestImageAnnouncedAndNotThere) {
    std::string bytes = img::preamble() + img::attributes(9999, 9999, 0) +
                        img::chunk("PD", img::bytes({1, 2, 3}), 99980001);
    for (size_t step : {size_t(0), size_t(1)}) {
        loaded got = load_img(bytes, step, false);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, convert_img(bytes).error);
        EXPECT_EQ(got.width, 9999);
        EXPECT_EQ(got.height, 9999);
    }
}

// A viewer shows the image as soon as its size is known, and each row as it
// comes.
TEST(Loader, ShowsRowsAsTheyCome) {
    std::string bytes = read_file(source_dir + "/examples/rings.img");
    loaded got = load_img(bytes, 1);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.prepared, 1);
    // Before the first row's bytes.
    EXPECT_LE(got.fed_when_prepared, bytes.size() - size_t(got.width) * size_t(got.height));
    EXPECT_EQ(got.rows_updated, got.height);
    EXPECT_EQ(int(got.updated_rows.size()), got.height);
    EXPECT_TRUE(std::is_sorted(got.updated_rows.begin(), got.updated_rows.end()));
}

std::string pixels_of(GdkPixbuf *pixbuf) {
    std::string rgb;
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x)
            rgb.append(reinterpret_cast<const char *>(pixels) + y * stride + x * channels, 3);
    return rgb;
}

// Whether a pattern matches the start of bytes, as GdkPixbuf matches one:
// in the mask, ' ' is the prefix's byte, '!' any other, 'z' zero, 'n' any
// but zero, 'x' any.
bool pattern_matches(const GdkPixbufModulePattern &pattern, const std::string &bytes) {
    size_t n = strlen(pattern.prefix);
    if (bytes.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        auto wanted = static_cast<unsigned char>(pattern.prefix[i]);
        switch (pattern.mask != nullptr ? pattern.mask[i] : ' ') {
        case ' ':
            if (byte != wanted) return false;
            break;
        case '!':
            if (byte == wanted) return false;
            break;
        case 'z':
            if (byte != 0) return false;
            break;
        case 'n':
            if (byte == 0) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// A GdkPixbuf that does not guess a file's type through GIO (Windows's)
// picks a loader by its patterns alone, from loaders.cache: they take every
// file the signature takes, and, byte by byte, none with a zero where the
// signature wants a digit, a sign or a blank.
TEST(Loader, PatternsTakeWhatTheSignatureTakes) {
    const GdkPixbufModulePattern *patterns = nullptr;
    GSList *formats = gdk_pixbuf_get_formats();
    for (GSList *at = formats; at != nullptr; at = at->next) {
        auto *format = static_cast<GdkPixbufFormat *>(at->data);
        if (strcmp(format->name, "img") == 0) patterns = format->signature;
    }
    g_slist_free(formats);
    ASSERT_NE(patterns, nullptr);
    std::vector<std::string> files;
    for (const img::aligned_file &file : img::first_header_alignments())
        files.push_back(file.bytes);
    for (const std::string &path : files_of({"examples"}))
        files.push_back(read_file(path));
    for (const std::string &bytes : files) {
        ASSERT_TRUE(img_format::has_signature(reinterpret_cast<const unsigned char *>(bytes.data()),
                                              bytes.size()));
        for (size_t zero = 0; zero <= img_format::signature_size; ++zero) {
            SCOPED_TRACE("zero at " + std::to_string(zero));
            std::string changed = bytes;
            if (zero < img_format::signature_size) changed[zero] = '\0';
            bool matched = false;
            for (const GdkPixbufModulePattern *p = patterns; p->prefix != nullptr; ++p)
                matched = matched || pattern_matches(*p, changed);
            EXPECT_EQ(matched,
                      img_format::has_signature(
                          reinterpret_cast<const unsigned char *>(changed.data()), changed.size()));
        }
    }
}

// Found by its content, as a viewer opens a file, whatever its name: a
// sample, and an image whose first length header is aligned each way
// img_convert reads it.
TEST(Loader, OpensByContent) {
    gchar *dir = g_dir_make_tmp("img-gdk-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    std::vector<img::aligned_file> files = img::first_header_alignments();
    files.push_back({"gradient", read_file(source_dir + "/examples/gradient.img")});
    for (const img::aligned_file &file : files) {
        converted want = convert_img(file.bytes);
        ASSERT_TRUE(want.whole) << file.alignment;
        for (const char *suffix : {".img", ".dat", ""}) {
            std::string name = file.alignment + std::string(suffix);
            SCOPED_TRACE(name);
            std::string path = std::string(dir) + "/" + name;
            write_file(path, file.bytes);
            GError *error = nullptr;
            GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
            ASSERT_NE(pixbuf, nullptr) << error->message;
            EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), want.width);
            EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), want.height);
            EXPECT_TRUE(pixels_of(pixbuf) == want.rgb);
            // Its size alone, as file dialogs ask for it.
            int width = 0;
            int height = 0;
            GdkPixbufFormat *format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
            ASSERT_NE(format, nullptr);
            EXPECT_EQ(width, want.width);
            EXPECT_EQ(height, want.height);
            gchar *format_name = gdk_pixbuf_format_get_name(format);
            EXPECT_STREQ(format_name, "img");
            g_free(format_name);
            g_object_unref(pixbuf);
            g_remove(path.c_str());
        }
    }
    g_rmdir(dir);
    g_free(dir);
}

// Bytes given to the loader, a piece at a time, until it refuses them or
// they run out.
struct fed {
    bool refused = false;
    size_t bytes = 0;
    std::string error;
};

fed feed_until_refused(const std::string &head, size_t total, size_t step) {
    fed result;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("img", nullptr);
    std::string piece(step, '\0');
    GError *error = nullptr;
    while (result.bytes < total) {
        size_t n = std::min(step, total - result.bytes);
        for (size_t i = 0; i < n; ++i) {
            size_t at = result.bytes + i;
            piece[i] = at < head.size() ? head[at] : '\0';
        }
        result.bytes += n;
        if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(piece.data()), n,
                                     &error)) {
            result.refused = true;
            result.error = error->message;
            g_clear_error(&error);
            break;
        }
    }
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return result;
}

// A file that does not begin as img, given to the loader as one (a disk
// image named ".img", a text note), is refused early, not read to its end;
// one that does is read as far as it goes.
TEST(Loader, WhatIsNotImgIsRefusedEarly) {
    const size_t total = size_t{256} << 20;
    const size_t few_kib = 12 * 1024;
    struct row {
        const char *name;
        std::string head;
        size_t step;
    };
    const row rows[] = {
        {"zeros", "", 4096},
        {"zeros in large writes", "", 1 << 20},
        {"a note", "MEETING AT 10:30:00 in room 5\n", 4096},
        {"a note a byte at a time", "Call me AT 555-1234 after six\n", 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        fed result = feed_until_refused(r.head, r.step == 1 ? few_kib * 2 : total, r.step);
        EXPECT_TRUE(result.refused);
        EXPECT_EQ(result.error, "not an img file");
        EXPECT_LE(result.bytes, std::max(few_kib, r.step));
    }
    // Its signature, then no image: the loader goes on reading.
    fed signed_img = feed_until_refused(img::preamble() + img::attributes(1, 1, 0), 1 << 20, 4096);
    EXPECT_FALSE(signed_img.refused);
}

// File managers' thumbnails: gdk-pixbuf's own thumbnailer writes a PNG of
// the image, its longer side the size asked.
TEST(Loader, ThumbnailerMakesAPng) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the thumbnailer cannot load a loader built with the sanitizers";
#endif
    gchar *dir = g_dir_make_tmp("img-gdk-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    std::string input = source_dir + "/examples/rings.img";
    converted want = convert_img(read_file(input));
    std::string out = std::string(dir) + "/rings.png";
    gchar *argv[] = {const_cast<gchar *>("gdk-pixbuf-thumbnailer"),
                     const_cast<gchar *>("-s"),
                     const_cast<gchar *>("128"),
                     const_cast<gchar *>(input.c_str()),
                     const_cast<gchar *>(out.c_str()),
                     nullptr};
    gint status = -1;
    GError *error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                             nullptr, &status, &error));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(out.c_str(), nullptr, nullptr);
    ASSERT_NE(format, nullptr);
    gchar *format_name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(format_name, "png");
    g_free(format_name);
    GdkPixbuf *png = gdk_pixbuf_new_from_file(out.c_str(), &error);
    ASSERT_NE(png, nullptr) << error->message;
    int longer = std::max(want.width, want.height);
    ASSERT_GT(longer, 128);
    EXPECT_EQ(std::max(gdk_pixbuf_get_width(png), gdk_pixbuf_get_height(png)), 128);
    EXPECT_NEAR(gdk_pixbuf_get_width(png), std::lround(128.0 * want.width / longer), 1);
    EXPECT_NEAR(gdk_pixbuf_get_height(png), std::lround(128.0 * want.height / longer), 1);
    g_object_unref(png);
    g_remove(out.c_str());
    g_rmdir(dir);
    g_free(dir);
}

} // namespace
