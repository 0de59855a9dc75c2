// Reads img files for Qt, image by image, through libimgread, and writes
// them through libimgwrite. The reader
// takes the bytes straight from the QIODevice through imgread's read
// callback rather than reading the file into memory first: an image then
// costs its QImage and a row, as any of Qt's own formats does, and a file
// of many images is never held whole.
#pragma once

#include <QImageIOHandler>

#include "imgread.h"

// Whether the device's next bytes begin an img file, as
// imgread_check_signature tells it. Peeks; reads nothing.
bool img_can_read(QIODevice *device);

// The bytes a reader takes, and how many more it may take (-1: any): a file
// without the signature is read only so far for its first image.
struct img_source {
    QIODevice *device = nullptr;
    qint64 left = -1;
};

// Where a handler stands in its file.
struct img_reading {
    QIODevice *device = nullptr;
    qint64 start = 0;          // where the file begins, to go back to
    img_source source;         // what reader reads through
    imgread *reader = nullptr; // made at the first image asked for
    int announced = 0;         // images the reader has moved to
    imgread_info info = {};    // the last of them
    bool rows_taken = false;   // whether that image's rows are read
    int current = 0;           // the image read() gives
    int count = -1;            // images in the file, once walked
    bool no_image = false;     // none found where it was looked for
};

class img_handler : public QImageIOHandler {
  public:
    img_handler() = default;
    ~img_handler() override;
    img_handler(const img_handler &) = delete;
    img_handler &operator=(const img_handler &) = delete;

    bool canRead() const override;
    bool read(QImage *image) override;
    // The bytes pnm_to_img writes for the same pixels, transparency laid
    // over white; reduced as `pnm_to_img --colors N [--dither]` reduces them
    // when they have more colours than N. N and dither come from
    // QImageWriter::setText ("colors", "dither"), which Qt hands over as
    // the Description option. True only once the device has every byte: a
    // file's device is flushed, and a device that refuses bytes or takes
    // none (a full disk) fails the write.
    bool write(const QImage &image) override;
    int imageCount() const override;
    bool jumpToNextImage() override;
    bool jumpToImage(int number) override;
    int currentImageNumber() const override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

  private:
    // imageCount is const to Qt, yet walking the file moves the device.
    mutable img_reading state;
    QString description; // "key: value" pairs, apart by blank lines
};
