// What gdk-pixbuf asks of a loader module: its calls, and the files it
// reads and writes.
#include "desktop/gdk-pixbuf/load.hpp"
#include "desktop/gdk-pixbuf/reports.hpp"
#include "desktop/gdk-pixbuf/save.hpp"
#include "format/img_signature.hpp"

#include <cstring>
#include <iterator>

extern "C" {
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);
}

namespace {

// Each form of the signature as a pattern, which says of each byte only
// "this byte", "not zero" or "any": bytes the form fixes are matched, those
// it keeps to a range above zero are "not zero", and the loader checks the
// ranges themselves. A prefix is a string, so a byte not matched holds 'x'
// rather than a zero that would end it. GdkPixbuf takes a file that one of
// the patterns matches.
struct pattern_text {
    char prefix[img_format::signature_size + 1];
    char mask[img_format::signature_size + 1];
};

pattern_text make_pattern(img_format::signature_form form) {
    pattern_text p;
    memset(p.prefix, 'x', img_format::signature_size);
    memset(p.mask, 'x', img_format::signature_size);
    p.prefix[img_format::signature_size] = '\0';
    p.mask[img_format::signature_size] = '\0';
    for (const img_format::signature_rule &rule : form) {
        for (size_t i = rule.offset; i < rule.offset + rule.length; ++i) {
            if (rule.mask == 0xFF) {
                p.prefix[i] = static_cast<char>(rule.value);
                p.mask[i] = ' ';
            } else if (rule.value != 0) {
                p.mask[i] = 'n';
            }
        }
    }
    return p;
}

constexpr size_t form_count = std::size(img_format::signature_forms);

// The patterns, and the empty one that ends them.
struct patterns {
    pattern_text texts[form_count];
    GdkPixbufModulePattern list[form_count + 1] = {};
    patterns() {
        for (size_t i = 0; i < form_count; ++i) {
            texts[i] = make_pattern(img_format::signature_forms[i]);
            list[i] = {texts[i].prefix, texts[i].mask, 100};
        }
    }
};

} // namespace

void fill_vtable(GdkPixbufModule *module) {
    module->begin_load = img_begin_load;
    module->load_increment = img_load_increment;
    module->stop_load = img_stop_load;
    module->save = img_save;
    module->save_to_callback = img_save_to_callback;
    module->is_save_option_supported = img_is_save_option_supported;
}

void fill_info(GdkPixbufFormat *info) {
    static patterns signature;
    static const gchar *mime_types[] = {"image/x-img-convert", nullptr};
    static const gchar *extensions[] = {"img", nullptr};

    info->name = const_cast<gchar *>("img");
    info->signature = signature.list;
    info->description = const_cast<gchar *>(text_format_description);
    info->mime_types = const_cast<gchar **>(mime_types);
    info->extensions = const_cast<gchar **>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar *>("MIT");
}
