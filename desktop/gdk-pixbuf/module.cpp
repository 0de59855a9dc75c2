// What gdk-pixbuf asks of a loader module: its calls, and the files it
// reads.
#include "desktop/gdk-pixbuf/load.hpp"
#include "desktop/gdk-pixbuf/reports.hpp"

extern "C" {
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);
}

void fill_vtable(GdkPixbufModule *module) {
    module->begin_load = img_begin_load;
    module->load_increment = img_load_increment;
    module->stop_load = img_stop_load;
}

void fill_info(GdkPixbufFormat *info) {
    // "AT" after the 8-byte preamble, then its 8-character length, which
    // holds no zero byte. A zero byte ends a prefix, so the preamble's
    // bytes are passed over by the mask ('x') rather than matched.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char *>("xxxxxxxxATxxxxxxxx"), const_cast<char *>("xxxxxxxx  nnnnnnnn"), 100},
        {nullptr, nullptr, 0}};
    static const gchar *mime_types[] = {"image/x-img-convert", nullptr};
    static const gchar *extensions[] = {"img", nullptr};

    info->name = const_cast<gchar *>("img");
    info->signature = signature;
    info->description = const_cast<gchar *>(text_format_description);
    info->mime_types = const_cast<gchar **>(mime_types);
    info->extensions = const_cast<gchar **>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar *>("MIT");
}
