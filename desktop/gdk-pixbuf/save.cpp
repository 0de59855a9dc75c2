/*
 * Saves a pixbuf as an img image, to a stream or to a host's callback, along one path.
 * write_pixbuf reads the options, turns the pixbuf into plain RGB rows and gives them to an
 * imgwrite writer, whose output comes back through write_bytes. A destination carries the target
 * in and the target's own error out, so that fail can report the real cause instead of the
 * writer's account of it. It must outlive the writer, which keeps a pointer to it.
 */
#include "desktop/gdk-pixbuf/save.hpp"

#include "desktop/gdk-pixbuf/reports.hpp"
#include "desktop/write_options.hpp"

#include <cerrno>
#include <cstring>
#include <imgwrite.h>
#include <string>
#include <vector>

namespace {

// Where the bytes go, and the host's own error when it refused them.
struct destination {
    FILE *file = nullptr;
    GdkPixbufSaveFunc save_func = nullptr;
    gpointer user_data = nullptr;
    GError *refused = nullptr;
    int file_errno = 0;
};

// Returns 0 when the bytes were taken and 1 when they were refused, the reverse of save_func's
// TRUE and FALSE. The entry points set either file or save_func, and file is tried first.
int write_bytes(void *user, const void *data, size_t size) {
    auto &to = *static_cast<destination *>(user);
    if (to.file) {
        if (fwrite(data, 1, size, to.file) == size) return 0;
        // Kept at once, since calls made before fail reads it may change errno.
        to.file_errno = errno;
        return 1;
    }
    return to.save_func(static_cast<const gchar *>(data), size, &to.refused, to.user_data) ? 0 : 1;
}

gboolean refuse_option(GError **error, const std::string &reason) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION, reason.c_str());
    return FALSE;
}

// keys ends with a null entry, and may itself be null for no options. A missing value is passed on
// as an empty string. What stops the save is a reason given back; known is not looked at.
gboolean take_options(img_write_options &options, gchar **keys, gchar **values, GError **error) {
    for (int i = 0; keys && keys[i]; ++i) {
        bool known = false;
        std::string reason =
            img_take_option(options, keys[i], values && values[i] ? values[i] : "", known);
        if (!reason.empty()) return refuse_option(error, reason);
    }
    return TRUE;
}

// The writer's error as a GError: the host's own when it refused the bytes.
gboolean fail(imgwrite *w, destination &to, GError **error) {
    // The target's error comes first, as the writer knows only that its callback failed.
    // Propagating hands over ownership, hence the null after it.
    if (to.refused) {
        g_propagate_error(error, to.refused);
        to.refused = nullptr;
    } else if (to.file_errno != 0) {
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(to.file_errno), text_write_error,
                    g_strerror(to.file_errno));
    } else {
        gint code = imgwrite_error_code(w) == IMGWRITE_E_OUT_OF_MEMORY
                        ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                        : GDK_PIXBUF_ERROR_FAILED;
        g_set_error_literal(error, GDK_PIXBUF_ERROR, code, imgwrite_error(w));
    }
    // Freed last: the message above is the writer's own, and is copied into the GError before
    // this.
    imgwrite_free(w);
    return FALSE;
}

gboolean write_pixbuf(destination &to, GdkPixbuf *pixbuf, gchar **keys, gchar **values,
                      GError **error) {
    img_write_options options;
    // Options are checked before the writer exists, so a refusal has nothing to free and no bytes
    // are written.
    if (!take_options(options, keys, values, error)) return FALSE;
    imgwrite *w = imgwrite_new_callback(write_bytes, &to);
    if (!w) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            text_no_writer);
        return FALSE;
    }
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    if (imgwrite_set_colors(w, options.colors, options.dither) != IMGWRITE_OK ||
        imgwrite_begin_image(w, width, height, IMGWRITE_RGB, nullptr, 0) != IMGWRITE_OK)
        return fail(w, to, error);
    // One packed row, reused for the whole image. The pixbuf's own rows may be padded (5 RGB
    // pixels are 15 bytes, in a stride of perhaps 16) or hold a fourth channel, so they cannot be
    // passed as they lie.
    std::vector<unsigned char> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        const guchar *from = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x, from += channels) {
            // Without an alpha channel there is no from[3] to read; 255 lets the colours through
            // unchanged.
            unsigned a = alpha ? from[3] : 255;
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 3 + size_t(c)] = a == 255 ? from[c] : img_over_white(from[c], a);
        }
        // fail frees the writer, so these early returns must not free it again.
        if (imgwrite_write_row(w, row.data(), row.size()) != IMGWRITE_OK) return fail(w, to, error);
    }
    if (imgwrite_finish(w) != IMGWRITE_OK) return fail(w, to, error);
    imgwrite_free(w);
    return TRUE;
}

} // namespace

// The stream is flushed but not closed: it stays the caller's.
gboolean img_save(FILE *file, GdkPixbuf *pixbuf, gchar **keys, gchar **values, GError **error) {
    destination to;
    to.file = file;
    if (!write_pixbuf(to, pixbuf, keys, values, error)) return FALSE;
    // The bytes may wait in the stream's buffer: a full disk shows only here.
    if (fflush(file) == 0) return TRUE;
    // Saved before the GLib calls below, which may change errno.
    int saved = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), text_write_error,
                g_strerror(saved));
    return FALSE;
}

// With no stream there is nothing to flush: an error the callback sets reaches the caller through
// fail.
gboolean img_save_to_callback(GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf *pixbuf,
                              gchar **keys, gchar **values, GError **error) {
    destination to;
    to.save_func = save_func;
    to.user_data = user_data;
    return write_pixbuf(to, pixbuf, keys, values, error);
}

// g_strcmp0 accepts null, so a null key is answered with FALSE.
gboolean img_is_save_option_supported(const gchar *key) {
    return g_strcmp0(key, "colors") == 0 || g_strcmp0(key, "dither") == 0;
}
