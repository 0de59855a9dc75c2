// The Qt plugin as an application meets it, through QImageReader: its images
// against img_convert's, found by content under any name, and hostile files
// that must fail in the host without ending it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QPluginLoader>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/qt/sequential_device.hpp"
#include "support/img.hpp"
#include "support/refuse_alloc.hpp"
#include "support/run.hpp"

namespace {

namespace fs = std::filesystem;

using img::attributes;
using img::colormap;
using img::pixel_data;

const std::string pre = img::preamble();

// One image of img_convert's output.
struct ppm_image {
    int width = 0;
    int height = 0;
    std::string rgb;
};

// The whole images of img_convert's PPM output; a cut one at the end is left
// out, since the run failed there.
std::vector<ppm_image> whole_images(const std::string &out) {
    std::vector<ppm_image> images;
    size_t at = 0;
    while (at < out.size()) {
        ppm_image image;
        int consumed = 0;
        if (sscanf(out.c_str() + at, "P6 %d %d 255%n", &image.width, &image.height, &consumed) !=
                2 ||
            consumed == 0)
            break;
        at += static_cast<size_t>(consumed) + 1;
        size_t size = size_t(image.width) * size_t(image.height) * 3;
        if (out.size() - at < size) break;
        image.rgb = out.substr(at, size);
        at += size;
        images.push_back(image);
    }
    return images;
}

std::string rgb_of(const QImage &image) {
    std::string out;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const char *>(image.constScanLine(y));
        out.append(row, size_t(image.width()) * 3);
    }
    return out;
}

// Every image QImageReader gives, walked with jumpToNextImage.
std::vector<QImage> walk(QImageReader &reader) {
    std::vector<QImage> images;
    do {
        images.push_back(reader.read());
    } while (reader.jumpToNextImage());
    return images;
}

// The plugin agrees with img_convert on the file: the same images where the
// run succeeded; where it failed, the same whole images before the failure
// and then an error, in a host that is still running.
void expect_as_convert(QImageReader &reader, const std::string &bytes) {
    run_result run = run_convert({"{file}"}, bytes);
    std::vector<ppm_image> expected = whole_images(run.out);
    if (run.status == 0) {
        EXPECT_EQ(reader.imageCount(), int(expected.size()));
    }
    std::vector<QImage> got = walk(reader);
    size_t same = std::min(got.size(), expected.size());
    for (size_t i = 0; i < same; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        if (expected[i].width == 0 || expected[i].height == 0) {
            EXPECT_TRUE(got[i].isNull()); // no image of no pixels
            continue;
        }
        ASSERT_FALSE(got[i].isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(got[i].format(), QImage::Format_RGB888);
        EXPECT_EQ(got[i].width(), expected[i].width);
        EXPECT_EQ(got[i].height(), expected[i].height);
        EXPECT_TRUE(rgb_of(got[i]) == expected[i].rgb) << "pixels differ";
    }
    if (run.status == 0) {
        EXPECT_EQ(got.size(), expected.size());
    } else {
        // The image img_convert failed in is an error here, or the walk ends
        // before it.
        ASSERT_LE(got.size(), expected.size() + 1);
        if (got.size() == expected.size() + 1) {
            EXPECT_TRUE(got.back().isNull());
        }
    }
}

void expect_file_as_convert(const std::string &path) {
    SCOPED_TRACE(path);
    QImageReader reader(QString::fromStdString(path));
    expect_as_convert(reader, read_file(path));
}

// A file of the test's own in a fresh folder.
// A folder for each test process, gone when it ends: ctest runs the cases
// side by side, and two writing a file of the same name would each cut the
// other's short while it was being read.
const fs::path &scratch_dir() {
    static const struct folder {
        fs::path path =
            fs::temp_directory_path() / ("qimg_test_" + std::to_string(QT_VERSION_MAJOR) + "_" +
                                         std::to_string(QCoreApplication::applicationPid()));
        folder() { fs::create_directories(path); }
        ~folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } dir;
    return dir.path;
}

std::string scratch_file(const std::string &name, const std::string &bytes) {
    std::string path = (scratch_dir() / name).string();
    write_file(path, bytes);
    return path;
}

std::vector<std::string> files_of(const fs::path &folder, const std::string &extension = "") {
    std::vector<std::string> paths;
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name[0] != '.' &&
            (extension.empty() || entry.path().extension() == extension))
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

const fs::path source_dir = IMG_CONVERT_SOURCE_DIR;

struct named_file {
    const char *name;
    std::string bytes;
};

const std::string rgb3 = img::bytes({255, 0, 0, 0, 255, 0, 0, 0, 255});

const std::string several = pre + attributes(2, 1, 0) + pixel_data(img::bytes({1, 2})) +
                            attributes(3, 2, 0) + pixel_data(img::pattern(3, 2)) +
                            pixel_data(img::bytes({9, 8, 7, 6, 5, 4}));

// Small files that each show one way an image is made.
const std::vector<named_file> small_files = {
    {"gray", pre + attributes(3, 2, 0) + pixel_data(img::pattern(3, 2))},
    {"colormapped",
     pre + attributes(2, 2, 3) + colormap(rgb3) + pixel_data(img::bytes({0, 1, 2, 1}))},
    {"one_pixel", pre + attributes(1, 1, 0) + pixel_data(img::bytes({200}))},
    {"one_column", pre + attributes(1, 5, 0) + pixel_data(img::pattern(1, 5))},
    // Rows whose width is no multiple of four: QImage pads its rows.
    {"odd_width", pre + attributes(5, 3, 0) + pixel_data(img::pattern(5, 3))},
    {"several", several},
    {"gray_then_colormapped", pre + attributes(2, 1, 3) + pixel_data(img::bytes({5, 6})) +
                                  colormap(rgb3) + pixel_data(img::bytes({2, 0}))},
    {"mismatched_length", pre + attributes(2, 2, 0) + img::chunk("PD", img::pattern(2, 2), 5)},
    {"no_pixels_between", pre + attributes(2, 1, 0) + pixel_data(img::bytes({1, 2})) +
                              attributes(0, 0, 0) + pixel_data("") + attributes(1, 1, 0) +
                              pixel_data(img::bytes({3}))},
};

// Files no image comes whole from.
const std::vector<named_file> hostile_files = {
    {"empty", ""},
    {"preamble_only", pre},
    {"no_attributes", pre + pixel_data("ab")},
    {"cut_header", pre + "AT  12"},
    {"cut_rows", pre + attributes(4, 4, 0) + img::chunk("PD", img::pattern(4, 2), 16)},
    {"huge_announced", pre + attributes(9999, 9999, 0) + img::chunk("PD", "", 99980001)},
    {"bad_colormap", pre + attributes(1, 1, 4) + colormap("abc")},
    {"second_cut", pre + attributes(2, 1, 0) + pixel_data(img::bytes({1, 2})) + "PD 99"},
};

TEST(QtReader, ExamplesAsConvert) {
    std::vector<std::string> examples = files_of(source_dir / "examples", ".img");
    ASSERT_FALSE(examples.empty());
    for (const std::string &path : examples)
        expect_file_as_convert(path);
}

TEST(QtReader, SmallFilesAsConvert) {
    for (const named_file &file : small_files)
        expect_file_as_convert(scratch_file(std::string(file.name) + ".img", file.bytes));
}

TEST(QtReader, SeveralImagesCountedAndReachedInAnyOrder) {
    std::string path = scratch_file("several.img", several);
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.imageCount(), 3);
    EXPECT_EQ(reader.currentImageNumber(), 0);
    ASSERT_TRUE(reader.jumpToImage(2));
    EXPECT_EQ(reader.currentImageNumber(), 2);
    EXPECT_EQ(reader.read().size(), QSize(3, 2));
    ASSERT_TRUE(reader.jumpToImage(0));
    EXPECT_EQ(reader.read().size(), QSize(2, 1));
    EXPECT_EQ(reader.currentImageNumber(), 0);
    // Each read() gives the next image.
    EXPECT_EQ(reader.read().size(), QSize(3, 2));
    EXPECT_EQ(reader.currentImageNumber(), 1);
    EXPECT_EQ(reader.size(), QSize(3, 2));
    EXPECT_FALSE(reader.jumpToImage(3));
    EXPECT_FALSE(reader.jumpToImage(-1));
    EXPECT_EQ(reader.currentImageNumber(), 1);
    ASSERT_TRUE(reader.jumpToNextImage());
    EXPECT_EQ(reader.currentImageNumber(), 2);
    EXPECT_EQ(reader.read().size(), QSize(3, 2));
    EXPECT_FALSE(reader.canRead());
    EXPECT_TRUE(reader.read().isNull());
    EXPECT_EQ(reader.currentImageNumber(), 2);
}

// Every image, as an application reads an animation: read() while
// canRead(). At most a few more reads than the file has images, so that a
// loop that would not end fails instead.
std::vector<QImage> read_while_can(QImageReader &reader, size_t images) {
    std::vector<QImage> got;
    while (got.size() <= images + 2 && reader.canRead())
        got.push_back(reader.read());
    return got;
}

TEST(QtReader, ReadWhileCanReadGivesEachImageOnce) {
    const std::string two = pre + attributes(2, 1, 0) + pixel_data(img::bytes({1, 2})) +
                            attributes(1, 2, 0) + pixel_data(img::bytes({3, 4}));
    const struct {
        const char *name;
        std::string bytes;
        std::vector<QSize> sizes; // of each read, 0 x 0 for a failed one
    } rows[] = {
        {"two images", two, {{2, 1}, {1, 2}}},
        {"three", several, {{2, 1}, {3, 2}, {3, 2}}},
        {"one", pre + attributes(1, 1, 0) + pixel_data(img::bytes({5})), {{1, 1}}},
        // An image of no pixels fails the read, and the walk goes on.
        {"no pixels between",
         pre + attributes(2, 1, 0) + pixel_data(img::bytes({1, 2})) + attributes(0, 0, 0) +
             pixel_data("") + attributes(1, 1, 0) + pixel_data(img::bytes({3})),
         {{2, 1}, {0, 0}, {1, 1}}},
        // A cut one fails, and the walk stops there.
        {"second cut", two.substr(0, two.size() - 1), {{2, 1}, {0, 0}}},
        {"second cut in its header", two.substr(0, two.size() - 6), {{2, 1}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QImageReader file(QString::fromStdString(scratch_file("walked.img", row.bytes)));
        sequential_device pipe(row.bytes);
        pipe.open(QIODevice::ReadOnly);
        QImageReader piped(&pipe, "img");
        for (QImageReader *reader : {&file, &piped}) {
            SCOPED_TRACE(reader == &file ? "file" : "sequential device");
            std::vector<QImage> got = read_while_can(*reader, row.sizes.size());
            ASSERT_EQ(got.size(), row.sizes.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i].size(), row.sizes[i]) << "read " << i;
            EXPECT_FALSE(reader->canRead());
            EXPECT_TRUE(reader->read().isNull());
        }
    }
}

// A file that lacks the signature (letters where the attributes end, which
// img_convert reads as no colormap) is searched for its first image in its
// first KiB only; once that is found, the rest is read as it comes, by the
// count of its images too: the second image here lies past the search.
TEST(QtReader, FileWithoutTheSignatureReadWhole) {
    std::string bytes = pre + img::chunk("AT", "0100010000aa") +
                        pixel_data(img::pattern(100, 100)) + attributes(2, 1, 0) +
                        pixel_data(img::bytes({1, 2}));
    expect_file_as_convert(scratch_file("unsigned.img", bytes));
}

TEST(QtReader, SequentialDeviceWalksForwards) {
    sequential_device device(several);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    EXPECT_EQ(reader.format(), QByteArray("img"));
    std::vector<QImage> images = walk(reader);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[2].size(), QSize(3, 2));
    EXPECT_FALSE(reader.jumpToImage(0));

    // Its rows read, the image is still described by its headers: a
    // sequential device cannot be read again for them.
    sequential_device again(several);
    again.open(QIODevice::ReadOnly);
    QImageReader first(&again);
    EXPECT_EQ(first.read().size(), QSize(2, 1));
    EXPECT_EQ(first.size(), QSize(2, 1));
    EXPECT_EQ(first.imageFormat(), QImage::Format_RGB888);
}

TEST(QtReader, FoundByContentUnderAnyName) {
    for (const named_file &file : small_files) {
        std::string path = scratch_file(std::string(file.name) + ".dat", file.bytes);
        SCOPED_TRACE(path);
        QImageReader reader(QString::fromStdString(path));
        EXPECT_TRUE(reader.canRead());
        EXPECT_EQ(reader.format(), QByteArray("img"));
        expect_as_convert(reader, file.bytes);
    }
}

// The first length header zero-padded, right-aligned or left-aligned, as
// img_convert reads each: found by content under any name, and read as it.
TEST(QtReader, AnyAlignmentOfTheFirstHeader) {
    for (const img::aligned_file &file : img::first_header_alignments()) {
        SCOPED_TRACE(file.alignment);
        for (const char *suffix : {".img", ".dat", ""}) {
            std::string path = scratch_file(file.alignment + std::string(suffix), file.bytes);
            SCOPED_TRACE(path);
            QImageReader reader(QString::fromStdString(path));
            EXPECT_TRUE(reader.canRead());
            EXPECT_EQ(reader.format(), QByteArray("img"));
            expect_as_convert(reader, file.bytes);
        }
        sequential_device device(file.bytes);
        device.open(QIODevice::ReadOnly);
        QImageReader piped(&device);
        EXPECT_EQ(piped.format(), QByteArray("img"));
        EXPECT_EQ(piped.read().size(), QSize(4, 2));
    }
}

TEST(QtReader, OtherContentIsNotClaimed) {
    const std::vector<named_file> others = {
        {"disk.img", std::string(4096, '\0')},
        {"text.img", "just some words, and more of them"},
        {"at_then_letters.dat", pre + "ATnotdigit"},
        {"short.img", pre + "AT 12"},
    };
    for (const named_file &file : others) {
        SCOPED_TRACE(file.name);
        QImageReader reader(QString::fromStdString(scratch_file(file.name, file.bytes)));
        EXPECT_FALSE(reader.canRead());
        // Asked again, as hosts do, it knows there is none.
        EXPECT_FALSE(reader.canRead());
        EXPECT_TRUE(reader.read().isNull());
        // Through a pipe, though the caller takes it for img.
        sequential_device device(file.bytes);
        device.open(QIODevice::ReadOnly);
        QImageReader piped(&device, "img");
        EXPECT_FALSE(piped.canRead());
    }
}

TEST(QtReader, HostileFilesFailInTheHost) {
    for (const named_file &file : hostile_files)
        expect_file_as_convert(scratch_file(std::string(file.name) + ".img", file.bytes));
    std::vector<std::string> corpus = files_of(source_dir / "fuzz" / "seeds");
    std::vector<std::string> regressions =
        files_of(source_dir / "tests" / "faults" / "regressions" / "img_convert");
    corpus.insert(corpus.end(), regressions.begin(), regressions.end());
    for (const std::string &path : corpus)
        expect_file_as_convert(path);
}

TEST(QtReader, CutFilesFailInTheHost) {
    // Cut at every length in the chunk headers and the first rows, and then
    // at a stride through the rest.
    for (const std::string &path : files_of(source_dir / "examples", ".img")) {
        std::string bytes = read_file(path);
        for (size_t length = 0; length < bytes.size();
             length += length < 64 ? 1 : bytes.size() / 16 + 1) {
            SCOPED_TRACE(path + " cut at " + std::to_string(length));
            std::string cut = bytes.substr(0, length);
            QByteArray data = QByteArray::fromStdString(cut);
            QBuffer device(&data);
            device.open(QIODevice::ReadOnly);
            QImageReader reader(&device, "img");
            expect_as_convert(reader, cut);
        }
    }
}

// A file of zeros as large as a disk image, after some first bytes, that
// counts the bytes taken from it.
class counting_device : public QIODevice {
  public:
    counting_device(const std::string &first, qint64 size) : head(first), length(size) {}
    qint64 size() const override { return length; }
    bool seek(qint64 to) override {
        at = to;
        return QIODevice::seek(to);
    }
    qint64 taken = 0;

  protected:
    qint64 readData(char *out, qint64 size) override {
        qint64 n = std::max<qint64>(0, std::min(size, length - at));
        for (qint64 i = 0; i < n; ++i) {
            size_t from = size_t(at + i);
            out[i] = from < head.size() ? head[from] : '\0';
        }
        at += n;
        taken += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    std::string head;
    qint64 length;
    qint64 at = 0;
};

// A host that asks of a file that is not img whatever it asks (can it be
// read, its size, its images, the image) gets a refusal having read a few
// KiB, not the whole 4 GiB: what the plugin searches, or, through a
// buffered device as QFile is, the 16 KiB that Qt reads into its buffer at
// the first peek.
TEST(QtReader, WhatIsNotImgIsRefusedHavingReadLittle) {
    const qint64 four_gib = qint64{4} << 30;
    const named_file rows[] = {
        {"zeros", ""},
        {"a note", "MEETING AT 10:30:00 in room 5\n"},
        {"AT without a length", pre + "ATnotdigit"},
    };
    const struct {
        QIODevice::OpenMode mode;
        qint64 most;
    } devices[] = {
        {QIODevice::ReadOnly, 16 * 1024},
        {QIODevice::ReadOnly | QIODevice::Unbuffered, 10 * 1024},
    };
    for (const auto &kind : devices) {
        for (const named_file &row : rows) {
            SCOPED_TRACE(std::string(row.name) +
                         (kind.mode & QIODevice::Unbuffered ? ", unbuffered" : ""));
            counting_device device(row.bytes, four_gib);
            device.open(kind.mode);
            QImageReader reader(&device, "img");
            EXPECT_FALSE(reader.canRead());
            EXPECT_FALSE(reader.size().isValid());
            EXPECT_TRUE(reader.read().isNull());
            EXPECT_LE(reader.imageCount(), 0);
            EXPECT_LE(device.taken, kind.most);
        }
    }
}

// What a host weighs before it decodes: each image's size and format, from
// its headers, and the same as the image read then.
TEST(QtReader, SizeAndFormatBeforeTheRows) {
    for (const named_file &file : small_files) {
        SCOPED_TRACE(file.name);
        QImageReader reader(
            QString::fromStdString(scratch_file(std::string(file.name) + ".img", file.bytes)));
        QSize size = reader.size();
        EXPECT_EQ(reader.imageFormat(), QImage::Format_RGB888);
        QImage image = reader.read();
        if (!image.isNull()) {
            EXPECT_EQ(size, image.size());
        }
    }
    QImageReader reader(QString::fromStdString(scratch_file("several.img", several)));
    ASSERT_TRUE(reader.jumpToImage(2));
    EXPECT_EQ(reader.size(), QSize(3, 2));
    ASSERT_TRUE(reader.jumpToImage(0));
    EXPECT_EQ(reader.size(), QSize(2, 1));
    // Announced, and not there: the host learns the size without reading.
    QImageReader huge(QString::fromStdString(scratch_file(
        "huge.img", pre + attributes(9999, 9999, 0) + img::chunk("PD", "", 99980001))));
    EXPECT_EQ(huge.size(), QSize(9999, 9999));
}

// Qt 6's allocation limit holds for img as for Qt's own formats; Qt 5 has
// none of its own, and the plugin takes the same bound from the variable
// Qt 6 reads.
TEST(QtReader, AllocationLimitHolds) {
    std::string path = scratch_file("big.img", pre + attributes(2000, 2000, 0) +
                                                   pixel_data(img::pattern(2000, 2000)));
    EXPECT_EQ(QImageReader(QString::fromStdString(path)).read().size(), QSize(2000, 2000));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
#else
    qputenv("QT_IMAGEIO_MAXALLOC", "1");
#endif
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.size(), QSize(2000, 2000));
    EXPECT_TRUE(reader.read().isNull());
    // Through a pipe, which cannot go back for the image once the limit is
    // lifted (below): refused, it is left unread.
    sequential_device device(read_file(path));
    device.open(QIODevice::ReadOnly);
    QImageReader piped(&device, "img");
    EXPECT_TRUE(piped.read().isNull());
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // At the edge of the bound the plugin keeps for Qt 5, rows counted as
    // QImage pads them: 100 pixels take 300 bytes, and 3495 rows fit in a
    // MiB where 3496 do not. (Qt 6 weighs an image by its own rule.)
    const struct {
        int rows;
        bool fits;
    } edges[] = {{3495, true}, {3496, false}, {3500, false}};
    for (const auto &edge : edges) {
        SCOPED_TRACE(edge.rows);
        std::string near = scratch_file("edge.img", pre + attributes(100, edge.rows, 0) +
                                                        pixel_data(img::pattern(100, edge.rows)));
        EXPECT_EQ(QImageReader(QString::fromStdString(near)).read().isNull(), !edge.fits);
    }
#endif
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImageReader::setAllocationLimit(before);
#else
    qunsetenv("QT_IMAGEIO_MAXALLOC");
#endif
    EXPECT_EQ(piped.read().size(), QSize(2000, 2000)) << piped.errorString().toStdString();
}

// Memory refused, as a system out of it refuses it: no image, and the host
// goes on; with the memory back the same reader reads the image.
TEST(QtReader, MemoryRefusedIsAnError) {
    refusals calls = find_refusals();
    if (!calls.preloaded()) GTEST_SKIP() << "runs with refuse_alloc preloaded";
    const int side = 1000;
    const struct {
        const char *name;
        std::string bytes;
        size_t refused_from; // the one allocation of this size or more
    } rows[] = {
        {"pixels", pre + attributes(side, side, 0) + pixel_data(img::pattern(side, side)),
         size_t(side) * side * 3},
        // The reader's record, far larger than the image and the buffers.
        {"reader", pre + attributes(2, 1, 0) + pixel_data(img::bytes({1, 2})), size_t{64} * 1024},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QImageReader reader(QString::fromStdString(scratch_file("refused.img", row.bytes)));
        QImage image;
        {
            refusing refuse(calls, row.refused_from);
            image = reader.read();
            EXPECT_GT(refuse.count(), 0u);
        }
        EXPECT_TRUE(image.isNull());
        EXPECT_FALSE(reader.read().isNull()) << reader.errorString().toStdString();
    }
}

// A caller that makes a handler itself and gives it no device: every question
// has the answer of an empty file, and no read is tried.
TEST(QtReader, HandlerWithoutADeviceHoldsNoImage) {
    QPluginLoader loader(QStringLiteral(QIMG_PLUGIN_DIR "/imageformats/" QIMG_PLUGIN_FILE));
    auto *plugin = qobject_cast<QImageIOPlugin *>(loader.instance());
    ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();
    EXPECT_EQ(plugin->capabilities(nullptr, QByteArray()), QImageIOPlugin::Capabilities());
    std::unique_ptr<QImageIOHandler> handler(plugin->create(nullptr, "img"));
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(handler->canRead());
    EXPECT_EQ(handler->imageCount(), 0);
    EXPECT_FALSE(handler->jumpToImage(0));
    EXPECT_FALSE(handler->jumpToNextImage());
    EXPECT_FALSE(handler->option(QImageIOHandler::Size).isValid());
    QImage image;
    EXPECT_FALSE(handler->read(&image));
    EXPECT_TRUE(image.isNull());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Ours before any installed copy.
    QCoreApplication::addLibraryPath(QStringLiteral(QIMG_PLUGIN_DIR));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
