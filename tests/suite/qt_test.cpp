// The Qt plugin over the whole conformance suite, through QImageReader, from
// the file and from a device that cannot go back: every image img_convert
// writes whole, and for a failed run, the whole images before the failure
// and then an error (or the end). An image of no pixels is a null image, as
// QImage has none of no pixels.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstring>

#include "desktop/qt/sequential_device.hpp"
#include "suite/expected.hpp"

namespace {

std::string rgb_of(const QImage &image) {
    std::string out;
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char *>(image.constScanLine(y)),
                   size_t(image.width()) * 3);
    return out;
}

void expect_images(const suite_case &c, QImageReader &reader) {
    std::vector<QImage> got;
    do {
        got.push_back(reader.read());
    } while (reader.jumpToNextImage());
    std::vector<suite_image> whole;
    for (const suite_image &image : c.images)
        if (image.whole) whole.push_back(image);
    if (c.status == 0) {
        ASSERT_EQ(got.size(), whole.size());
    } else {
        // The image the run failed in is an error here, or the walk ends
        // before it.
        ASSERT_LE(got.size(), whole.size() + 1);
        if (got.size() == whole.size() + 1) {
            EXPECT_TRUE(got.back().isNull());
            got.pop_back();
        }
    }
    for (size_t i = 0; i < std::min(got.size(), whole.size()); ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        if (whole[i].width <= 0 || whole[i].height <= 0) {
            EXPECT_TRUE(got[i].isNull());
            continue;
        }
        ASSERT_FALSE(got[i].isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(got[i].width(), whole[i].width);
        EXPECT_EQ(got[i].height(), whole[i].height);
        EXPECT_TRUE(rgb_of(got[i].convertToFormat(QImage::Format_RGB888)) == whole[i].rgb)
            << "pixels differ";
    }
}

class Suite : public testing::TestWithParam<suite_case> {};

// Opened as an application opens it: the format told by content and name.
// A bad file that is not img by content is refused, or read by another
// format's plugin.
TEST_P(Suite, QtFromFile) {
    const suite_case &c = GetParam();
    QImageReader reader(QString::fromStdString(c.path));
    if (c.folder == "bad" && !has_img_signature(c.img)) {
        if (!reader.read().isNull()) {
            EXPECT_NE(reader.format().toStdString(), "img");
        }
        return;
    }
    expect_images(c, reader);
}

TEST_P(Suite, QtFromSequentialDevice) {
    sequential_device device(GetParam().img);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "img");
    expect_images(GetParam(), reader);
}

INSTANTIATE_TEST_SUITE_P(suite, Suite, testing::ValuesIn(suite_cases()),
                         [](const auto &info) { return suite_test_name(info.param); });

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Ours before any installed copy.
    QCoreApplication::addLibraryPath(QStringLiteral(QIMG_PLUGIN_DIR));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
