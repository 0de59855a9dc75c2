// Saves a picture through GdkPixbuf as an application does (gdk_pixbuf_save
// with the format's defaults, by whatever loader the module file names),
// REPEATS times over the same file, and prints the best time and the peak
// memory above what the process held with the picture in a pixbuf. The
// last save stays in OUT, for the driver to check.
//
//   gdk_save IN.ppm FORMAT OUT REPEATS
#include "measure.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: gdk_save IN.ppm FORMAT OUT REPEATS\n");
        return 2;
    }
    GdkPixbuf *pixbuf = nullptr;
    const bool read = bench::read_ppm(
        argv[1],
        [&](int width, int height) {
            pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
            return pixbuf != nullptr;
        },
        [&](int y) {
            return gdk_pixbuf_get_pixels(pixbuf) +
                   static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(pixbuf);
        });
    if (!read) {
        std::fprintf(stderr, "gdk_save: cannot read %s as a P6 PPM\n", argv[1]);
        return 1;
    }
    const long before = bench::peak_kib();
    const int repeats = std::atoi(argv[4]);
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        GError *error = nullptr;
        const double start = bench::now_seconds();
        const gboolean saved = gdk_pixbuf_save(pixbuf, argv[3], argv[2], &error, nullptr);
        const double elapsed = bench::now_seconds() - start;
        if (!saved) {
            std::fprintf(stderr, "gdk_save: %s\n", error ? error->message : "not saved");
            return 1;
        }
        if (elapsed < best) best = elapsed;
    }
    g_object_unref(pixbuf);
    bench::report(best, before);
    return 0;
}
