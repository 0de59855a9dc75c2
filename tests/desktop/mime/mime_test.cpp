// The file type by content, as GIO tells it to file managers: an img file is
// the image type whatever its name, and a disk image named ".img" stays a
// disk image.
#include "desktop/gdk-pixbuf/loaded.hpp"
#include "format/img_signature.hpp"
#include "support/img.hpp"
#include "support/run.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::string disk_with_partition_table() {
    std::string disk(1 << 20, '\0');
    disk[446] = '\x80'; // a bootable partition
    disk[450] = '\x83'; // of Linux
    disk[510] = '\x55';
    disk[511] = '\xaa';
    return disk;
}

// A folder of the test's own, gone with it.
struct scratch {
    gchar *dir = g_dir_make_tmp("img-mime-XXXXXX", nullptr);
    scratch() = default;
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    ~scratch() {
        std::error_code ignored;
        if (dir) std::filesystem::remove_all(dir, ignored);
        g_free(dir);
    }
    // The type GIO gives bytes written under name.
    std::string type_of(const std::string &name, const std::string &bytes) const {
        std::string path = std::string(dir) + "/" + name;
        write_file(path, bytes);
        std::string type = content_type(path);
        g_remove(path.c_str());
        return type;
    }
};

const char *const img_type = "image/x-img-convert";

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
    ASSERT_NE(dir, nullptr);
    for (const typed &file : files) {
        std::string path = std::string(dir) + "/" + file.name;
        write_file(path, file.bytes);
        EXPECT_EQ(content_type(path), file.type) << file.name;
        g_remove(path.c_str());
    }
    g_rmdir(dir);
    g_free(dir);
}

// The first length header zero-padded, right-aligned or left-aligned, as
// img_convert reads each: the image type under any name, the disk image's
// ".img" too.
TEST(MimeType, AnyAlignmentOfTheFirstHeader) {
    scratch folder;
    ASSERT_NE(folder.dir, nullptr);
    for (const img::aligned_file &file : img::first_header_alignments()) {
        ASSERT_EQ(run_convert({}, file.bytes).status, 0) << file.alignment;
        for (const char *suffix : {".img", ".dat", ""}) {
            std::string name = file.alignment + std::string(suffix);
            EXPECT_EQ(folder.type_of(name, file.bytes), img_type) << name;
        }
    }
}

// Notes whose ninth and tenth characters happen to be "AT", saved without a
// name that says what they are.
TEST(MimeType, NotesWithAtAreText) {
    const char *notes[] = {
        "MEETING AT 10:30:00 in room 5\n",
        "Call me AT 555-1234 after six\n",
        "LOCATED AT 52.5200, 13.4050\n",
        "Leaving AT 0800 tomorrow, back on Friday\n",
        "DINNER  AT    7 at the usual place\n",
        "SEE YOU AT 12345678 and then some more text\n",
        // A number, then blanks, as a left-aligned length stands.
        "TOTAL   AT1234    dollars in all\n",
        "PRICE   AT12      EUR each, 3 left\n",
    };
    scratch folder;
    ASSERT_NE(folder.dir, nullptr);
    int n = 0;
    for (const char *note : notes)
        EXPECT_EQ(folder.type_of("notes" + std::to_string(n++), note), "text/plain") << note;
}

// The whole bytes of a gzip file.
std::string gunzip(const std::string &path) {
    GFile *file = g_file_new_for_path(path.c_str());
    GFileInputStream *raw = g_file_read(file, nullptr, nullptr);
    g_object_unref(file);
    if (!raw) return "";
    GZlibDecompressor *gzip = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    GInputStream *in = g_converter_input_stream_new(G_INPUT_STREAM(raw), G_CONVERTER(gzip));
    std::string out;
    char buffer[8192];
    gssize got;
    while ((got = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0)
        out.append(buffer, size_t(got));
    g_object_unref(in);
    g_object_unref(gzip);
    g_object_unref(raw);
    return out;
}

// Text files of the system's packages, as a user's folder might hold them:
// copyright files, READMEs and changelogs, the first few of each kind, saved
// without a name.
std::vector<std::string> system_texts() {
    namespace fs = std::filesystem;
    std::vector<fs::path> packages;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/usr/share/doc", error))
        packages.push_back(entry.path());
    std::sort(packages.begin(), packages.end());
    std::vector<std::string> copyrights, readmes, changelogs;
    // Copyright files are in every package, even where a system keeps no
    // other documentation: more of them make up for the rest.
    const size_t each = 20;
    for (const fs::path &package : packages) {
        if (copyrights.size() < 2 * each && fs::is_regular_file(package / "copyright", error))
            copyrights.push_back(read_file((package / "copyright").string()));
        if (readmes.size() < each && fs::is_regular_file(package / "README", error))
            readmes.push_back(read_file((package / "README").string()));
        if (changelogs.size() < each && fs::is_regular_file(package / "changelog.Debian.gz", error))
            changelogs.push_back(gunzip((package / "changelog.Debian.gz").string()));
    }
    std::vector<std::string> texts = copyrights;
    texts.insert(texts.end(), readmes.begin(), readmes.end());
    texts.insert(texts.end(), changelogs.begin(), changelogs.end());
    texts.erase(std::remove(texts.begin(), texts.end(), ""), texts.end());
    return texts;
}

TEST(MimeType, SystemTextsAreNotImages) {
    std::vector<std::string> texts = system_texts();
    ASSERT_GE(texts.size(), 36u) << "too few text files under /usr/share/doc";
    scratch folder;
    ASSERT_NE(folder.dir, nullptr);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string type = folder.type_of("text" + std::to_string(i), texts[i]);
        EXPECT_NE(type, img_type) << texts[i].substr(0, 80);
        EXPECT_TRUE(g_content_type_is_a(type.c_str(), "text/plain"))
            << type << ": " << texts[i].substr(0, 80);
    }
}

// Every file of a few of the system's folders of text (documentation,
// licences, C headers), thousands of them: none begins as img does.
TEST(MimeType, SystemFilesLackTheSignature) {
    namespace fs = std::filesystem;
    size_t seen = 0;
    std::vector<std::string> signed_files;
    for (const char *top : {"/usr/share/doc", "/usr/share/common-licenses", "/usr/include"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(top, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->is_regular_file(error) || it->path().extension() == ".img") continue;
            FILE *file = fopen(it->path().c_str(), "rb");
            if (!file) continue;
            unsigned char head[img_format::signature_size];
            size_t got = fread(head, 1, sizeof head, file);
            fclose(file);
            ++seen;
            if (img_format::has_signature(head, got)) signed_files.push_back(it->path().string());
        }
    }
    EXPECT_GE(seen, 1000u) << "too few files to judge by";
    EXPECT_EQ(signed_files, std::vector<std::string>{});
}

// The path of a system tool, or "" where it is not installed.
std::string system_tool(const char *name) {
    gchar *found = g_find_program_in_path(name);
    std::string path = found ? found : "";
    g_free(found);
    for (const char *dir : {"/usr/sbin/", "/sbin/"}) {
        std::string there = dir + std::string(name);
        if (path.empty() && g_file_test(there.c_str(), G_FILE_TEST_IS_EXECUTABLE)) path = there;
    }
    return path;
}

// Disk images as the system's own tools make them, named ".img": each is a
// disk image still.
TEST(MimeType, MadeDiskImagesStayDiskImages) {
    const struct {
        const char *tool;
        const char *option; // one, to make a file system in a file
    } makers[] = {{"mke2fs", "-qF"}, {"mkswap", "-f"}, {"mkfs.fat", "-F12"}};
    scratch folder;
    ASSERT_NE(folder.dir, nullptr);
    int made = 0;
    for (const auto &maker : makers) {
        std::string program = system_tool(maker.tool);
        if (program.empty()) continue;
        std::string disk = std::string(folder.dir) + "/" + maker.tool + ".img";
        write_file(disk, std::string(1 << 20, '\0'));
        gchar *argv[] = {program.data(), const_cast<gchar *>(maker.option), disk.data(), nullptr};
        gint status = -1;
        ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                 nullptr, nullptr, nullptr, &status, nullptr) &&
                    g_spawn_check_wait_status(status, nullptr))
            << maker.tool;
        ++made;
        std::string bytes = read_file(disk);
        EXPECT_FALSE(img_format::has_signature(
            reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()))
            << maker.tool;
        std::string type = content_type(disk);
        EXPECT_TRUE(g_content_type_is_a(type.c_str(), "application/x-raw-disk-image"))
            << maker.tool << ": " << type;
        g_remove(disk.c_str());
    }
    if (made == 0) GTEST_SKIP() << "none of mke2fs, mkswap and mkfs.fat is installed";
}

// What pnm_to_img writes, gray or through a colormap, small or as wide as a
// row may be, is the image type under any name.
TEST(MimeType, WhatPnmToImgWritesIsAnImage) {
    std::string wide(4096 * 2, '\x40');
    std::string colors;
    for (int i = 0; i < 300 * 200; ++i)
        colors += {char(i), char(i / 7), char(i / 300)};
    struct made {
        std::vector<std::string> args;
        std::string ppm;
    };
    const made images[] = {
        {{}, "P5\n1 1\n255\n\x80"},
        {{}, "P5\n4096 2\n255\n" + wide},
        {{}, "P6\n2 1\n255\n" + img::bytes({255, 0, 0, 0, 0, 255})},
        {{"--colors", "256"}, "P6\n300 200\n255\n" + colors},
    };
    scratch folder;
    ASSERT_NE(folder.dir, nullptr);
    for (const made &image : images) {
        run_result run = run_program("pnm_to_img", image.args, image.ppm);
        ASSERT_EQ(run.status, 0) << run.err;
        SCOPED_TRACE(image.ppm.substr(0, 14));
        for (const char *name : {"made.img", "made.dat", "made"})
            EXPECT_EQ(folder.type_of(name, run.out), img_type) << name;
    }
}

// The magic, read from the type's XML: string matches, each byte of each
// with its value and mask. Nested matches must all hold and siblings are
// alternatives, so each path from the outermost match to one that holds no
// other is one way a file is the type.
struct magic_byte {
    size_t offset;
    unsigned value;
    unsigned mask;
    auto operator<=>(const magic_byte &) const = default;
};

using magic_path = std::vector<magic_byte>;

struct magic_reading {
    std::vector<magic_path> open; // the bytes of each match begun, outermost first
    bool inner = false;           // whether the last match begun holds another
    std::vector<magic_path> paths;
    std::string error;
};

const char *attribute(const gchar **names, const gchar **values, const char *name) {
    for (; *names; ++names, ++values)
        if (strcmp(*names, name) == 0) return *values;
    return nullptr;
}

void on_start(GMarkupParseContext *, const gchar *element, const gchar **names,
              const gchar **values, gpointer user, GError **) {
    auto &m = *static_cast<magic_reading *>(user);
    if (strcmp(element, "match") != 0) return;
    m.inner = false;
    m.open.emplace_back();
    const char *type = attribute(names, values, "type");
    const char *offset = attribute(names, values, "offset");
    const char *value = attribute(names, values, "value");
    const char *mask = attribute(names, values, "mask");
    if (!type || strcmp(type, "string") != 0 || !offset || !value) {
        m.error = "a match that is not a string at an offset";
        return;
    }
    size_t length = strlen(value);
    if (mask && strlen(mask) != 2 + 2 * length) m.error = std::string("mask of ") + value;
    for (size_t i = 0; i < length; ++i) {
        unsigned byte_mask = 0xFF;
        if (mask && m.error.empty())
            byte_mask = unsigned(strtoul(std::string(mask + 2 + 2 * i, 2).c_str(), nullptr, 16));
        m.open.back().push_back({size_t(atoi(offset)) + i, unsigned(value[i]) & 0xFF, byte_mask});
    }
}

void on_end(GMarkupParseContext *, const gchar *element, gpointer user, GError **) {
    auto &m = *static_cast<magic_reading *>(user);
    if (strcmp(element, "match") != 0) return;
    if (!m.inner) {
        magic_path path;
        for (const magic_path &match : m.open)
            path.insert(path.end(), match.begin(), match.end());
        std::sort(path.begin(), path.end());
        m.paths.push_back(path);
    }
    m.open.pop_back();
    m.inner = true; // the match around this one holds another
}

TEST(MimeType, MagicIsTheSignature) {
    std::string xml =
        read_file(std::string(IMG_DESKTOP_SOURCE_DIR) + "/desktop/mime/img-convert.xml");
    magic_reading magic;
    GMarkupParser parser = {on_start, on_end, nullptr, nullptr, nullptr};
    GMarkupParseContext *context = g_markup_parse_context_new(&parser, {}, &magic, nullptr);
    ASSERT_TRUE(g_markup_parse_context_parse(context, xml.data(), gssize(xml.size()), nullptr));
    g_markup_parse_context_free(context);
    EXPECT_EQ(magic.error, "");
    std::vector<magic_path> forms;
    for (img_format::signature_form form : img_format::signature_forms) {
        magic_path bytes;
        for (const img_format::signature_rule &rule : form)
            for (size_t i = rule.offset; i < rule.offset + rule.length; ++i)
                bytes.push_back({i, rule.value, rule.mask});
        std::sort(bytes.begin(), bytes.end());
        forms.push_back(bytes);
    }
    std::sort(forms.begin(), forms.end());
    std::sort(magic.paths.begin(), magic.paths.end());
    EXPECT_EQ(magic.paths, forms) << "each path of matches must be one form of the signature";
}

TEST(MimeType, DescribedAsAnImage) {
    gchar *description = g_content_type_get_description("image/x-img-convert");
    EXPECT_STREQ(description, "img image");
    g_free(description);
    GIcon *icon = g_content_type_get_symbolic_icon("image/x-img-convert");
    gchar *names = g_icon_to_string(icon);
    EXPECT_NE(std::string(names).find("image-x-generic"), std::string::npos) << names;
    g_free(names);
    g_object_unref(icon);
}

} // namespace
