// Loads an image through Qt as an application does (QImageReader on the
// file, with the plugins Qt finds), REPEATS times, and prints the best time
// and the peak memory above the start. With a third argument, the first
// load's pixels are written there as a PPM instead.
//
//   qt_load FILE REPEATS [OUT.ppm]
#include "measure.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qt_load FILE REPEATS [OUT.ppm]\n");
        return 2;
    }
    const long before = bench::peak_kib();
    QGuiApplication app(argc, argv);
    const int repeats = std::atoi(argv[2]);
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        const double start = bench::now_seconds();
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        QImage image = reader.read();
        const double elapsed = bench::now_seconds() - start;
        if (image.isNull()) {
            std::fprintf(stderr, "qt_load: %s\n", qPrintable(reader.errorString()));
            return 1;
        }
        if (elapsed < best) best = elapsed;
        if (argc > 3) {
            const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
            return bench::write_ppm(argv[3], rgb.width(), rgb.height(),
                                    [&](int y) { return rgb.constScanLine(y); })
                       ? 0
                       : 1;
        }
    }
    bench::report(best, before);
    return 0;
}
