// The first image of an img file, read into a pixbuf as its bytes come.
#ifndef DESKTOP_GDK_PIXBUF_LOAD_HPP
#define DESKTOP_GDK_PIXBUF_LOAD_HPP

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <imgread.h>

#include "format/img_signature.hpp"

struct img_load {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    imgread *reader;   // null once the first image is whole, or after a failure
    GdkPixbuf *pixbuf; // null until the first image's size is known
    int rows_done;     // rows of the pixbuf filled so far
    // The first bytes, until they tell whether the file has the signature;
    // one that has not is read only so far for its first image.
    unsigned char head[img_format::signature_size];
    size_t head_size;
    bool signed_img;
    size_t searched; // bytes pushed before the first image was found
    bool done;       // the first image is whole: later bytes are not read
    bool failed;     // an error was given; nothing more is read
};

gpointer img_begin_load(GdkPixbufModuleSizeFunc size_func,
                        GdkPixbufModulePreparedFunc prepared_func,
                        GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                        GError **error);
gboolean img_load_increment(gpointer context, const guchar *buf, guint size, GError **error);
gboolean img_stop_load(gpointer context, GError **error);

#endif
