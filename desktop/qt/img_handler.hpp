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
    // The image last given by read(), or moved to by a jump and not read
    // yet; the next read() gives it, or the one after it once given.
    int current = 0;
    bool given = false;           // read() gave it (an image of no pixels too)
    bool failed = false;          // read() failed on it: the walk stops there
    imgread_info given_info = {}; // its description, wherever the reader stands
    int count = -1;               // images in the file, once walked
    bool no_image = false;        // none found where it was looked for
};

class img_handler : public QImageIOHandler {
  public:
    img_handler() = default;
    ~img_handler() override;
    img_handler(const img_handler &) = delete;
    img_handler &operator=(const img_handler &) = delete;

    // Whether read() has an image to give: false after the last image, or
    // once read() has failed, until a jump.
    bool canRead() const override;
    // The next image: the first, then each after the one read() gave, as
    // Qt's animated formats give their frames, so that
    // `while (reader.canRead()) image = reader.read();` ends and QMovie
    // shows every image; after a jump, the image jumped to. An image of no
    // pixels, which Qt cannot hold, fails and the walk goes on past it. A
    // bad or cut image, or one there is no memory for, fails and stops the
    // walk: canRead() turns false, and read() tries the same image again.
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
    // The image after the current one; the next read() gives it.
    bool jumpToNextImage() override;
    // Image number; the next read() gives it.
    bool jumpToImage(int number) override;
    // The image read() gave last, or that a jump moved to; 0 at first.
    int currentImageNumber() const override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

  private:
    // imageCount is const to Qt, yet walking the file moves the device.
    mutable img_reading state;
    QString description; // "key: value" pairs, apart by blank lines
};
