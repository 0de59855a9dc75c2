// Saves a picture through Qt as an application does (QImageWriter on the
// file, with the format's defaults and the plugins Qt finds), REPEATS times
// over the same file, and prints the best time and the peak memory above
// what the process held with the picture in a QImage. The last save stays in
// OUT, for the driver to check.
//
//   qt_save IN.ppm FORMAT OUT REPEATS
#include "measure.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qt_save IN.ppm FORMAT OUT REPEATS\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QImage image;
    const bool read = bench::read_ppm(
        argv[1],
        [&](int width, int height) {
            image = QImage(width, height, QImage::Format_RGB888);
            return !image.isNull();
        },
        [&](int y) { return image.scanLine(y); });
    if (!read) {
        std::fprintf(stderr, "qt_save: cannot read %s as a P6 PPM\n", argv[1]);
        return 1;
    }
    const long before = bench::peak_kib();
    const int repeats = std::atoi(argv[4]);
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        const double start = bench::now_seconds();
        QImageWriter writer(QString::fromLocal8Bit(argv[3]), QByteArray(argv[2]));
        const bool saved = writer.write(image);
        const double elapsed = bench::now_seconds() - start;
        if (!saved) {
            std::fprintf(stderr, "qt_save: %s\n", qPrintable(writer.errorString()));
            return 1;
        }
        if (elapsed < best) best = elapsed;
    }
    bench::report(best, before);
    return 0;
}
