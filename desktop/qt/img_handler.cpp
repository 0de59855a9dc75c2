#include "img_handler.hpp"

#include <QIODevice>
#include <QImage>

#include <algorithm>
#include <cstddef>

namespace {

// The preamble, the tag "AT" and its 8-character header.
constexpr int signature_size = 18;

// A sequential device (a pipe, a socket) may have nothing yet without
// having ended; this long is taken as its end.
constexpr int wait_ms = 30000;

// The blanks a header may be padded with, as the reader skips them.
bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

size_t read_device(void *user, void *buffer, size_t size) {
    auto *device = static_cast<QIODevice *>(user);
    // qint64 holds any size a reader asks for; a read of a gigabyte at most
    // keeps it far from the limit all the same.
    auto wanted = static_cast<qint64>(std::min(size, size_t{1} << 30));
    qint64 got = device->read(static_cast<char *>(buffer), wanted);
    while (got == 0 && device->isSequential() && device->waitForReadyRead(wait_ms))
        got = device->read(static_cast<char *>(buffer), wanted);
    return got < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(got);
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
    s.reader = imgread_new_callback(read_device, s.device);
    return s.reader != nullptr;
}

// Moves the reader to image number, its rows unread: on from where it
// stands, or again from the start for an image it has passed.
bool move_to(img_reading &s, int number) {
    if (number < 0) return false;
    if (s.reader && s.announced - 1 == number && !s.rows_taken) return true;
    if (!s.reader || s.announced - 1 >= number) {
        if (!open_reader(s)) return false;
    }
    while (s.announced - 1 < number) {
        if (imgread_next_image(s.reader, &s.info) != IMGREAD_OK) return false;
        ++s.announced;
        s.rows_taken = false;
    }
    return true;
}

// The images of the file, counted by a reader of its own from the start,
// the device left where it was; unknown (0) on a sequential device.
int count_images(img_reading &s) {
    if (s.count >= 0) return s.count;
    if (s.device->isSequential()) return 0;
    qint64 at = s.device->pos();
    if (!s.device->seek(s.start)) return 0;
    imgread *counter = imgread_new_callback(read_device, s.device);
    int count = 0;
    imgread_info info;
    while (counter && imgread_next_image(counter, &info) == IMGREAD_OK)
        ++count;
    imgread_free(counter);
    s.device->seek(at);
    if (!counter) return 0;
    s.count = count;
    return count;
}

bool read_image(img_reading &s, QImage &image) {
    if (!move_to(s, s.current)) return false;
    const imgread_info &info = s.info;
    if (info.width == 0 || info.height == 0) return false;
    // A header may announce 9999 x 9999 pixels in a file of a few bytes:
    // a file too short to hold the pixels gets no 300 MB image for them.
    if (!s.device->isSequential() && s.device->size() - s.start < qint64{info.width} * info.height)
        return false;
    QImage out(info.width, info.height, QImage::Format_RGB888);
    if (out.isNull()) return false;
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
// images without beginning as the signature says.
bool holds_an_image(QIODevice *device) {
    if (device->isSequential()) return false;
    qint64 at = device->pos();
    imgread *finder = imgread_new_callback(read_device, device);
    imgread_info info;
    bool found = finder && imgread_next_image(finder, &info) == IMGREAD_OK;
    imgread_free(finder);
    device->seek(at);
    return found;
}

} // namespace

bool img_can_read(QIODevice *device) {
    if (!device) return false;
    QByteArray head = device->peek(signature_size);
    if (head.size() < signature_size || head.at(8) != 'A' || head.at(9) != 'T') return false;
    return std::all_of(head.begin() + 10, head.end(),
                       [](char c) { return is_blank(c) || (c >= '0' && c <= '9'); });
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
    return img_can_read(device()) || holds_an_image(device());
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
