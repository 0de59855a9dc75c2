// The Qt plugin writing, as an application does it, through QImageWriter and
// QImage::save: from every kind of QImage, the bytes pnm_to_img writes for
// the same pixels, reduced as the text set on the writer asks; bad options
// and failing devices are errors, and leave no whole file behind.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pictures.hpp"
#include "support/run.hpp"

namespace {

namespace fs = std::filesystem;
using pictures::picture;
using texts = std::vector<std::pair<QString, QString>>;

QImage qimage_of(const picture &p) {
    QImage image(p.width, p.height, p.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    size_t row = size_t(p.width) * size_t(p.channels());
    for (int y = 0; y < p.height; ++y)
        memcpy(image.scanLine(y), p.pixels.data() + size_t(y) * row, row);
    return image;
}

// A picture of an image's pixels as Qt itself gives them, RGBA not
// premultiplied.
picture picture_of(const QImage &image) {
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    picture p{rgba.width(), rgba.height(), true, {}};
    for (int y = 0; y < rgba.height(); ++y)
        p.pixels.append(reinterpret_cast<const char *>(rgba.constScanLine(y)),
                        size_t(rgba.width()) * 4);
    return p;
}

QImage gray_image(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar((x * 40 + y * 9) % 256);
    return image;
}

std::string pgm_of(const QImage &gray) {
    std::string out =
        "P5\n" + std::to_string(gray.width()) + " " + std::to_string(gray.height()) + "\n255\n";
    for (int y = 0; y < gray.height(); ++y)
        out.append(reinterpret_cast<const char *>(gray.constScanLine(y)), size_t(gray.width()));
    return out;
}

// Five colours, two of them partly transparent.
QImage indexed_image() {
    QImage image(7, 3, QImage::Format_Indexed8);
    image.setColorTable({qRgb(255, 0, 0), qRgba(0, 0, 255, 128), qRgb(9, 9, 9),
                         qRgba(200, 100, 50, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            image.scanLine(y)[x] = uchar((x + 2 * y) % 5);
    return image;
}

QImage mono_image() {
    QImage image(11, 3, QImage::Format_Mono);
    image.setColorTable({qRgb(250, 240, 230), qRgb(20, 30, 40)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x)
            image.setPixel(x, y, uint((x * y + x) % 3 == 0));
    return image;
}

// Two colours, and in the first row alone an index past them: Qt's
// conversion, not the table, gives its colour.
QImage short_table_image() {
    QImage image(4, 2, QImage::Format_Indexed8);
    image.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 0)});
    const uchar rows[2][4] = {{0, 1, 5, 1}, {1, 0, 0, 1}};
    for (int y = 0; y < 2; ++y)
        memcpy(image.scanLine(y), rows[y], 4);
    return image;
}

struct written_case {
    const char *name;
    std::function<QImage()> image;
    texts given;
    int colors; // the pnm_to_img run the bytes must match
    bool dither;
    bool kept; // no more colours than colors: the pixels come back as they were
};

void PrintTo(const written_case &c, std::ostream *os) {
    *os << c.name;
}

const QImage many = qimage_of(pictures::many_colors(40, 30));
const QImage few = qimage_of(pictures::few_colors(5, 3, 7));
const QImage see_through = qimage_of(pictures::see_through());

const std::vector<written_case> written_cases = {
    {"rgb888", [] { return few; }, {}, 256, false, true},
    {"rgb32", [] { return few.convertToFormat(QImage::Format_RGB32); }, {}, 256, false, true},
    {"rgb16", [] { return few.convertToFormat(QImage::Format_RGB16); }, {}, 256, false, true},
    {"rgba8888_see_through", [] { return see_through; }, {}, 256, false, true},
    {"argb32_see_through",
     [] { return see_through.convertToFormat(QImage::Format_ARGB32); },
     {},
     256,
     false,
     true},
    {"argb32_premultiplied_see_through",
     [] { return see_through.convertToFormat(QImage::Format_ARGB32_Premultiplied); },
     {},
     256,
     false,
     true},
    {"grayscale8", [] { return gray_image(13, 5); }, {}, 256, false, true},
    {"grayscale8_not_reduced",
     [] { return gray_image(30, 20); },
     {{"colors", "2"}},
     2,
     false,
     true},
    {"indexed8_see_through", indexed_image, {}, 256, false, true},
    {"mono", mono_image, {}, 256, false, true},
    {"indexed8_table_too_short", short_table_image, {}, 256, false, true},
    {"many_colors_to_256", [] { return many; }, {}, 256, false, false},
    {"many_colors_dithered", [] { return many; }, {{"dither", "1"}}, 256, true, false},
    {"many_colors_to_16", [] { return many; }, {{"colors", "16"}}, 16, false, false},
    {"many_colors_to_16_dithered",
     [] { return many; },
     {{"colors", "16"}, {"dither", "1"}},
     16,
     true,
     false},
    {"many_colors_rgb32_to_2",
     [] { return many.convertToFormat(QImage::Format_RGB32); },
     {{"colors", "2"}, {"dither", "0"}},
     2,
     false,
     false},
    {"indexed8_to_2_dithered", indexed_image, {{"dither", "1"}, {"colors", "2"}}, 2, true, false},
    // Text for other formats is passed over.
    {"other_text_passed_over",
     [] { return many; },
     {{"Author", "someone"}, {"colors", "16"}, {"Description", "colors: 3"}},
     16,
     false,
     false},
};

// What pnm_to_img writes for the image: from a PGM for gray, a PPM of its
// colours over white for the rest.
std::string expected_bytes(const QImage &image, int colors, bool dither) {
    std::vector<std::string> args = pictures::reduce_args(colors, dither);
    if (image.format() == QImage::Format_Grayscale8)
        return pictures::pnm_to_img(pgm_of(image), args);
    return pictures::pnm_to_img(pictures::ppm_of(picture_of(image)), args);
}

std::string bytes_of(const QByteArray &bytes) {
    return std::string(bytes.constData(), size_t(bytes.size()));
}

struct written {
    bool ok = false;
    std::string bytes;
    std::string error;
};

written write_to_buffer(const QImage &image, const texts &given) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "img");
    for (const auto &[key, value] : given)
        writer.setText(key, value);
    written result;
    result.ok = writer.write(image);
    result.error = writer.errorString().toStdString();
    result.bytes = bytes_of(out);
    return result;
}

std::string scratch_path(const std::string &name) {
    fs::path dir =
        fs::temp_directory_path() / ("qimg_write_" + std::to_string(QT_VERSION_MAJOR) + "_" +
                                     std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(dir);
    return (dir / name).string();
}

void remove_scratch(const std::string &path) {
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(fs::path(path).parent_path(), ignored);
}

// img_convert's reading of the bytes: the PPM of their one image.
std::string converted_ppm(const std::string &bytes) {
    run_result run = run_convert({}, bytes);
    return run.status == 0 ? run.out : "img_convert failed: " + run.err;
}

class Written : public testing::TestWithParam<written_case> {};

TEST_P(Written, AsPnmToImgWritesTheSamePixels) {
    const written_case &c = GetParam();
    QImage image = c.image();
    std::string want = expected_bytes(image, c.colors, c.dither);

    written buffer = write_to_buffer(image, c.given);
    ASSERT_TRUE(buffer.ok) << buffer.error;
    EXPECT_TRUE(buffer.bytes == want) << "the bytes differ from pnm_to_img's";

    // To a file named .img, through a writer and, with no text to set,
    // through QImage::save.
    std::string path = scratch_path(std::string(c.name) + ".img");
    QImageWriter writer(QString::fromStdString(path));
    for (const auto &[key, value] : c.given)
        writer.setText(key, value);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    EXPECT_TRUE(read_file(path) == want) << "the file differs from pnm_to_img's";
    if (c.given.empty()) {
        fs::remove(path);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        EXPECT_TRUE(read_file(path) == want) << "QImage::save wrote other bytes";
    }
    remove_scratch(path);

    if (c.kept) {
        QImage gray = image.format() == QImage::Format_Grayscale8
                          ? image.convertToFormat(QImage::Format_RGB888)
                          : image;
        EXPECT_TRUE(converted_ppm(buffer.bytes) == pictures::ppm_of(picture_of(gray)))
            << "img_convert reads other pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(QtWriter, Written, testing::ValuesIn(written_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(QtWriter, ListedAsWritableWithText) {
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("img"));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "img");
    EXPECT_TRUE(writer.canWrite());
    EXPECT_TRUE(writer.supportsOption(QImageIOHandler::Description));
}

TEST(QtWriter, BadOptionsWriteNothing) {
    const texts rows[] = {
        {{"colors", "1"}},  {{"colors", "257"}}, {{"colors", "sixteen"}},
        {{"colors", "-3"}}, {{"dither", "2"}},   {{"colors", "16"}, {"dither", "yes"}},
    };
    for (const texts &given : rows) {
        SCOPED_TRACE(given.front().first.toStdString() + ": " + given.back().second.toStdString());
        written got = write_to_buffer(many, given);
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(got.bytes.empty());
    }
}

TEST(QtWriter, TooWideWritesNothing) {
    written got = write_to_buffer(qimage_of(pictures::few_colors(10000, 1, 3)), {});
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.bytes.empty());
}

// A device that takes bytes up to a limit and then fails, as a full disk
// does; and a few bytes at a time, as a pipe may.
class limited_device : public QIODevice {
  public:
    limited_device(size_t limit, size_t most_a_call) : limit(limit), most_a_call(most_a_call) {}
    std::string taken;
    int failures = 0;

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override {
        if (taken.size() >= limit) {
            ++failures;
            return -1;
        }
        size_t n = std::min({size_t(size), most_a_call, limit - taken.size()});
        taken.append(data, n);
        return qint64(n);
    }

  private:
    size_t limit;
    size_t most_a_call;
};

TEST(QtWriter, FailingDeviceIsAnErrorAndNoWholeFile) {
    std::string whole = write_to_buffer(many, {}).bytes;
    ASSERT_FALSE(whole.empty());
    // A few bytes a call make the whole file all the same.
    limited_device slow(size_t(-1), 7);
    slow.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&slow, "img").write(many));
    EXPECT_TRUE(slow.taken == whole);

    for (size_t limit : {size_t(0), size_t(8), size_t(100), whole.size() - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        limited_device device(limit, size_t(-1));
        device.open(QIODevice::WriteOnly);
        EXPECT_FALSE(QImageWriter(&device, "img").write(many));
        EXPECT_EQ(device.failures, 1); // never asked again once it failed
        EXPECT_EQ(device.taken.size(), limit);
        EXPECT_EQ(converted_ppm(device.taken).rfind("img_convert failed", 0), 0u);
    }

    // A buffer that can only be read.
    QByteArray held;
    QBuffer read_only(&held);
    read_only.open(QIODevice::ReadOnly);
    QImageWriter writer(&read_only, "img");
    EXPECT_FALSE(writer.write(many));
    EXPECT_TRUE(held.isEmpty());
}

// A device that takes no byte and reports no error, as a full pipe or
// socket may: asked again and again, it would never fill. After a few
// hundred calls it takes everything, so that a writer that keeps asking
// ends, having written: the write must fail at the first call.
class taking_nothing_device : public QIODevice {
  public:
    int calls = 0;
    std::string taken;

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override {
        if (++calls <= 300) return 0;
        taken.append(data, size_t(size));
        return size;
    }
};

TEST(QtWriter, DeviceTakingNothingFailsTheWrite) {
    taking_nothing_device device;
    device.open(QIODevice::WriteOnly);
    EXPECT_FALSE(QImageWriter(&device, "img").write(many));
    EXPECT_EQ(device.calls, 1);
    EXPECT_TRUE(device.taken.empty());
}

// What the plugin tells the host's log, where Qt's own handlers tell why
// they failed.
std::vector<std::string> logged;

void keep_logged(QtMsgType, const QMessageLogContext &, const QString &text) {
    logged.push_back(text.toStdString());
}

// A file whose every byte is refused when it reaches the disk (/dev/full):
// an image small enough to wait whole in the file's buffer fails all the
// same, and so does a large one; the log says why in the system's words.
TEST(QtWriter, DeviceRefusingEveryByteFailsTheWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const QImage &image : {qimage_of(pictures::few_colors(5, 3, 7)), many}) {
        SCOPED_TRACE(std::to_string(image.width()) + " x " + std::to_string(image.height()));
        logged.clear();
        QtMessageHandler was = qInstallMessageHandler(keep_logged);
        QImageWriter writer(QStringLiteral("/dev/full"), "img");
        EXPECT_FALSE(writer.write(image));
        qInstallMessageHandler(was);
        EXPECT_EQ(logged, std::vector<std::string>{"img: write error: No space left on device"});
        EXPECT_FALSE(image.save(QStringLiteral("/dev/full"), "img"));
    }
}

// A disk with 24 KiB free (a tmpfs of its own, made for this test by
// tests/desktop/qt/on_small_disk.sh): an image whose file needs more is a
// failed write, not a file cut short behind a success, whether the bytes
// the disk refuses are the last the file's buffer holds (30 KB: the first
// 24 KiB go, the rest wait in the buffer) or are refused as they are
// written (80 KB); one that fits is written whole.
TEST(QtWriter, FullDiskFailsTheWrite) {
    const char *disk = getenv("QIMG_SMALL_DISK");
    if (!disk) GTEST_SKIP() << "runs on a small disk, through on_small_disk.sh";
    const struct {
        int width, height;
        bool fits;
    } rows[] = {{10, 10, true}, {200, 150, false}, {200, 400, false}};
    std::string path = std::string(disk) + "/gray.img";
    for (const auto &row : rows) {
        QImage image = gray_image(row.width, row.height);
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        {
            QImageWriter writer(QString::fromStdString(path));
            EXPECT_EQ(writer.write(image), row.fits);
        }
        std::string bytes = read_file(path);
        if (row.fits) {
            EXPECT_TRUE(bytes == write_to_buffer(image, {}).bytes);
        } else {
            EXPECT_EQ(converted_ppm(bytes).rfind("img_convert failed", 0), 0u);
        }
        fs::remove(path);
        EXPECT_EQ(image.save(QString::fromStdString(path)), row.fits);
        fs::remove(path);
    }
}

} // namespace
