#include "desktop/gdk-pixbuf/load.hpp"

#include "desktop/gdk-pixbuf/reports.hpp"
#include "format/img_signature.hpp"

#include <algorithm>
#include <cstring>

namespace {

gboolean fail(img_load &load, GError **error, const char *text) {
    load.failed = true;
    if (load.reader) {
        imgread_free(load.reader);
        load.reader = nullptr;
    }
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, text);
    return FALSE;
}

gboolean fail_reader(img_load &load, GError **error) {
    // The text is the reader's, which freeing it would take away.
    const char *reported = imgread_error(load.reader);
    gchar *text = g_strdup(*reported ? reported : text_unfinished);
    gboolean result = fail(load, error, text);
    g_free(text);
    return result;
}

void free_pixels(guchar *pixels, gpointer) {
    g_free(pixels);
}

// Makes the pixbuf once the first image's size is known. FALSE on an error;
// TRUE with no pixbuf when more bytes are needed.
gboolean prepare(img_load &load, GError **error) {
    imgread_info info;
    int status = imgread_next_image(load.reader, &info);
    if (status == IMGREAD_NEED_MORE) return TRUE;
    if (status != IMGREAD_OK) return fail_reader(load, error);
    if (info.width == 0 || info.height == 0) {
        gchar *text = g_strdup_printf(text_empty_image, info.width, info.height);
        gboolean result = fail(load, error, text);
        g_free(text);
        return result;
    }
    if (load.size_func) {
        // Only asked: the image is given at its own size, and the loader
        // scales it where a size was asked. A size of 0 asks for none.
        int width = info.width;
        int height = info.height;
        load.size_func(&width, &height, load.user_data);
        if (width == 0 || height == 0) {
            load.done = true;
            imgread_free(load.reader);
            load.reader = nullptr;
            return TRUE;
        }
    }
    // Zeroed memory, which the system gives as pages untouched until a row
    // is written: a header that announces 9999 x 9999 pixels costs only the
    // rows the file holds. Rows a cut file never gives stay black.
    int stride = info.width * 3;
    guchar *pixels = static_cast<guchar *>(g_try_malloc0_n(gsize(info.height), gsize(stride)));
    if (pixels)
        load.pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, info.width,
                                               info.height, stride, free_pixels, nullptr);
    if (!load.pixbuf) {
        g_free(pixels);
        load.failed = true;
        imgread_free(load.reader);
        load.reader = nullptr;
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, text_no_memory,
                    info.width, info.height);
        return FALSE;
    }
    if (load.prepared_func) load.prepared_func(load.pixbuf, nullptr, load.user_data);
    return TRUE;
}

// Reads what the bytes so far allow, and shows the rows that came.
gboolean advance(img_load &load, GError **error) {
    if (load.done || load.failed) return !load.failed;
    if (!load.pixbuf) {
        if (!prepare(load, error)) return FALSE;
        if (!load.pixbuf) return TRUE;
    }
    int height = gdk_pixbuf_get_height(load.pixbuf);
    int stride = gdk_pixbuf_get_rowstride(load.pixbuf);
    guchar *pixels = gdk_pixbuf_get_pixels(load.pixbuf);
    int first = load.rows_done;
    int status = IMGREAD_OK;
    while (load.rows_done < height) {
        status = imgread_read_row(load.reader, pixels + gsize(load.rows_done) * gsize(stride),
                                  gsize(stride));
        if (status != IMGREAD_OK) break;
        ++load.rows_done;
    }
    if (load.rows_done > first && load.updated_func)
        load.updated_func(load.pixbuf, 0, first, gdk_pixbuf_get_width(load.pixbuf),
                          load.rows_done - first, load.user_data);
    if (status == IMGREAD_ERROR) return fail_reader(load, error);
    if (load.rows_done == height || status == IMGREAD_END) {
        // The other images are not read: the reader and the bytes it holds
        // go at once.
        load.done = true;
        imgread_free(load.reader);
        load.reader = nullptr;
    }
    return TRUE;
}

} // namespace

gpointer img_begin_load(GdkPixbufModuleSizeFunc size_func,
                        GdkPixbufModulePreparedFunc prepared_func,
                        GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                        GError **error) {
    imgread *reader = imgread_new_push();
    if (!reader) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            text_no_reader);
        return nullptr;
    }
    img_load *load = g_new0(img_load, 1);
    load->size_func = size_func;
    load->prepared_func = prepared_func;
    load->updated_func = updated_func;
    load->user_data = user_data;
    load->reader = reader;
    return load;
}

namespace {

// Keeps the first bytes until there are enough to check the signature.
void note_head(img_load &load, const guchar *buf, size_t size) {
    if (load.head_size == sizeof load.head) return;
    size_t n = std::min(size, sizeof load.head - load.head_size);
    memcpy(load.head + load.head_size, buf, n);
    load.head_size += n;
    if (load.head_size == sizeof load.head)
        load.signed_img = imgread_check_signature(load.head, load.head_size) == 1;
}

gboolean push(img_load &load, const guchar *buf, size_t size, GError **error) {
    if (imgread_push(load.reader, buf, size) != IMGREAD_OK) return fail_reader(load, error);
    return advance(load, error);
}

} // namespace

gboolean img_load_increment(gpointer context, const guchar *buf, guint size, GError **error) {
    img_load &load = *static_cast<img_load *>(context);
    if (load.failed) return FALSE;
    if (load.done) return TRUE;
    note_head(load, buf, size);
    if (load.pixbuf || load.signed_img) return push(load, buf, size, error);
    // A file that does not begin as img (a disk image named ".img", say) is
    // searched for an image only so far, not to its end.
    size_t room = img_format::unsigned_search_limit - load.searched;
    size_t taken = std::min(size_t{size}, room);
    load.searched += taken;
    if (!push(load, buf, taken, error)) return FALSE;
    if (load.done) return TRUE;
    if (load.pixbuf) return push(load, buf + taken, size - taken, error);
    if (load.searched < img_format::unsigned_search_limit) return TRUE;
    return fail(load, error, text_not_img);
}

gboolean img_stop_load(gpointer context, GError **error) {
    img_load *load = static_cast<img_load *>(context);
    gboolean result = !load->failed;
    if (result && !load->done) {
        // What is missing now is missing for good: a cut row is the
        // reader's error, with the rows before it kept in the pixbuf.
        if (imgread_push_end(load->reader) != IMGREAD_OK)
            result = fail_reader(*load, error);
        else
            result = advance(*load, error);
        if (result && !load->done) result = fail_reader(*load, error);
    }
    if (load->reader) imgread_free(load->reader);
    if (load->pixbuf) g_object_unref(load->pixbuf);
    g_free(load);
    return result;
}
