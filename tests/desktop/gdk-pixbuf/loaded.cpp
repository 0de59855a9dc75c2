/*
 * Puts the same img bytes through GdkPixbuf's incremental loader and through img_convert, and
 * returns each outcome as a plain struct that tests can compare. The environment registered here
 * points GdkPixbuf and GIO at the chosen loader cache and MIME database before the first test
 * runs. During a load the signal handlers fill in the result through a record on load_img's stack,
 * which has to outlast the loader's signals.
 */
#include "desktop/gdk-pixbuf/loaded.hpp"

#include "support/run.hpp"

#include <cstdio>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

struct watch {
    loaded *result;
    size_t fed;
};

void on_prepared(GdkPixbufLoader *, gpointer user) {
    auto *w = static_cast<watch *>(user);
    ++w->result->prepared;
    w->result->fed_when_prepared = w->fed;
}

void on_updated(GdkPixbufLoader *, gint, gint y, gint, gint height, gpointer user) {
    auto *w = static_cast<watch *>(user);
    w->result->updated_rows.push_back(y);
    w->result->rows_updated += height;
}

// The build tree's loaders.cache and MIME database, the stock types beside
// it or in it; set before GdkPixbuf or GIO first look, and passed to the
// thumbnailer.
class desktop_environment : public testing::Environment {
  public:
    void SetUp() override {
        g_setenv("GDK_PIXBUF_MODULE_FILE", IMG_DESKTOP_LOADERS_CACHE, TRUE);
        if (g_getenv("IMG_DESKTOP_MIME_ONE_DATABASE")) {
            g_setenv("XDG_DATA_HOME", IMG_DESKTOP_MIME_SYSTEM "/none", TRUE);
            g_setenv("XDG_DATA_DIRS", IMG_DESKTOP_MIME_SYSTEM, TRUE);
        } else {
            // A type installed for one user, in a database GIO reads before
            // the system's.
            g_setenv("XDG_DATA_HOME", IMG_DESKTOP_MIME_HOME, TRUE);
            g_setenv("XDG_DATA_DIRS", "/usr/share", TRUE);
        }
    }
};

[[maybe_unused]] testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new desktop_environment);

} // namespace

loaded load_img(const std::string &bytes, size_t step, bool keep_pixels) {
    loaded result;
    GError *error = nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("img", &error);
    if (!loader) {
        result.error = error->message;
        g_error_free(error);
        return result;
    }
    watch w{&result, 0};
    g_signal_connect(loader, "area-prepared", G_CALLBACK(on_prepared), &w);
    g_signal_connect(loader, "area-updated", G_CALLBACK(on_updated), &w);
    bool ok = true;
    if (step == 0) step = bytes.size();
    for (size_t at = 0; ok && at < bytes.size(); at += step) {
        size_t size = std::min(step, bytes.size() - at);
        // Set before the write because the signals fire inside it: with 10 bytes and step 4 the
        // writes end at 4, 8 and 10, so an image prepared in the second records 8.
        w.fed = at + size;
        ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(bytes.data()) + at,
                                     size, &error);
    }
    // A loader is closed whatever happened, as every caller must.
    GError *close_error = nullptr;
    // After a failed write, error already holds the reason, so close gets no place for a second
    // one.
    bool closed = gdk_pixbuf_loader_close(loader, ok ? &close_error : nullptr);
    result.ok = ok && closed;
    if (error)
        result.error = error->message;
    else if (close_error)
        result.error = close_error->message;
    g_clear_error(&error);
    g_clear_error(&close_error);
    // The pixbuf belongs to the loader, so it is read before the unref below; one may exist even
    // when loading failed.
    if (GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        result.has_pixbuf = true;
        result.width = gdk_pixbuf_get_width(pixbuf);
        result.height = gdk_pixbuf_get_height(pixbuf);
        const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        int channels = gdk_pixbuf_get_n_channels(pixbuf);
        // Rows are stride bytes apart, which may exceed the pixels' own bytes, and only the first
        // 3 bytes of each pixel are kept, so alpha is dropped.
        for (int y = 0; keep_pixels && y < result.height; ++y)
            for (int x = 0; x < result.width; ++x)
                result.rgb.append(
                    reinterpret_cast<const char *>(pixels) + y * stride + x * channels, 3);
    }
    g_object_unref(loader);
    return result;
}

converted convert_img(const std::string &bytes) {
    converted result;
    run_result run = run_convert({}, bytes);
    int width = 0;
    int height = 0;
    int maxval = 0;
    int header = 0;
    // One whitespace byte ends the header: the first sample may look like one.
    if (sscanf(run.out.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &header) == 3 &&
        size_t(header) < run.out.size()) {
        // For "P6 5 3 255\n" %n stores 10, and the samples start at 11.
        ++header;
        result.image = true;
        result.width = width;
        result.height = height;
        // substr stops at the end of the output, so rows cut short leave whole false: a 5 x 3
        // image needs 45 bytes.
        size_t size = size_t(width) * size_t(height) * 3;
        result.rgb = run.out.substr(size_t(header), size);
        result.whole = result.rgb.size() == size;
    }
    if (run.status != 0) {
        // The last line is the report that ended the run: "img_convert: TEXT".
        std::string err = run.err;
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r'))
            err.pop_back();
        // With no newline find_last_of gives npos, and adding 1 wraps to 0, so a lone line is
        // taken whole.
        std::string line = err.substr(err.find_last_of('\n') + 1);
        std::string prefix = "img_convert: ";
        result.error = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
    }
    return result;
}

std::string content_type(const std::string &path) {
    GFile *file = g_file_new_for_path(path.c_str());
    GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    // The string belongs to info, so it is copied before the unref; a failed query gives an empty
    // type.
    std::string type = info ? g_file_info_get_content_type(info) : "";
    if (info) g_object_unref(info);
    g_object_unref(file);
    return type;
}
