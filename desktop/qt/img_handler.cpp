#include "img_handler.hpp"

#include <QIODevice>
#include <QImage>
#include <QVariant>

#include <algorithm>
#include <cstddef>

#include "format/img_signature.hpp"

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
// if they were not read already.
const imgread_info *describe_current(img_reading &s) {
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

bool read_image(img_reading &s, QImage &image) {
    if (!move_to(s, s.current)) return false;
    const imgread_info &info = s.info;
    if (info.width == 0 || info.height == 0) return false;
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
    return true;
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
    // Once reading has begun the signature is behind the device's position.
    if (state.reader) return true;
    if (!device()) return false;
    // Asked of a file taken for img by its name or by the caller: the
    // signature, or failing that the reader, decides.
    if (img_can_read(device())) return true;
    attach(state, device());
    return holds_an_image(state);
}

bool img_handler::read(QImage *image) {
    if (!image || !device()) return false;
    attach(state, device());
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
    return true;
}

int img_handler::currentImageNumber() const {
    return state.current;
}

bool img_handler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat;
}

// Both from the current image's headers, before its rows are read: a host
// can weigh an image before it is decoded.
QVariant img_handler::option(ImageOption option) const {
    if (!supportsOption(option) || !device()) return {};
    attach(state, device());
    const imgread_info *info = describe_current(state);
    if (!info) return {};
    if (option == Size) return QSize(info->width, info->height);
    return int(QImage::Format_RGB888);
}
