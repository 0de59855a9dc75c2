#include "img_handler.hpp"

#include <QFileDevice>
#include <QIODevice>
#include <QImage>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "desktop/write_options.hpp"
#include "format/img_signature.hpp"
#include "imgwrite.h"

namespace {

// A sequential device (a pipe, a socket) may have nothing yet without
// having ended; this long is taken as its end.
constexpr int wait_ms = 30000;

size_t read_device(void *user, void *buffer, size_t size) {
    auto &source = *static_cast<img_source *>(user);
    // qint64 holds any size a reader asks for; a read of a gigabyte at most
    // keeps it far from the limit all the same.
    auto wanted = static_cast<qint64>(std::min(size, size_t{1} << 30));
    if (source.left == 0) return static_cast<size_t>(-1);
    if (source.left > 0) wanted = std::min(wanted, source.left);
    QIODevice *device = source.device;
    qint64 got = device->read(static_cast<char *>(buffer), wanted);
    while (got == 0 && device->isSequential() && device->waitForReadyRead(wait_ms))
        got = device->read(static_cast<char *>(buffer), wanted);
    if (got < 0) return static_cast<size_t>(-1);
    if (source.left > 0) source.left -= got;
    return static_cast<size_t>(got);
}

// A source for a reader about to begin at the device's position.
img_source source_at_start(QIODevice *device) {
    img_source source;
    source.device = device;
    if (!img_can_read(device)) source.left = qint64{img_format::unsigned_search_limit};
    return source;
}

// The first image is found: the rest of the file is read as it comes.
void found_an_image(img_source &source) {
    source.left = -1;
}

void close_reader(img_reading &s) {
    imgread_free(s.reader);
    s.reader = nullptr;
    s.announced = 0;
}

// Makes a reader at the start of the file; a sequential device cannot go
// back there once read from.
bool open_reader(img_reading &s) {
    if (s.reader) {
        if (s.device->isSequential() || !s.device->seek(s.start)) return false;
        close_reader(s);
    }
    s.source = source_at_start(s.device);
    s.reader = imgread_new_callback(read_device, &s.source);
    return s.reader != nullptr;
}

// Moves the reader to image number, its rows unread: on from where it
// stands, or again from the start for an image it has passed.
bool move_to(img_reading &s, int number) {
    if (number < 0 || s.no_image) return false;
    if (s.reader && s.announced - 1 == number && !s.rows_taken) return true;
    if (!s.reader || s.announced - 1 >= number) {
        if (!open_reader(s)) return false;
    }
    while (s.announced - 1 < number) {
        if (imgread_next_image(s.reader, &s.info) != IMGREAD_OK) {
            if (s.announced == 0) s.no_image = true;
            return false;
        }
        found_an_image(s.source);
        ++s.announced;
        s.rows_taken = false;
    }
    return true;
}

// The current image described, as read from its headers, its rows unread
// if they were not read already. Once given, it is described as it was,
// though the reader has looked past it for the next.
const imgread_info *describe_current(img_reading &s) {
    if (s.given) return &s.given_info;
    if (s.reader && s.announced - 1 == s.current) return &s.info;
    return move_to(s, s.current) ? &s.info : nullptr;
}

// The images of the file, counted by a reader of its own from the start,
// the device left where it was; unknown (0) on a sequential device.
int count_images(img_reading &s) {
    if (s.count >= 0) return s.count;
    if (s.no_image) return 0;
    if (s.device->isSequential()) return 0;
    qint64 at = s.device->pos();
    if (!s.device->seek(s.start)) return 0;
    img_source source = source_at_start(s.device);
    imgread *counter = imgread_new_callback(read_device, &source);
    int count = 0;
    imgread_info info;
    while (counter && imgread_next_image(counter, &info) == IMGREAD_OK) {
        found_an_image(source);
        ++count;
    }
    imgread_free(counter);
    s.device->seek(at);
    if (!counter) return 0;
    s.count = count;
    s.no_image = count == 0;
    return count;
}

// Qt 6 allocates through the handler's helper, which holds the allocation
// limit a host sets (QImageReader::setAllocationLimit, or the variable
// QT_IMAGEIO_MAXALLOC). Qt 5 has no such limit: the same bound stands in
// for it, Qt 6's default of 128 MiB, or the variable's megabytes where it
// is set, 0 for none.
bool allocate(int width, int height, QImage &image) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QImageIOHandler::allocateImage(QSize(width, height), QImage::Format_RGB888, &image);
#else
    constexpr int default_limit_mib = 128;
    bool set = false;
    int limit_mib = qEnvironmentVariableIntValue("QT_IMAGEIO_MAXALLOC", &set);
    if (!set || limit_mib < 0) limit_mib = default_limit_mib;
    // Rows as QImage pads them, to four bytes.
    qint64 bytes = (qint64{width} * 3 + 3) / 4 * 4 * height;
    if (limit_mib > 0 && bytes > qint64{limit_mib} * 1024 * 1024) return false;
    image = QImage(width, height, QImage::Format_RGB888);
    return !image.isNull();
#endif
}

// The current image, and whether it is given, or failed: an image of no
// pixels is given without one, since the walk can go on past it.
bool read_image(img_reading &s, QImage &image) {
    s.failed = true;
    if (!move_to(s, s.current)) return false;
    const imgread_info &info = s.info;
    if (info.width == 0 || info.height == 0) {
        s.failed = false;
        s.given = true;
        s.given_info = info;
        return false;
    }
    // A header may announce 9999 x 9999 pixels in a file of a few bytes:
    // a file too short to hold the pixels gets no 300 MB image for them.
    if (!s.device->isSequential() && s.device->size() - s.start < qint64{info.width} * info.height)
        return false;
    QImage out;
    if (!allocate(info.width, info.height, out)) return false;
    s.rows_taken = true;
    for (int y = 0; y < info.height; ++y) {
        if (imgread_read_row(s.reader, out.scanLine(y), size_t(out.bytesPerLine())) != IMGREAD_OK)
            return false;
    }
    image = out;
    s.failed = false;
    s.given = true;
    s.given_info = info;
    return true;
}

// The image the next read() gives, or -1 where there is none: after the
// last, or after a failure.
int next_to_read(img_reading &s) {
    if (s.failed) return -1;
    int next = s.given ? s.current + 1 : s.current;
    return move_to(s, next) ? next : -1;
}

// Qt may hand a handler another device; a new device is a new file.
void attach(img_reading &s, QIODevice *device) {
    if (s.device == device) return;
    close_reader(s);
    s = img_reading{};
    s.device = device;
    s.start = device->pos();
}

// Whether the reader finds an image in the file, the device left where it
// was. img_convert takes tags wherever they stand, so a file may hold
// images without beginning as the signature says; such a file is searched
// only so far, and once.
bool holds_an_image(img_reading &s) {
    if (s.no_image || s.device->isSequential()) return false;
    qint64 at = s.device->pos();
    img_source source = source_at_start(s.device);
    imgread *finder = imgread_new_callback(read_device, &source);
    imgread_info info;
    bool found = finder && imgread_next_image(finder, &info) == IMGREAD_OK;
    imgread_free(finder);
    s.device->seek(at);
    if (finder) s.no_image = !found;
    return found;
}

int write_device(void *user, const void *data, size_t size) {
    auto *device = static_cast<QIODevice *>(user);
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        qint64 written = device->write(at, static_cast<qint64>(std::min(size, size_t{1} << 30)));
        // A device that takes nothing would be asked again for ever.
        if (written <= 0) return 1;
        at += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

// Qt gives a handler no way to say why it failed: the reason goes to the
// host's log, as Qt's own handlers report theirs.
bool refuse(const std::string &reason) {
    qWarning("img: %s", reason.c_str());
    return false;
}

// The options among QImageWriter::setText's pairs, which Qt joins as
// "key: value" apart by blank lines. Keys that are not the writer's are
// other programs' text, and are passed over.
bool take_options(const QString &description, img_write_options &options) {
    const auto pairs = description.split(QStringLiteral("\n\n"));
    for (const QString &pair : pairs) {
        int colon = pair.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        std::string key = pair.left(colon).trimmed().toStdString();
        std::string value = pair.mid(colon + 1).trimmed().toStdString();
        bool known = false;
        std::string reason = img_take_option(options, key, value, known);
        if (known && !reason.empty()) return refuse(reason);
    }
    return true;
}

// The image as rows imgwrite takes: gray as gray, a colour table as a
// palette, anything else as RGB, transparency laid over white.
struct rows_to_write {
    QImage image;
    imgwrite_format format = IMGWRITE_RGB;
    std::vector<unsigned char> palette;
    bool alpha = false; // RGBA rows, to lay over white
};

bool indices_in_table(const QImage &image) {
    int entries = image.colorCount();
    if (entries == 0) return false;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x] >= entries) return false;
    }
    return true;
}

rows_to_write rows_of(const QImage &image) {
    rows_to_write out;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        out.image = image.convertToFormat(QImage::Format_Grayscale8);
        out.format = IMGWRITE_GRAY;
        return out;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        out.image = image.convertToFormat(QImage::Format_Indexed8);
        // A table too short for the pixels is left to Qt's conversion.
        if (indices_in_table(out.image)) {
            out.format = IMGWRITE_INDEXED;
            for (QRgb entry : out.image.colorTable()) {
                auto a = static_cast<unsigned>(qAlpha(entry));
                for (int sample : {qRed(entry), qGreen(entry), qBlue(entry)})
                    out.palette.push_back(img_over_white(static_cast<unsigned>(sample), a));
            }
            return out;
        }
        break;
    default:
        break;
    }
    out.alpha = image.hasAlphaChannel();
    out.image = image.convertToFormat(out.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return out;
}

// A file's device holds up to 16 KiB back and writes them when flushed or
// closed: a disk that refuses them then must fail the write, not a close
// nobody checks. An error the device had before the write is not its.
bool flushed(QIODevice *device, bool error_before) {
    auto *file = qobject_cast<QFileDevice *>(device);
    if (!file) return true;
    return file->flush() && (error_before || file->error() == QFileDevice::NoError);
}

bool had_error(QIODevice *device) {
    auto *file = qobject_cast<QFileDevice *>(device);
    return file && file->error() != QFileDevice::NoError;
}

bool write_image(QIODevice *device, const QImage &image, const img_write_options &options) {
    bool error_before = had_error(device);
    rows_to_write rows = rows_of(image);
    if (rows.image.isNull()) return refuse("no memory to convert the image");
    imgwrite *w = imgwrite_new_callback(write_device, device);
    if (!w) return refuse("no memory for a writer");
    int width = rows.image.width();
    int height = rows.image.height();
    bool ok = imgwrite_set_colors(w, options.colors, options.dither) == IMGWRITE_OK &&
              imgwrite_begin_image(w, width, height, rows.format,
                                   rows.palette.empty() ? nullptr : rows.palette.data(),
                                   int(rows.palette.size() / 3)) == IMGWRITE_OK;
    size_t row_size = rows.format == IMGWRITE_RGB ? size_t(width) * 3 : size_t(width);
    std::vector<unsigned char> blended(rows.alpha ? row_size : 0);
    for (int y = 0; ok && y < height; ++y) {
        const uchar *row = rows.image.constScanLine(y);
        if (rows.alpha) {
            for (int x = 0; x < width; ++x) {
                const uchar *pixel = row + size_t(x) * 4;
                for (size_t c = 0; c < 3; ++c)
                    blended[size_t(x) * 3 + c] = img_over_white(pixel[c], pixel[3]);
            }
            row = blended.data();
        }
        ok = imgwrite_write_row(w, row, row_size) == IMGWRITE_OK;
    }
    ok = ok && imgwrite_finish(w) == IMGWRITE_OK;
    std::string reason = ok ? "" : imgwrite_error(w);
    bool write_error = !ok && imgwrite_error_code(w) == IMGWRITE_E_WRITE_ERROR;
    if (ok && !flushed(device, error_before)) {
        ok = false;
        write_error = true;
        reason = "write error";
    }
    // The device's own words, where it has any, say more than the writer's.
    if (write_error && !device->errorString().isEmpty() &&
        device->errorString() != QStringLiteral("Unknown error"))
        reason = "write error: " + device->errorString().toStdString();
    imgwrite_free(w);
    return ok || refuse(reason);
}

} // namespace

bool img_can_read(QIODevice *device) {
    if (!device) return false;
    QByteArray head = device->peek(qint64{img_format::signature_size});
    return imgread_check_signature(head.constData(), size_t(head.size())) == 1;
}

img_handler::~img_handler() {
    imgread_free(state.reader);
}

bool img_handler::canRead() const {
    if (!device()) return false;
    attach(state, device());
    // Once reading has begun the signature is behind the device's position:
    // the reader finds the next image, or that there is none.
    if (state.reader || state.given || state.failed) return next_to_read(state) >= 0;
    // Asked of a file taken for img by its name or by the caller: the
    // signature, or failing that the reader, decides.
    if (img_can_read(device())) return true;
    return holds_an_image(state);
}

bool img_handler::read(QImage *image) {
    if (!image || !device()) return false;
    attach(state, device());
    if (state.given) {
        if (!move_to(state, state.current + 1)) return false;
        ++state.current;
        state.given = false;
    }
    return read_image(state, *image);
}

int img_handler::imageCount() const {
    if (!device()) return 0;
    attach(state, device());
    return count_images(state);
}

bool img_handler::jumpToNextImage() {
    return jumpToImage(state.current + 1);
}

bool img_handler::jumpToImage(int number) {
    if (!device()) return false;
    attach(state, device());
    int count = count_images(state);
    if (count > 0 && number >= count) return false;
    if (!move_to(state, number)) return false;
    state.current = number;
    state.given = false;
    state.failed = false;
    return true;
}

int img_handler::currentImageNumber() const {
    return state.current;
}

bool img_handler::write(const QImage &image) {
    if (!device() || image.isNull()) return false;
    img_write_options options;
    if (!take_options(description, options)) return false;
    return write_image(device(), image, options);
}

bool img_handler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == Description;
}

void img_handler::setOption(ImageOption option, const QVariant &value) {
    if (option == Description) description = value.toString();
}

// Both from the current image's headers, before its rows are read: a host
// can weigh an image before it is decoded.
QVariant img_handler::option(ImageOption option) const {
    // The description is what a writer is given; a file has none to read.
    if (!supportsOption(option) || option == Description || !device()) return {};
    attach(state, device());
    const imgread_info *info = describe_current(state);
    if (!info) return {};
    if (option == Size) return QSize(info->width, info->height);
    return int(QImage::Format_RGB888);
}
