// The file type by content, as GIO tells it to file managers: an img file is
// the image type whatever its name, and a disk image named ".img" stays a
// disk image.
#include "support/img.hpp"
#include "support/run.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

namespace {

// Asks GIO for a file's content type, written to disk under a chosen name, and compares it with
// the type expected for its bytes. One test feeds sample files through this helper, the other
// looks up the description and icon of the img type itself. A failed query gives an empty string,
// which matches neither expected type. The string is copied before the info that owns it is
// released.
std::string content_type(const std::string &path) {
    GFile *file = g_file_new_for_path(path.c_str());
    GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    std::string type = info ? g_file_info_get_content_type(info) : "";
    if (info) g_object_unref(info);
    g_object_unref(file);
    return type;
}

std::string disk_with_partition_table() {
    std::string disk(1 << 20, '\0');
    disk[446] = '\x80'; // a bootable partition
    disk[450] = '\x83'; // of Linux
    // These two bytes close the 512-byte first sector and mark it as a boot record.
    disk[510] = '\x55';
    disk[511] = '\xaa';
    return disk;
}

struct typed {
    const char *name;
    std::string bytes;
    const char *type;
};

TEST(MimeType, ByContent) {
    const char *image = "image/x-img-convert";
    const char *disk = "application/x-raw-disk-image";
    std::string rings = read_file(std::string(IMG_DESKTOP_SOURCE_DIR) + "/examples/rings.img");
    std::string blank_headers =
        img::preamble() + img::chunk("AT", "   1   1   0") + img::pixel_data(img::bytes({1}));
    // The same layout padded with zeros: "00000012" counts the 12 characters of "000100010000",
    // and "00000001" the single pixel byte.
    std::string zero_padded =
        img::zero_preamble() + "AT00000012" + "000100010000" + "PD" + "00000001" + img::bytes({1});
    const typed files[] = {
        {"rings.img", rings, image},
        {"rings.dat", rings, image},
        {"rings", rings, image},
        {"blank.dat", blank_headers, image},
        {"zero_padded.bin", zero_padded, image},
        {"zeros.img", std::string(1 << 20, '\0'), disk},
        {"mbr.img", disk_with_partition_table(), disk},
        // "AT" at 8 alone is not enough: its length must follow.
        {"not_a_length.img", std::string("12345678ATlength!") + std::string(64, 'x'), disk},
    };
    gchar *dir = g_dir_make_tmp("img-mime-XXXXXX", nullptr);
    // Stops here on null, since the loop builds a std::string from dir.
    ASSERT_NE(dir, nullptr);
    for (const typed &file : files) {
        std::string path = std::string(dir) + "/" + file.name;
        write_file(path, file.bytes);
        // EXPECT, not ASSERT, so a mismatch still reaches the cleanup below.
        EXPECT_EQ(content_type(path), file.type) << file.name;
        // g_rmdir removes only an empty folder, so each file must go first.
        g_remove(path.c_str());
    }
    g_rmdir(dir);
    g_free(dir);
}

TEST(MimeType, DescribedAsAnImage) {
    gchar *description = g_content_type_get_description("image/x-img-convert");
    EXPECT_STREQ(description, "img image");
    g_free(description);
    GIcon *icon = g_content_type_get_symbolic_icon("image/x-img-convert");
    gchar *names = g_icon_to_string(icon);
    // The string can list several icon names, so the generic one is searched for within it.
    EXPECT_NE(std::string(names).find("image-x-generic"), std::string::npos) << names;
    g_free(names);
    g_object_unref(icon);
}

} // namespace
