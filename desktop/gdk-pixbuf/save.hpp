// A pixbuf written as an img file through libimgwrite: the bytes pnm_to_img
// writes for the same pixels, reduced as `pnm_to_img --colors N [--dither]`
// reduces them when they have more colours than N.
#ifndef DESKTOP_GDK_PIXBUF_SAVE_HPP
#define DESKTOP_GDK_PIXBUF_SAVE_HPP

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <cstdio>

gboolean img_save(FILE *file, GdkPixbuf *pixbuf, gchar **keys, gchar **values, GError **error);
gboolean img_save_to_callback(GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf *pixbuf,
                              gchar **keys, gchar **values, GError **error);
gboolean img_is_save_option_supported(const gchar *key);

#endif
