// The file type by content over the conformance suite, as GIO tells it to
// file managers: every good file, and every cut file long enough to hold the
// signature, is the img type under a name that says nothing; a bad file
// without the signature never is.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/gdk-pixbuf/loaded.hpp"
#include "suite/expected.hpp"

namespace {

std::string content_type_of(const std::string &bytes) {
    gchar *dir = g_dir_make_tmp("img-suite-mime-XXXXXX", nullptr);
    std::string path = std::string(dir) + "/file";
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    std::string type = content_type(path);
    g_remove(path.c_str());
    g_rmdir(dir);
    g_free(dir);
    return type;
}

const char *const img_type = "image/x-img-convert";

class SuiteFileType : public testing::TestWithParam<suite_case> {};

TEST_P(SuiteFileType, ByContent) {
    const suite_case &c = GetParam();
    bool img = c.folder == "good" || (c.folder == "cut" && c.img.size() >= 30);
    if (img) {
        EXPECT_EQ(content_type_of(c.img), img_type);
    } else if (!has_img_signature(c.img)) {
        EXPECT_NE(content_type_of(c.img), img_type);
    } else {
        GTEST_SKIP() << "an img file that breaks later: its type is not judged";
    }
}

INSTANTIATE_TEST_SUITE_P(suite, SuiteFileType, testing::ValuesIn(suite_cases()),
                         [](const auto &info) { return suite_test_name(info.param); });

} // namespace
