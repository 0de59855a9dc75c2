// Loads an image through GdkPixbuf as a viewer does (gdk_pixbuf_new_from_file,
// with whatever loader the module file names), REPEATS times, and prints the
// best time and the peak memory above the start. With a third argument, the
// first load's pixels are written there as a PPM instead.
//
//   gdk_load FILE REPEATS [OUT.ppm]
#include "measure.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gdk_load FILE REPEATS [OUT.ppm]\n");
        return 2;
    }
    const long before = bench::peak_kib();
    const int repeats = std::atoi(argv[2]);
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        GError *error = nullptr;
        const double start = bench::now_seconds();
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(argv[1], &error);
        const double elapsed = bench::now_seconds() - start;
        if (!pixbuf) {
            std::fprintf(stderr, "gdk_load: %s\n", error ? error->message : "no image");
            return 1;
        }
        if (elapsed < best) best = elapsed;
        if (argc > 3) {
            const int channels = gdk_pixbuf_get_n_channels(pixbuf);
            const int stride = gdk_pixbuf_get_rowstride(pixbuf);
            const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
            const int width = gdk_pixbuf_get_width(pixbuf);
            std::vector<guchar> row(static_cast<size_t>(width) * 3);
            const bool ok =
                bench::write_ppm(argv[3], width, gdk_pixbuf_get_height(pixbuf), [&](int y) {
                    const guchar *p = pixels + static_cast<size_t>(y) * stride;
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < 3; ++c)
                            row[static_cast<size_t>(x) * 3 + c] =
                                p[static_cast<size_t>(x) * channels + c];
                    return row.data();
                });
            g_object_unref(pixbuf);
            return ok ? 0 : 1;
        }
        g_object_unref(pixbuf);
    }
    bench::report(best, before);
    return 0;
}
