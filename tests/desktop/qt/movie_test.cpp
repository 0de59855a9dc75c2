// The plugin in QMovie, as an application shows a file of several images:
// every image in turn, then the end. QMovie draws through QPixmap, which
// needs a GUI application: this program has one, on Qt's "minimal"
// platform, which needs no display.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QMovie>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/qt/sequential_device.hpp"
#include "support/img.hpp"
#include "support/run.hpp"

namespace {

using img::attributes;
using img::pixel_data;

// The frames QMovie shows, one at a time as a host steps through them, to
// its end; a few more than the file has at most, so that a movie that
// would not end fails instead.
std::vector<QImage> frames_of(QMovie &movie, size_t images) {
    std::vector<QImage> frames;
    while (frames.size() <= images + 2 && movie.jumpToNextFrame())
        frames.push_back(movie.currentImage());
    return frames;
}

TEST(QtMovie, ShowsEveryImage) {
    const std::string bytes = img::preamble() + attributes(2, 1, 0) +
                              pixel_data(img::bytes({10, 20})) + attributes(1, 2, 0) +
                              pixel_data(img::bytes({30, 40})) + attributes(3, 1, 0) +
                              pixel_data(img::bytes({50, 60, 70}));
    const std::vector<QSize> sizes = {{2, 1}, {1, 2}, {3, 1}};
    namespace fs = std::filesystem;
    fs::path path = fs::temp_directory_path() /
                    ("qimg_movie_" + std::to_string(QCoreApplication::applicationPid()) + ".img");
    write_file(path.string(), bytes);
    sequential_device pipe(bytes);
    pipe.open(QIODevice::ReadOnly);
    QMovie from_file(QString::fromStdString(path.string()));
    QMovie from_pipe(&pipe, "img");
    for (QMovie *movie : {&from_file, &from_pipe}) {
        SCOPED_TRACE(movie == &from_file ? "file" : "sequential device");
        ASSERT_TRUE(movie->isValid());
        std::vector<QImage> frames = frames_of(*movie, sizes.size());
        ASSERT_EQ(frames.size(), sizes.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].size(), sizes[i]) << "frame " << i;
        EXPECT_EQ(frames[1].pixelColor(0, 1), QColor(40, 40, 40));
        EXPECT_EQ(movie->state(), QMovie::NotRunning);
    }
    EXPECT_EQ(from_file.frameCount(), 3);
    fs::remove(path);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "minimal");
    QGuiApplication app(argc, argv);
    // Ours before any installed copy.
    QCoreApplication::addLibraryPath(QStringLiteral(QIMG_PLUGIN_DIR));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
