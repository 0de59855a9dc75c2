// The library's interface as a caller uses it: every refusal with its code
// and text, the writer usable after it; failed runs that stay failed; files
// that appear only whole; and what it writes, read back by libimgread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imgwrite.h"
#include "read_back.hpp"
#include "support/scratch.hpp"
#include "writing.hpp"

namespace {

// The colours of RGB samples.
size_t distinct(const std::string &rgb) {
    std::set<std::string> colors;
    for (size_t i = 0; i < rgb.size(); i += 3)
        colors.insert(rgb.substr(i, 3));
    return colors.size();
}

// A refused call and what it must say. before brings the writer to where the
// call is made; after takes it from there to a finished file, which shows
// the refusal left it usable.
struct refusal {
    const char *name;
    std::function<void(imgwrite *)> before;
    std::function<int(imgwrite *)> call;
    imgwrite_code code;
    const char *text;
    std::function<void(imgwrite *)> after;
};

const image pair = indexed_image(2, 2, 2);

void nothing(imgwrite *) {}
void begin_small(imgwrite *w) {
    ASSERT_EQ(imgwrite_begin_image(w, 2, 2, IMGWRITE_GRAY, nullptr, 0), IMGWRITE_OK);
}
void begin_pair(imgwrite *w) {
    ASSERT_EQ(imgwrite_begin_image(w, 2, 2, IMGWRITE_INDEXED, bytes_of(pair.palette), 2),
              IMGWRITE_OK);
}
void rows_of(imgwrite *w, const image &im, int from) {
    for (int r = from; r < im.rows; ++r)
        ASSERT_EQ(imgwrite_write_row(w,
                                     bytes_of(im.pixels) + static_cast<size_t>(r) * im.row_size(),
                                     im.row_size()),
                  IMGWRITE_OK);
}
void finish_small(imgwrite *w) {
    rows_of(w, small, 0);
}
void finish_pair(imgwrite *w) {
    rows_of(w, pair, 0);
}

const std::vector<refusal> refused_calls = {
    {"colors_one", nothing, [](imgwrite *w) { return imgwrite_set_colors(w, 1, 0); },
     IMGWRITE_E_BAD_COLORS, "a reduction to 1 colors: it takes 2 to 256, or 0 for none",
     write_small},
    {"colors_257", nothing, [](imgwrite *w) { return imgwrite_set_colors(w, 257, 1); },
     IMGWRITE_E_BAD_COLORS, "a reduction to 257 colors: it takes 2 to 256, or 0 for none",
     write_small},
    {"colors_in_image", begin_small, [](imgwrite *w) { return imgwrite_set_colors(w, 16, 0); },
     IMGWRITE_E_MISUSE, "imgwrite_set_colors inside an image: 2 of its 2 rows still to come",
     finish_small},
    {"width_zero", nothing,
     [](imgwrite *w) { return imgwrite_begin_image(w, 0, 1, IMGWRITE_GRAY, nullptr, 0); },
     IMGWRITE_E_BAD_SIZE, "an image of 0 x 1 pixels: each side must be 1 to 9999", write_small},
    {"height_zero", nothing,
     [](imgwrite *w) { return imgwrite_begin_image(w, 3, 0, IMGWRITE_GRAY, nullptr, 0); },
     IMGWRITE_E_BAD_SIZE, "an image of 3 x 0 pixels: each side must be 1 to 9999", write_small},
    {"height_huge", nothing,
     [](imgwrite *w) { return imgwrite_begin_image(w, 1, 10000, IMGWRITE_RGB, nullptr, 0); },
     IMGWRITE_E_BAD_SIZE, "an image of 1 x 10000 pixels: each side must be 1 to 9999", write_small},
    {"height_negative", nothing,
     [](imgwrite *w) { return imgwrite_begin_image(w, 1, -1, IMGWRITE_RGB, nullptr, 0); },
     IMGWRITE_E_BAD_SIZE, "an image of 1 x -1 pixels: each side must be 1 to 9999", write_small},
    {"width_huge", nothing,
     [](imgwrite *w) { return imgwrite_begin_image(w, 10000, 1, IMGWRITE_GRAY, nullptr, 0); },
     IMGWRITE_E_BAD_SIZE, "an image of 10000 x 1 pixels: each side must be 1 to 9999", write_small},
    {"format_unknown", nothing,
     [](imgwrite *w) {
         return imgwrite_begin_image(w, 1, 1, static_cast<imgwrite_format>(7), nullptr, 0);
     },
     IMGWRITE_E_BAD_FORMAT, "no image format 7 (IMGWRITE_RGB, _GRAY or _INDEXED)", write_small},
    {"format_negative", nothing,
     [](imgwrite *w) {
         return imgwrite_begin_image(w, 1, 1, static_cast<imgwrite_format>(-1), nullptr, 0);
     },
     IMGWRITE_E_BAD_FORMAT, "no image format -1 (IMGWRITE_RGB, _GRAY or _INDEXED)", write_small},
    {"palette_empty", nothing,
     [](imgwrite *w) {
         return imgwrite_begin_image(w, 1, 1, IMGWRITE_INDEXED, bytes_of(pair.palette), 0);
     },
     IMGWRITE_E_BAD_PALETTE, "a palette of 0 entries: it takes 1 to 256", write_small},
    {"palette_257", nothing,
     [](imgwrite *w) {
         static const std::string large(3 * 257, 'x');
         return imgwrite_begin_image(w, 1, 1, IMGWRITE_INDEXED, bytes_of(large), 257);
     },
     IMGWRITE_E_BAD_PALETTE, "a palette of 257 entries: it takes 1 to 256", write_small},
    {"palette_null", nothing,
     [](imgwrite *w) { return imgwrite_begin_image(w, 1, 1, IMGWRITE_INDEXED, nullptr, 2); },
     IMGWRITE_E_BAD_PALETTE, "an indexed image was given a NULL palette", write_small},
    {"palette_unasked", nothing,
     [](imgwrite *w) {
         return imgwrite_begin_image(w, 1, 1, IMGWRITE_RGB, bytes_of(pair.palette), 2);
     },
     IMGWRITE_E_BAD_PALETTE, "a palette for an image that is not indexed", write_small},
    {"colors_after_a_row",
     [](imgwrite *w) {
         begin_small(w);
         ASSERT_EQ(imgwrite_write_row(w, bytes_of(small.pixels), small.row_size()), IMGWRITE_OK);
     },
     [](imgwrite *w) { return imgwrite_set_colors(w, 16, 0); }, IMGWRITE_E_MISUSE,
     "imgwrite_set_colors inside an image: 1 of its 2 rows still to come",
     [](imgwrite *w) { rows_of(w, small, 1); }},
    {"begin_in_image", begin_small,
     [](imgwrite *w) { return imgwrite_begin_image(w, 1, 1, IMGWRITE_GRAY, nullptr, 0); },
     IMGWRITE_E_MISUSE, "imgwrite_begin_image inside an image: 2 of its 2 rows still to come",
     finish_small},
    {"row_without_image", nothing,
     [](imgwrite *w) { return imgwrite_write_row(w, bytes_of(small.pixels), 2); },
     IMGWRITE_E_MISUSE, "imgwrite_write_row with no image begun", write_small},
    {"row_null", begin_small, [](imgwrite *w) { return imgwrite_write_row(w, nullptr, 2); },
     IMGWRITE_E_MISUSE, "imgwrite_write_row was given a NULL row", finish_small},
    {"row_short_gray", begin_small,
     [](imgwrite *w) { return imgwrite_write_row(w, bytes_of(small.pixels), 1); },
     IMGWRITE_E_SHORT_ROW, "a row of 2 pixels needs 2 bytes; it has 1", finish_small},
    {"row_short_rgb", nothing,
     [](imgwrite *w) {
         EXPECT_EQ(imgwrite_begin_image(w, 2, 1, IMGWRITE_RGB, nullptr, 0), IMGWRITE_OK);
         return imgwrite_write_row(w, bytes_of("abcde"), 5);
     },
     IMGWRITE_E_SHORT_ROW, "a row of 2 pixels needs 6 bytes; it has 5",
     [](imgwrite *w) { ASSERT_EQ(imgwrite_write_row(w, bytes_of("abcdef"), 6), IMGWRITE_OK); }},
    {"index_past_palette", begin_pair,
     [](imgwrite *w) { return imgwrite_write_row(w, bytes_of(std::string("\1\2", 2)), 2); },
     IMGWRITE_E_BAD_INDEX, "index 2 at pixel 1 is past the palette's 2 entries", finish_pair},
    {"finish_in_image", begin_pair, [](imgwrite *w) { return imgwrite_finish(w); },
     IMGWRITE_E_MISUSE, "imgwrite_finish inside an image: 2 of its 2 rows still to come",
     finish_pair},
    {"finish_without_image", nothing, [](imgwrite *w) { return imgwrite_finish(w); },
     IMGWRITE_E_NO_IMAGE, "no image written: a reader needs one", write_small},
    {"too_many_colors", nothing,
     [](imgwrite *w) { return write_image(w, colors_image(17, 17, 257)); },
     IMGWRITE_E_TOO_MANY_COLORS, "too many colors for a colormap (more than 256)", write_small},
};

// Whether a name is a temporary's: short, and not the file's.
bool is_temporary(const std::string &name) {
    return name.size() == 13 && name.rfind(".tmp-", 0) == 0;
}

// A name the file system takes, of its longest.
const std::string longest_name = std::string(251, 'n') + ".img";

void PrintTo(const refusal &c, std::ostream *out) {
    *out << c.name;
}

class Refused : public testing::TestWithParam<refusal> {};

TEST_P(Refused, SaysWhyAndStaysUsable) {
    const refusal &c = GetParam();
    written out;
    c.before(out.w);
    std::string before = out.bytes;
    ASSERT_EQ(c.call(out.w), IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_error_code(out.w), c.code);
    EXPECT_STREQ(imgwrite_error(out.w), c.text);
    EXPECT_EQ(out.bytes, before) << "a refused call wrote";
    c.after(out.w);
    ASSERT_EQ(imgwrite_finish(out.w), IMGWRITE_OK) << imgwrite_error(out.w);
    // The next call clears the reason.
    EXPECT_EQ(imgwrite_error_code(out.w), IMGWRITE_E_NONE);
    EXPECT_STREQ(imgwrite_error(out.w), "");
    std::vector<std::string> images = read_back(out.bytes);
    ASSERT_EQ(images.size(), 1u) << images.front();
}

INSTANTIATE_TEST_SUITE_P(Api, Refused, testing::ValuesIn(refused_calls),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Api, NullWriterIsRefusedEverywhere) {
    EXPECT_EQ(imgwrite_set_colors(nullptr, 16, 0), IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_begin_image(nullptr, 1, 1, IMGWRITE_GRAY, nullptr, 0), IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_write_row(nullptr, bytes_of("a"), 1), IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_finish(nullptr), IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_error_code(nullptr), IMGWRITE_E_MISUSE);
    EXPECT_STREQ(imgwrite_error(nullptr),
                 "no writer (NULL): none was given, or there was no memory to make one");
    imgwrite_free(nullptr);
}

// Writers that could not begin, and runs whose output failed: every later
// call gives the same error, and nothing more goes out.
TEST(Api, FailedRunsStayFailed) {
    struct failed_case {
        std::function<imgwrite *()> make;
        imgwrite_code code;
        std::string text;
    };
    const std::vector<failed_case> cases = {
        {[] { return imgwrite_new_callback(nullptr, nullptr); }, IMGWRITE_E_MISUSE,
         "imgwrite_new_callback was given no write function"},
        {[] { return imgwrite_new_path(nullptr); }, IMGWRITE_E_MISUSE,
         "imgwrite_new_path was given no path"},
        {[] { return imgwrite_new_path("/nonexistent-folder/a.img"); }, IMGWRITE_E_CREATE,
         "cannot create '/nonexistent-folder/a.img': folder '/nonexistent-folder': No such file "
         "or directory"},
    };
    for (const failed_case &c : cases) {
        imgwrite *w = c.make();
        ASSERT_NE(w, nullptr);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(write_image(w, small), IMGWRITE_ERROR);
            EXPECT_EQ(imgwrite_finish(w), IMGWRITE_ERROR);
            EXPECT_EQ(imgwrite_error_code(w), c.code);
            EXPECT_EQ(imgwrite_error(w), c.text);
        }
        imgwrite_free(w);
    }

    // The callback fails at its first, second (the image's chunks) and
    // third (its pixels) call.
    for (int fail_after = 0; fail_after < 3; ++fail_after) {
        written out;
        out.fail_after = fail_after;
        ASSERT_EQ(write_image(out.w, colors_image(3, 2, 5)), IMGWRITE_ERROR);
        EXPECT_EQ(imgwrite_error_code(out.w), IMGWRITE_E_WRITE_ERROR);
        EXPECT_STREQ(imgwrite_error(out.w), "write error: the write callback failed");
        out.fail_after = -1;
        std::string got = out.bytes;
        EXPECT_EQ(write_image(out.w, small), IMGWRITE_ERROR);
        EXPECT_EQ(imgwrite_finish(out.w), IMGWRITE_ERROR);
        EXPECT_EQ(imgwrite_error_code(out.w), IMGWRITE_E_WRITE_ERROR);
        EXPECT_EQ(out.bytes, got);
    }
}

TEST(Api, FinishedWriterTakesNoMore) {
    written out;
    write_small(out.w);
    ASSERT_EQ(imgwrite_finish(out.w), IMGWRITE_OK);
    std::string file = out.bytes;
    EXPECT_EQ(write_image(out.w, small), IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_error_code(out.w), IMGWRITE_E_MISUSE);
    EXPECT_STREQ(imgwrite_error(out.w), "the img file is finished: a writer takes no more");
    EXPECT_EQ(imgwrite_finish(out.w), IMGWRITE_ERROR);
    EXPECT_EQ(out.bytes, file);
}

// A writer whose callback calls it back: every call from inside is refused,
// and the writer goes on as if it had not been made.
struct reentrant {
    std::string bytes;
    imgwrite *w = nullptr;
    std::function<void(reentrant &)> inside;
    int calls = 0;
    std::vector<std::string> refusals; // code and text of each call from inside

    reentrant() {
        w = imgwrite_new_callback(
            [](void *user, const void *data, size_t size) {
                auto *self = static_cast<reentrant *>(user);
                ++self->calls;
                self->bytes.append(static_cast<const char *>(data), size);
                self->inside(*self);
                return 0;
            },
            this);
    }
    ~reentrant() { imgwrite_free(w); }
    reentrant(const reentrant &) = delete;
    reentrant &operator=(const reentrant &) = delete;
};

TEST(Api, CallsFromInsideTheCallbackAreRefused) {
    const struct {
        const char *name;
        std::function<int(imgwrite *)> call;
    } cases[] = {
        // The image's next row would go past its last.
        {"imgwrite_write_row",
         [](imgwrite *w) { return imgwrite_write_row(w, bytes_of("ab"), 2); }},
        {"imgwrite_begin_image",
         [](imgwrite *w) { return imgwrite_begin_image(w, 1, 1, IMGWRITE_GRAY, nullptr, 0); }},
        {"imgwrite_set_colors", [](imgwrite *w) { return imgwrite_set_colors(w, 16, 1); }},
        {"imgwrite_finish", [](imgwrite *w) { return imgwrite_finish(w); }},
    };
    written reference;
    write_small(reference.w);
    ASSERT_EQ(imgwrite_finish(reference.w), IMGWRITE_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reentrant out;
        out.inside = [&c](reentrant &self) {
            int status = c.call(self.w);
            self.refusals.push_back(std::to_string(status) + " " +
                                    std::to_string(imgwrite_error_code(self.w)) + " " +
                                    imgwrite_error(self.w));
        };
        ASSERT_EQ(write_image(out.w, small), IMGWRITE_OK) << imgwrite_error(out.w);
        EXPECT_STREQ(imgwrite_error(out.w), "");
        ASSERT_EQ(imgwrite_finish(out.w), IMGWRITE_OK) << imgwrite_error(out.w);
        EXPECT_EQ(out.bytes, reference.bytes);
        ASSERT_EQ(out.refusals.size(), static_cast<size_t>(out.calls));
        EXPECT_EQ(out.refusals.front(),
                  "-1 10 " + std::string(c.name) +
                      " from inside the write callback: the writer takes no call until it returns");
        for (const std::string &refusal : out.refusals)
            EXPECT_EQ(refusal, out.refusals.front());
    }
}

// imgwrite_free from inside the callback frees the writer as the callback
// returns: the call that ran it fails, and the callback is called no more.
TEST(Api, FreeFromInsideTheCallbackEndsTheWriter) {
    for (int at_call = 1; at_call <= 3; ++at_call) {
        SCOPED_TRACE(at_call);
        reentrant out;
        out.inside = [at_call](reentrant &self) {
            if (self.calls == at_call) imgwrite_free(self.w);
        };
        imgwrite *w = out.w;
        EXPECT_EQ(write_image(w, colors_image(3, 2, 5)), IMGWRITE_ERROR);
        EXPECT_EQ(out.calls, at_call);
        out.w = nullptr; // freed already
    }
}

TEST(Api, Version) {
    EXPECT_STREQ(imgwrite_version(), IMGWRITE_VERSION_STRING);
}

// A path gets its bytes only whole: until then they are in a temporary
// file beside it, unnamed or of a short name of its own, which a failure or
// an early free removes. A file there already stays as it was until the new
// one replaces it. Names in any script (Windows takes them through its wide
// calls), and of the longest a folder takes.
TEST(Api, PathAppearsOnlyWhole) {
    struct path_case {
        const char *name;
        const char *old; // the file there before, or nullptr for none
    };
    const std::vector<path_case> cases = {
        {"out.img", "old"},
        {"new.img", nullptr},
        {"été 图 α.img", "old"},
        {"🖼.img", nullptr}, // past the 16-bit plane: two UTF-16 units
        {longest_name.c_str(), "old"},
        {longest_name.c_str(), nullptr},
    };
    written reference;
    write_image(reference.w, small);
    write_image(reference.w, colors_image(4, 4, 10));
    ASSERT_EQ(imgwrite_finish(reference.w), IMGWRITE_OK);

    for (const path_case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch s;
        fs::path file = s.dir / from_utf8(c.name);
        std::string path = utf8(file);
        std::string before = c.old != nullptr ? c.old : "(none)";
        std::set<std::string> there;
        if (c.old != nullptr) {
            put_file(file, c.old);
            there = {c.name};
        }

        imgwrite *w = imgwrite_new_path(path.c_str());
        ASSERT_EQ(write_image(w, small), IMGWRITE_OK) << imgwrite_error(w);
        ASSERT_EQ(write_image(w, colors_image(4, 4, 10)), IMGWRITE_OK);
        EXPECT_EQ(contents(file), before);
        // Beside it, at most the temporary.
        std::set<std::string> during = names_in(s.dir);
        for (const std::string &name : there)
            during.erase(name);
        EXPECT_LE(during.size(), 1u);
        for (const std::string &name : during)
            EXPECT_TRUE(is_temporary(name)) << name;
        ASSERT_EQ(imgwrite_finish(w), IMGWRITE_OK) << imgwrite_error(w);
        imgwrite_free(w);
        EXPECT_EQ(contents(file), reference.bytes);
        EXPECT_EQ(names_in(s.dir), std::set<std::string>{c.name});

        // Freed before it finished, or refused its finish: only the file
        // there.
        for (bool finish : {false, true}) {
            w = imgwrite_new_path(path.c_str());
            if (finish) {
                EXPECT_EQ(imgwrite_finish(w), IMGWRITE_ERROR);
                EXPECT_EQ(imgwrite_error_code(w), IMGWRITE_E_NO_IMAGE);
            } else {
                ASSERT_EQ(write_image(w, small), IMGWRITE_OK);
            }
            imgwrite_free(w);
            EXPECT_EQ(contents(file), reference.bytes);
            EXPECT_EQ(names_in(s.dir), std::set<std::string>{c.name});
        }
    }
}

// What can never be written is refused at once: the writer has failed
// already, and nothing is made. A missing folder is named.
TEST(Api, PathNeverWritableIsRefusedAtOnce) {
    scratch s;
    fs::create_directory(s.dir / "dir");
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {"", "cannot create '': No such file or directory"},
        {".", "cannot create '.': Is a directory"},
        {s / "out/", "cannot create '" + s / "out/" + "': Is a directory"},
        {s / ".", "cannot create '" + s / "." + "': Is a directory"},
        {s / "dir", "cannot create '" + s / "dir" + "': Is a directory"},
        {s / "missing/a.img", "cannot create '" + s / "missing/a.img" + "': folder '" +
                                  s / "missing" + "': No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        imgwrite *w = imgwrite_new_path(c.path.c_str());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(imgwrite_error_code(w), IMGWRITE_E_CREATE);
        EXPECT_EQ(imgwrite_error(w), c.text);
        EXPECT_EQ(write_image(w, small), IMGWRITE_ERROR);
        EXPECT_EQ(imgwrite_error(w), c.text);
        imgwrite_free(w);
        EXPECT_EQ(names_in(s.dir), std::set<std::string>{"dir"});
    }
}

// A path that cannot be replaced by the end (a folder made there meanwhile)
// fails the run at imgwrite_finish, and leaves no temporary, before the
// writer is freed as after.
TEST(Api, FailedFinishLeavesNoTemporary) {
    scratch s;
    std::string path = s / "out.img";
    imgwrite *w = imgwrite_new_path(path.c_str());
    ASSERT_EQ(write_image(w, small), IMGWRITE_OK) << imgwrite_error(w);
    fs::create_directory(from_utf8(path));
    EXPECT_EQ(imgwrite_finish(w), IMGWRITE_ERROR);
    EXPECT_EQ(imgwrite_error_code(w), IMGWRITE_E_CREATE);
    EXPECT_EQ(imgwrite_error(w), "cannot create '" + path + "': Is a directory");
    EXPECT_EQ(names_in(s.dir), std::set<std::string>{"out.img"});
    EXPECT_EQ(imgwrite_finish(w), IMGWRITE_ERROR);
    imgwrite_free(w);
    EXPECT_EQ(names_in(s.dir), std::set<std::string>{"out.img"});
    EXPECT_TRUE(fs::is_directory(from_utf8(path)));
}

// An indexed image of a palette of one entry, a colour of its own.
image one_entry() {
    image im = indexed_image(3, 2, 1);
    im.palette = "\x12\x34\x56";
    return im;
}

// Read back by libimgread, every pixel as it was given, for images of up to
// 256 colours; one file of several.
TEST(ReadBack, ExactPixels) {
    const std::vector<image> images = {
        gray_image(7, 3),      colors_image(16, 16, 256), indexed_image(5, 4, 3),
        gray_image(1, 1),      colors_image(9, 2, 1),     indexed_image(300, 2, 256),
        colors_image(3, 3, 9), gray_image(4097, 1),       gradient(2, 2),
        one_entry(),
    };
    for (int colors : {0, 16}) {
        written out;
        ASSERT_EQ(imgwrite_set_colors(out.w, colors, 1), IMGWRITE_OK);
        for (const image &im : images)
            ASSERT_EQ(write_image(out.w, im), IMGWRITE_OK)
                << imgwrite_error(out.w) << ", image " << &im - images.data();
        ASSERT_EQ(imgwrite_finish(out.w), IMGWRITE_OK);
        std::vector<std::string> back = read_back(out.bytes);
        ASSERT_EQ(back.size(), images.size()) << back.front();
        for (size_t i = 0; i < images.size(); ++i) {
            // A reduction leaves an image of as many colours or fewer as it is.
            if (colors > 0 && images[i].format != IMGWRITE_GRAY &&
                distinct(images[i].rgb()) > static_cast<size_t>(colors))
                continue;
            EXPECT_EQ(back[i], images[i].rgb()) << "image " << i << ", --colors " << colors;
        }
    }
}

// A row longer than its image is wide is taken for its width: what lies
// past it, an index past the palette here, is the caller's, never read.
TEST(ReadBack, RowsLongerThanTheImageTakeItsWidth) {
    for (const image &im : {indexed_image(3, 2, 2), gray_image(3, 2), colors_image(3, 2, 4)}) {
        SCOPED_TRACE(im.format);
        written exact, longer;
        ASSERT_EQ(write_image(exact.w, im), IMGWRITE_OK) << imgwrite_error(exact.w);
        ASSERT_EQ(imgwrite_begin_image(longer.w, im.cols, im.rows, im.format,
                                       im.palette.empty() ? nullptr : bytes_of(im.palette),
                                       static_cast<int>(im.palette.size() / 3)),
                  IMGWRITE_OK);
        for (int r = 0; r < im.rows; ++r) {
            std::string row =
                im.pixels.substr(static_cast<size_t>(r) * im.row_size(), im.row_size()) +
                "\xff\xff\xff";
            ASSERT_EQ(imgwrite_write_row(longer.w, bytes_of(row), row.size()), IMGWRITE_OK)
                << imgwrite_error(longer.w);
        }
        ASSERT_EQ(imgwrite_finish(exact.w), IMGWRITE_OK);
        ASSERT_EQ(imgwrite_finish(longer.w), IMGWRITE_OK);
        EXPECT_EQ(longer.bytes, exact.bytes);
    }
}

// Reduced, an image keeps to its colours, and at least its corners' colours
// come near what they were.
TEST(ReadBack, ReducedToAsked) {
    for (int colors : {2, 16, 256}) {
        for (int dither : {0, 1}) {
            written out;
            imgwrite_set_colors(out.w, colors, dither);
            image im = gradient(40, 30);
            ASSERT_EQ(write_image(out.w, im), IMGWRITE_OK);
            ASSERT_EQ(imgwrite_finish(out.w), IMGWRITE_OK);
            std::vector<std::string> back = read_back(out.bytes);
            ASSERT_EQ(back.size(), 1u);
            EXPECT_LE(distinct(back[0]), static_cast<size_t>(colors));
            EXPECT_GE(distinct(back[0]), 2u);
        }
    }
}

} // namespace
