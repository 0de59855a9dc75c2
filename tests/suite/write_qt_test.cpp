// The Qt plugin's writer over the writing half of the suite: each picture as
// a Qt application holds it (Grayscale8 or Grayscale16, Mono for black and
// white, RGB32 or RGBX64, Indexed8 with its colour table, ARGB32 where it
// has alpha, and ARGB32_Premultiplied too), written by QImageWriter with the
// case's options as its text ("colors", "dither"), must give the recorded
// img file byte for byte, to a buffer and to a file alike.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QRgba64>

#include <cstdio>
#include <string>

#include "suite/write_cases.hpp"
#include "suite/write_picture.hpp"

namespace {

QImage qimage_of(const picture &p) {
    QImage image;
    if (p.indexed() || p.bilevel) {
        image =
            QImage(p.width, p.height, p.bilevel ? QImage::Format_Mono : QImage::Format_Indexed8);
        QVector<QRgb> table;
        // As Qt reads a PBM: 0 is white, 1 black.
        if (p.bilevel) table = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
        for (size_t i = 0; 3 * i < p.palette.size(); ++i) {
            auto entry = [&](size_t at) { return static_cast<unsigned char>(p.palette[at]); };
            int alpha = i < p.alphas.size() ? static_cast<unsigned char>(p.alphas[i]) : 255;
            table.append(qRgba(entry(3 * i), entry(3 * i + 1), entry(3 * i + 2), alpha));
        }
        image.setColorTable(table);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                unsigned sample = p.samples[size_t(y) * size_t(p.width) + size_t(x)];
                image.setPixel(x, y, p.bilevel ? sample == 0 : sample);
            }
        return image;
    }
    bool wide = p.maxval == 65535;
    if (p.channels == 1) {
        image = QImage(p.width, p.height,
                       wide ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                unsigned sample = p.samples[size_t(y) * size_t(p.width) + size_t(x)];
                if (wide)
                    reinterpret_cast<quint16 *>(image.scanLine(y))[x] = quint16(sample);
                else
                    image.scanLine(y)[x] = uchar(sample);
            }
        return image;
    }
    if (wide) {
        image = QImage(p.width, p.height, QImage::Format_RGBX64);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const unsigned *s = &p.samples[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
                reinterpret_cast<QRgba64 *>(image.scanLine(y))[x] =
                    QRgba64::fromRgba64(quint16(s[0]), quint16(s[1]), quint16(s[2]), 65535);
            }
        return image;
    }
    std::string rgba = p.rgba();
    image = QImage(p.width, p.height, p.has_alpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            auto at = [&](size_t c) {
                return static_cast<unsigned char>(
                    rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4 + c]);
            };
            image.setPixel(x, y, qRgba(at(0), at(1), at(2), at(3)));
        }
    return image;
}

void set_options(QImageWriter &writer, const write_case &c) {
    if (c.colors) writer.setText(QStringLiteral("colors"), QString::number(c.colors));
    if (c.dither) writer.setText(QStringLiteral("dither"), QStringLiteral("1"));
}

// The bytes QImageWriter writes of the image to a buffer and to a file;
// the file's bytes are "" when the write fails.
std::string bytes_written(const write_case &c, const QImage &image, std::string &file) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter to_buffer(&buffer, "img");
    set_options(to_buffer, c);
    EXPECT_TRUE(to_buffer.write(image)) << to_buffer.errorString().toStdString();

    QByteArray tmp = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    std::string folder = tmp.toStdString() + "/img-suite-write-XXXXXX";
    file.clear();
    if (!mkdtemp(folder.data())) {
        ADD_FAILURE() << "no folder for the file";
    } else {
        std::string path = folder + "/" + c.name + ".img";
        QImageWriter to_file(QString::fromStdString(path));
        set_options(to_file, c);
        if (to_file.write(image))
            file = write_file_bytes(path);
        else
            ADD_FAILURE() << to_file.errorString().toStdString();
        std::remove(path.c_str());
        std::remove(folder.c_str());
    }
    return std::string(out.constData(), size_t(out.size()));
}

class Write : public testing::TestWithParam<write_case> {};

TEST_P(Write, Qt) {
    const write_case &c = GetParam();
    const std::vector<std::string> &given = c.given.at("qt");
    ASSERT_EQ(given.size(), 1u);
    QImage image = qimage_of(read_picture(given[0]));
    ASSERT_FALSE(image.isNull());
    std::vector<QImage> images = {image};
    // What QPainter paints on, and so what many applications hold: a
    // sample laid over white from its premultiplied value is the same.
    if (image.hasAlphaChannel())
        images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    for (const QImage &held : images) {
        SCOPED_TRACE("QImage format " + std::to_string(int(held.format())));
        std::string file;
        std::string bytes = bytes_written(c, held, file);
        EXPECT_TRUE(bytes == c.img) << "to a buffer: " << img_difference(bytes, c.img);
        EXPECT_TRUE(file == c.img) << "to a file: " << img_difference(file, c.img);
    }
}

INSTANTIATE_TEST_SUITE_P(write, Write, testing::ValuesIn(write_cases_for("qt")),
                         [](const auto &info) { return info.param.name; });

} // namespace
