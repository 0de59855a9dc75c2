// The library's interface as a caller uses it: sources, images walked one
// at a time, rows, warnings, errors that last, and freeing at any point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imgread.h"
#include "support/img.hpp"

namespace {

using img::attributes;
using img::colormap;
using img::pixel_data;

const std::string pre = img::preamble();

enum class source { memory, callback, push };

// A reader over bytes, with what it read. The callback hands out three
// bytes a call, and the pushes come three bytes at a time, so that every
// step waits for more at some point.
struct reading {
    std::string bytes;
    size_t at = 0;
    source from;
    imgread *r = nullptr;
    std::vector<std::string> warnings;
    std::vector<imgread_code> warning_codes;

    reading(std::string input, source s) : bytes(std::move(input)), from(s) {
        switch (from) {
        case source::memory:
            r = imgread_new_memory(bytes.data(), bytes.size());
            break;
        case source::callback:
            r = imgread_new_callback(
                [](void *user, void *buffer, size_t size) {
                    auto *self = static_cast<reading *>(user);
                    size_t n = std::min({size, size_t{3}, self->bytes.size() - self->at});
                    memcpy(buffer, self->bytes.data() + self->at, n);
                    self->at += n;
                    return n;
                },
                this);
            break;
        case source::push:
            r = imgread_new_push();
            break;
        }
        imgread_set_warning_handler(
            r,
            [](void *user, imgread_code code, const char *text) {
                static_cast<reading *>(user)->warnings.emplace_back(text);
                static_cast<reading *>(user)->warning_codes.push_back(code);
            },
            this);
    }
    ~reading() { imgread_free(r); }
    reading(const reading &) = delete;
    reading &operator=(const reading &) = delete;

    // Pushes the next bytes, or the end, while the reader needs more.
    int settle(int status) {
        while (status == IMGREAD_NEED_MORE && from == source::push) {
            if (at < bytes.size()) {
                size_t n = std::min(size_t{3}, bytes.size() - at);
                EXPECT_EQ(imgread_push(r, bytes.data() + at, n), IMGREAD_OK);
                at += n;
            } else {
                EXPECT_EQ(imgread_push_end(r), IMGREAD_OK);
            }
            return IMGREAD_NEED_MORE;
        }
        return status;
    }
    int next(imgread_info &info) {
        int status;
        while ((status = settle(imgread_next_image(r, &info))) == IMGREAD_NEED_MORE) {
        }
        return status;
    }
    int row(std::string &rgb, int width) {
        rgb.assign(static_cast<size_t>(width) * 3, '\0');
        int status;
        while ((status = settle(imgread_read_row(r, reinterpret_cast<unsigned char *>(rgb.data()),
                                                 rgb.size()))) == IMGREAD_NEED_MORE) {
        }
        return status;
    }
    int index_row(std::string &bytes, int width) {
        bytes.assign(static_cast<size_t>(width), '\0');
        int status;
        while ((status = settle(imgread_read_index_row(
                    r, reinterpret_cast<unsigned char *>(bytes.data()), bytes.size()))) ==
               IMGREAD_NEED_MORE) {
        }
        return status;
    }
    int colormap(std::string &rgb) {
        rgb.assign(IMGREAD_COLORMAP_SIZE, '\0');
        return imgread_colormap(r, reinterpret_cast<unsigned char *>(rgb.data()), rgb.size());
    }
};

// The colormap as imgread_colormap gives it: these entries, then black.
std::string entries_then_black(const std::string &rgb) {
    return rgb + std::string(IMGREAD_COLORMAP_SIZE - rgb.size(), '\0');
}

class Sources : public testing::TestWithParam<source> {};

TEST_P(Sources, WalksSeveralImagesRowByRow) {
    std::string input = pre + attributes(2, 1, 0) + pixel_data(img::bytes({7, 200})) +
                        attributes(1, 2, 2) + colormap(img::bytes({1, 2, 3, 4, 5, 6})) +
                        pixel_data(img::bytes({1, 0})) + "junk";
    reading t(input, GetParam());
    imgread_info info;
    std::string rgb;
    ASSERT_EQ(t.next(info), IMGREAD_OK) << imgread_error(t.r);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 1);
    EXPECT_EQ(info.colormapped, 0);
    EXPECT_EQ(info.colormap_entries, 0);
    ASSERT_EQ(t.row(rgb, 2), IMGREAD_OK);
    EXPECT_EQ(rgb, img::bytes({7, 7, 7, 200, 200, 200}));
    EXPECT_EQ(t.row(rgb, 2), IMGREAD_END);

    ASSERT_EQ(t.next(info), IMGREAD_OK) << imgread_error(t.r);
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.colormapped, 1);
    EXPECT_EQ(info.colormap_entries, 2);
    ASSERT_EQ(t.row(rgb, 1), IMGREAD_OK);
    EXPECT_EQ(rgb, img::bytes({4, 5, 6}));
    ASSERT_EQ(t.row(rgb, 1), IMGREAD_OK);
    EXPECT_EQ(rgb, img::bytes({1, 2, 3}));
    EXPECT_EQ(t.next(info), IMGREAD_END);
    EXPECT_EQ(t.next(info), IMGREAD_END);
    EXPECT_STREQ(imgread_error(t.r), "");
    EXPECT_EQ(imgread_error_code(t.r), IMGREAD_E_NONE);
    EXPECT_TRUE(t.warnings.empty());
}

TEST_P(Sources, RowsLeftUnreadArePassedOver) {
    std::string input = pre + attributes(3, 2, 0) + pixel_data(std::string(6, '\x01')) +
                        attributes(1, 1, 0) + pixel_data("\x09");
    reading t(input, GetParam());
    imgread_info info;
    std::string rgb;
    ASSERT_EQ(t.next(info), IMGREAD_OK);
    ASSERT_EQ(t.next(info), IMGREAD_OK) << imgread_error(t.r);
    EXPECT_EQ(info.width, 1);
    ASSERT_EQ(t.row(rgb, 1), IMGREAD_OK);
    EXPECT_EQ(rgb, "\x09\x09\x09");
}

TEST_P(Sources, WarningsGoToTheHandlerAndTheRunGoesOn) {
    std::string input = pre + attributes(1, 1, 2) + colormap("\x01\x02\x03") +
                        img::chunk("PD", std::string(1, '\0'), 5);
    reading t(input, GetParam());
    imgread_info info;
    std::string rgb;
    ASSERT_EQ(t.next(info), IMGREAD_OK);
    ASSERT_EQ(t.row(rgb, 1), IMGREAD_OK);
    EXPECT_EQ(rgb, "\x01\x02\x03");
    EXPECT_EQ(t.warnings,
              (std::vector<std::string>{"cmaplen (2) and colormap buf length (3) do not match",
                                        "pixel data length (5) does not match image size (1)"}));
    EXPECT_EQ(t.warning_codes,
              (std::vector<imgread_code>{IMGREAD_W_COLORMAP_LENGTH, IMGREAD_W_PIXEL_DATA_LENGTH}));
}

// The file's own bytes, the colormap they select from, and the RGB rows are
// one reading: a row is taken by either row call, never twice.
TEST_P(Sources, IndexRowsAndColormapBesideTheRgbRows) {
    std::string input = pre + attributes(2, 1, 0) + pixel_data(img::bytes({7, 200})) +
                        attributes(2, 3, 3) + colormap("abcdefghi") +
                        pixel_data(img::bytes({2, 0, 1, 1, 0, 5})) + attributes(3, 1, 3) +
                        pixel_data("");
    reading t(input, GetParam());
    imgread_info info;
    std::string bytes, rgb, map;
    ASSERT_EQ(t.next(info), IMGREAD_OK) << imgread_error(t.r);
    EXPECT_EQ(t.colormap(map), IMGREAD_ERROR);
    EXPECT_EQ(imgread_error_code(t.r), IMGREAD_E_MISUSE);
    ASSERT_EQ(t.index_row(bytes, 2), IMGREAD_OK);
    EXPECT_EQ(bytes, img::bytes({7, 200}));
    EXPECT_EQ(t.index_row(bytes, 2), IMGREAD_END);

    ASSERT_EQ(t.next(info), IMGREAD_OK) << imgread_error(t.r);
    ASSERT_EQ(info.colormapped, 1);
    ASSERT_EQ(t.colormap(map), IMGREAD_OK);
    EXPECT_EQ(map, entries_then_black("abcdefghi"));
    ASSERT_EQ(t.index_row(bytes, 2), IMGREAD_OK);
    EXPECT_EQ(bytes, img::bytes({2, 0}));
    ASSERT_EQ(t.row(rgb, 2), IMGREAD_OK);
    EXPECT_EQ(rgb, "defdef");
    // An index past the colormap selects black, as the RGB row shows.
    ASSERT_EQ(t.index_row(bytes, 2), IMGREAD_OK);
    EXPECT_EQ(bytes, img::bytes({0, 5}));
    EXPECT_EQ(t.index_row(bytes, 2), IMGREAD_END);
    EXPECT_EQ(t.row(rgb, 2), IMGREAD_END);
    // The image's rows all read, its colormap is still the one given.
    ASSERT_EQ(t.colormap(map), IMGREAD_OK);
    EXPECT_EQ(map, entries_then_black("abcdefghi"));

    // The last image is cut in its first row: its colormap outlasts the run.
    ASSERT_EQ(t.next(info), IMGREAD_OK) << imgread_error(t.r);
    EXPECT_EQ(t.index_row(bytes, 3), IMGREAD_ERROR);
    EXPECT_EQ(imgread_error_code(t.r), IMGREAD_E_SHORT_PIXEL_DATA);
    EXPECT_EQ(t.index_row(bytes, 3), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(t.r), "EOF / read error");
    ASSERT_EQ(t.colormap(map), IMGREAD_OK);
    EXPECT_EQ(map, entries_then_black("abcdefghi"));
    EXPECT_EQ(t.next(info), IMGREAD_ERROR);
    EXPECT_EQ(t.colormap(map), IMGREAD_ERROR);
    EXPECT_EQ(imgread_error_code(t.r), IMGREAD_E_MISUSE);
}

// A row wider than the reader takes at once comes whole, in order.
TEST_P(Sources, WideIndexRowsComeWhole) {
    std::string row(9999, '\0');
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<char>(i % 251);
    reading t(pre + attributes(9999, 1, 256) + colormap(std::string(768, 'x')) + pixel_data(row),
              GetParam());
    imgread_info info;
    std::string bytes;
    ASSERT_EQ(t.next(info), IMGREAD_OK) << imgread_error(t.r);
    ASSERT_EQ(t.index_row(bytes, 9999), IMGREAD_OK);
    EXPECT_EQ(bytes, row);
}

// An image with no pixels has no rows, however many it counts.
TEST_P(Sources, ImageWithoutPixelsHasNoRows) {
    reading t(pre + attributes(0, 5, 0) + pixel_data(""), GetParam());
    imgread_info info;
    std::string rgb;
    ASSERT_EQ(t.next(info), IMGREAD_OK);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 5);
    EXPECT_EQ(t.row(rgb, 0), IMGREAD_END);
    EXPECT_EQ(t.index_row(rgb, 0), IMGREAD_END);
    EXPECT_EQ(t.next(info), IMGREAD_END);
}

struct failure_case {
    const char *name;
    std::string input;
    int images; // that come whole before the error
    const char *error;
    imgread_code code;
};

// Each error of the input img_convert can report, as it reports it, with its
// code. ("read error" needs a failing callback: see Callback below.)
const failure_case failures[] = {
    {"Empty", "", 0, "missing pixel data header", IMGREAD_E_MISSING_PIXEL_DATA},
    {"NoImage", pre + attributes(1, 1, 0), 0, "missing pixel data header",
     IMGREAD_E_MISSING_PIXEL_DATA},
    {"NegativeSize", pre + attributes(-1, 2, 0) + pixel_data(""), 0,
     "cannot write an image of negative size (-1 x 2)", IMGREAD_E_NEGATIVE_SIZE},
    {"RowCut", pre + attributes(2, 2, 0) + img::chunk("PD", "abc", 4), 0, "EOF / read error",
     IMGREAD_E_SHORT_PIXEL_DATA},
    {"SecondImageCut", pre + attributes(1, 1, 0) + pixel_data("a") + img::chunk("PD", "", 1), 1,
     "EOF / read error", IMGREAD_E_SHORT_PIXEL_DATA},
    {"ColormapCut", pre + attributes(1, 1, 1) + img::chunk("CM", "ab", 3), 0, "bad colormap buf",
     IMGREAD_E_BAD_COLORMAP_BUF},
    {"ColormapEmpty", pre + attributes(1, 1, 1) + img::chunk("CM", "", 0), 0, "bad colormap buf",
     IMGREAD_E_BAD_COLORMAP_BUF},
    {"ColormapHeaderCut", pre + attributes(1, 1, 1) + "CM   3", 0, "bad colormap header",
     IMGREAD_E_BAD_COLORMAP_HEADER},
    {"ColormapFirst", pre + colormap("abc"), 0, "missing attributes header",
     IMGREAD_E_MISSING_ATTRIBUTES},
    {"PixelDataFirst", pre + pixel_data("a"), 0, "missing attributes header",
     IMGREAD_E_MISSING_ATTRIBUTES},
    {"HeaderCut", pre + "AT   1", 0, "bad attributes header", IMGREAD_E_BAD_ATTRIBUTES_HEADER},
    {"AttributesNegative", pre + img::chunk("AT", "", -12), 0, "bad attributes buf",
     IMGREAD_E_BAD_ATTRIBUTES_BUF},
    {"AttributesCut", pre + img::chunk("AT", "0001", 12), 0, "bad attributes buf",
     IMGREAD_E_BAD_ATTRIBUTES_BUF},
    {"AttributesTooLong", pre + img::chunk("AT", std::string(4096, ' ')), 0,
     "attributes buf too long", IMGREAD_E_ATTRIBUTES_TOO_LONG},
    {"PixelDataHeaderCut", pre + attributes(1, 1, 0) + "PD  ", 0, "bad pixel data header",
     IMGREAD_E_BAD_PIXEL_DATA_HEADER},
};

// The error ends the run for good: every call after it says the same.
TEST_P(Sources, ErrorsAreReturnedAndLast) {
    for (const failure_case &c : failures) {
        SCOPED_TRACE(c.name);
        reading t(c.input, GetParam());
        imgread_info info;
        std::string rgb;
        int images = 0, status;
        while ((status = t.next(info)) == IMGREAD_OK) {
            while ((status = t.row(rgb, info.width)) == IMGREAD_OK) {
            }
            if (status == IMGREAD_ERROR) break;
            ++images;
        }
        EXPECT_EQ(status, IMGREAD_ERROR);
        EXPECT_EQ(images, c.images);
        EXPECT_STREQ(imgread_error(t.r), c.error);
        EXPECT_EQ(imgread_error_code(t.r), c.code);
        EXPECT_EQ(imgread_next_image(t.r, &info), IMGREAD_ERROR);
        EXPECT_EQ(imgread_read_row(t.r, reinterpret_cast<unsigned char *>(rgb.data()), rgb.size()),
                  IMGREAD_ERROR);
        EXPECT_STREQ(imgread_error(t.r), c.error);
        EXPECT_EQ(imgread_error_code(t.r), c.code);
    }
}

std::string source_name(const testing::TestParamInfo<source> &info) {
    switch (info.param) {
    case source::memory:
        return "Memory";
    case source::callback:
        return "Callback";
    default:
        return "Push";
    }
}

INSTANTIATE_TEST_SUITE_P(All, Sources,
                         testing::Values(source::memory, source::callback, source::push),
                         source_name);

// Each step waits for its bytes and takes them once they are there, however
// they are cut.
TEST(Push, AsksForMoreUntilEachPartIsThere) {
    imgread *r = imgread_new_push();
    imgread_info info;
    unsigned char rgb[6];
    std::string head = pre + attributes(2, 2, 0) + img::chunk("PD", "", 4);
    EXPECT_EQ(imgread_next_image(r, &info), IMGREAD_NEED_MORE);
    ASSERT_EQ(imgread_push(r, head.data(), head.size() - 1), IMGREAD_OK);
    EXPECT_EQ(imgread_next_image(r, &info), IMGREAD_NEED_MORE);
    ASSERT_EQ(imgread_push(r, head.data() + head.size() - 1, 1), IMGREAD_OK);
    ASSERT_EQ(imgread_next_image(r, &info), IMGREAD_OK);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(imgread_read_row(r, rgb, sizeof rgb), IMGREAD_NEED_MORE);
    ASSERT_EQ(imgread_push(r, "\x10", 1), IMGREAD_OK);
    EXPECT_EQ(imgread_read_row(r, rgb, sizeof rgb), IMGREAD_NEED_MORE);
    ASSERT_EQ(imgread_push(r, "\x20\x30", 2), IMGREAD_OK);
    ASSERT_EQ(imgread_read_row(r, rgb, sizeof rgb), IMGREAD_OK);
    EXPECT_EQ(memcmp(rgb, "\x10\x10\x10\x20\x20\x20", 6), 0);
    // The second row is cut by the end of the input.
    EXPECT_EQ(imgread_read_row(r, rgb, sizeof rgb), IMGREAD_NEED_MORE);
    ASSERT_EQ(imgread_push_end(r), IMGREAD_OK);
    EXPECT_EQ(imgread_read_row(r, rgb, sizeof rgb), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "EOF / read error");
    imgread_free(r);
}

TEST(Callback, FailureIsAReadErrorOrTheStepsOwn) {
    auto failing = [](void *, void *, size_t) { return static_cast<size_t>(-1); };
    imgread *r = imgread_new_callback(failing, nullptr);
    imgread_info info;
    EXPECT_EQ(imgread_next_image(r, &info), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "read error");
    EXPECT_EQ(imgread_error_code(r), IMGREAD_E_READ_ERROR);
    imgread_free(r);

    // One image read, then a failure inside the next chunk's header.
    static const std::string bytes = pre + attributes(1, 1, 0) + pixel_data("a") + "PD  ";
    struct progress {
        size_t at = 0;
    } p;
    auto then_fail = [](void *user, void *buffer, size_t size) {
        auto *self = static_cast<progress *>(user);
        if (self->at == bytes.size()) return static_cast<size_t>(-1);
        size_t n = std::min(size, bytes.size() - self->at);
        memcpy(buffer, bytes.data() + self->at, n);
        self->at += n;
        return n;
    };
    r = imgread_new_callback(then_fail, &p);
    unsigned char rgb[3];
    ASSERT_EQ(imgread_next_image(r, &info), IMGREAD_OK);
    ASSERT_EQ(imgread_read_row(r, rgb, sizeof rgb), IMGREAD_OK);
    EXPECT_EQ(imgread_next_image(r, &info), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "bad pixel data header");
    EXPECT_EQ(imgread_error_code(r), IMGREAD_E_BAD_PIXEL_DATA_HEADER);
    imgread_free(r);
}

// Under the sanitizers, a reader freed wherever it stands leaks nothing.
TEST(Free, AnywhereInTheRun) {
    std::string input = pre + attributes(3, 2, 0) + pixel_data("abcdef") + pixel_data("ghijkl");
    for (size_t cut = 0; cut <= input.size(); ++cut) {
        for (int rows = 0; rows < 3; ++rows) {
            imgread *r = imgread_new_push();
            ASSERT_EQ(imgread_push(r, input.data(), cut), IMGREAD_OK);
            imgread_info info;
            unsigned char rgb[9];
            if (imgread_next_image(r, &info) == IMGREAD_OK) {
                for (int k = 0; k < rows; ++k)
                    (void)imgread_read_row(r, rgb, sizeof rgb);
            }
            imgread_free(r);
        }
    }
    imgread_free(nullptr);
}

// A header may announce the largest image while the file holds one row: the
// reader holds a row, never the image (the memory bound is checked by a
// test that runs this under a limit below the image's size).
TEST(Memory, AnnouncedSizeIsNotAllocated) {
    std::string input =
        pre + attributes(9999, 9999, 0) + img::chunk("PD", std::string(9999, '\x05'), 99980001);
    imgread *r = imgread_new_memory(input.data(), input.size());
    imgread_info info;
    std::vector<unsigned char> rgb(9999 * 3);
    ASSERT_EQ(imgread_next_image(r, &info), IMGREAD_OK) << imgread_error(r);
    EXPECT_EQ(info.width, 9999);
    EXPECT_EQ(info.height, 9999);
    ASSERT_EQ(imgread_read_row(r, rgb.data(), rgb.size()), IMGREAD_OK);
    EXPECT_EQ(rgb[29996], 5);
    EXPECT_EQ(imgread_read_row(r, rgb.data(), rgb.size()), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "EOF / read error");
    imgread_free(r);
}

// Two images, the first of 2 x 2 pixels, the second of 1 x 1.
const std::string two_images =
    pre + attributes(2, 2, 0) + pixel_data("abcd") + attributes(1, 1, 0) + pixel_data("e");

// The rows of the images left, and how the run ended. A push reader that
// asks for more is given the end of its input.
std::string rest(imgread *r) {
    std::string out;
    imgread_info info;
    unsigned char rgb[6];
    int status;
    for (;;) {
        status = imgread_next_image(r, &info);
        if (status == IMGREAD_NEED_MORE) {
            imgread_push_end(r);
            continue;
        }
        if (status != IMGREAD_OK) break;
        while ((status = imgread_read_row(r, rgb, sizeof rgb)) == IMGREAD_OK ||
               status == IMGREAD_NEED_MORE) {
            if (status == IMGREAD_OK)
                out.append(reinterpret_cast<char *>(rgb), static_cast<size_t>(info.width) * 3);
            if (status == IMGREAD_NEED_MORE) imgread_push_end(r);
        }
        out += "|";
    }
    return out + std::to_string(status) + " " + imgread_error(r);
}

imgread *memory_reader() {
    return imgread_new_memory(two_images.data(), two_images.size());
}

imgread *callback_reader() {
    static size_t at;
    at = 0;
    return imgread_new_callback(
        [](void *, void *buffer, size_t size) {
            size_t n = std::min(size, two_images.size() - at);
            memcpy(buffer, two_images.data() + at, n);
            at += n;
            return n;
        },
        nullptr);
}

imgread *push_reader() {
    imgread *r = imgread_new_push();
    EXPECT_EQ(imgread_push(r, two_images.data(), two_images.size()), IMGREAD_OK);
    return r;
}

imgread *ended_push_reader() {
    imgread *r = push_reader();
    EXPECT_EQ(imgread_push_end(r), IMGREAD_OK);
    return r;
}

// A reader at the first row of the first image.
imgread *reader_at_row() {
    imgread *r = memory_reader();
    EXPECT_EQ(imgread_next_image(r, nullptr), IMGREAD_OK);
    return r;
}

imgread *no_reader() {
    return nullptr;
}

// Two colormapped images, each of a row of 2 pixels.
const std::string colormapped_images = pre + attributes(2, 1, 2) + colormap("abcdef") +
                                       pixel_data(img::bytes({1, 0})) +
                                       pixel_data(img::bytes({0, 0}));

// A reader at the first row of the first colormapped image.
imgread *colormapped_at_row() {
    imgread *r = imgread_new_memory(colormapped_images.data(), colormapped_images.size());
    EXPECT_EQ(imgread_next_image(r, nullptr), IMGREAD_OK);
    return r;
}

// A reader past its last image.
imgread *colormapped_at_end() {
    imgread *r = imgread_new_memory(colormapped_images.data(), colormapped_images.size());
    while (imgread_next_image(r, nullptr) == IMGREAD_OK) {
    }
    return r;
}

unsigned char colormap_buffer[IMGREAD_COLORMAP_SIZE];

struct misuse_case {
    const char *name;
    imgread *(*make)();
    int (*call)(imgread *r);
    imgread_code code;
    bool refused; // the reader goes on as it would have without the call
};

unsigned char row_buffer[6];

const misuse_case misuses[] = {
    {"NextImageOfNull", no_reader, [](imgread *r) { return imgread_next_image(r, nullptr); },
     IMGREAD_E_MISUSE, false},
    {"ReadRowOfNull", no_reader,
     [](imgread *r) { return imgread_read_row(r, row_buffer, sizeof row_buffer); },
     IMGREAD_E_MISUSE, false},
    {"PushToNull", no_reader, [](imgread *r) { return imgread_push(r, "x", 1); }, IMGREAD_E_MISUSE,
     false},
    {"PushEndOfNull", no_reader, [](imgread *r) { return imgread_push_end(r); }, IMGREAD_E_MISUSE,
     false},
    {"WarningHandlerOfNull", no_reader,
     [](imgread *r) { return imgread_set_warning_handler(r, nullptr, nullptr); }, IMGREAD_E_MISUSE,
     false},
    {"PushNullBytes", push_reader, [](imgread *r) { return imgread_push(r, nullptr, 5); },
     IMGREAD_E_MISUSE, true},
    {"PushToMemory", memory_reader, [](imgread *r) { return imgread_push(r, "x", 1); },
     IMGREAD_E_MISUSE, true},
    {"PushToCallback", callback_reader, [](imgread *r) { return imgread_push(r, "x", 1); },
     IMGREAD_E_MISUSE, true},
    {"PushEndOfMemory", memory_reader, [](imgread *r) { return imgread_push_end(r); },
     IMGREAD_E_MISUSE, true},
    {"PushEndOfCallback", callback_reader, [](imgread *r) { return imgread_push_end(r); },
     IMGREAD_E_MISUSE, true},
    {"PushAfterEnd", ended_push_reader, [](imgread *r) { return imgread_push(r, "x", 1); },
     IMGREAD_E_MISUSE, true},
    {"ReadRowIntoNull", reader_at_row, [](imgread *r) { return imgread_read_row(r, nullptr, 6); },
     IMGREAD_E_MISUSE, true},
    {"ShortBuffer", reader_at_row, [](imgread *r) { return imgread_read_row(r, row_buffer, 5); },
     IMGREAD_E_SHORT_BUFFER, true},
    {"NoBuffer", reader_at_row, [](imgread *r) { return imgread_read_row(r, nullptr, 0); },
     IMGREAD_E_SHORT_BUFFER, true},
    {"ReadIndexRowOfNull", no_reader,
     [](imgread *r) { return imgread_read_index_row(r, row_buffer, sizeof row_buffer); },
     IMGREAD_E_MISUSE, false},
    {"IndexRowIntoNull", reader_at_row,
     [](imgread *r) { return imgread_read_index_row(r, nullptr, 2); }, IMGREAD_E_MISUSE, true},
    {"IndexRowShortBuffer", reader_at_row,
     [](imgread *r) { return imgread_read_index_row(r, row_buffer, 1); }, IMGREAD_E_SHORT_BUFFER,
     true},
    {"IndexRowNoBuffer", reader_at_row,
     [](imgread *r) { return imgread_read_index_row(r, nullptr, 0); }, IMGREAD_E_SHORT_BUFFER,
     true},
    {"ColormapOfNull", no_reader,
     [](imgread *r) { return imgread_colormap(r, colormap_buffer, sizeof colormap_buffer); },
     IMGREAD_E_MISUSE, false},
    {"ColormapBeforeAnImage", memory_reader,
     [](imgread *r) { return imgread_colormap(r, colormap_buffer, sizeof colormap_buffer); },
     IMGREAD_E_MISUSE, true},
    {"ColormapOfGray", reader_at_row,
     [](imgread *r) { return imgread_colormap(r, colormap_buffer, sizeof colormap_buffer); },
     IMGREAD_E_MISUSE, true},
    {"ColormapAfterTheLast", colormapped_at_end,
     [](imgread *r) { return imgread_colormap(r, colormap_buffer, sizeof colormap_buffer); },
     IMGREAD_E_MISUSE, true},
    {"ColormapIntoNull", colormapped_at_row,
     [](imgread *r) { return imgread_colormap(r, nullptr, IMGREAD_COLORMAP_SIZE); },
     IMGREAD_E_MISUSE, true},
    {"ColormapShortBuffer", colormapped_at_row,
     [](imgread *r) { return imgread_colormap(r, colormap_buffer, IMGREAD_COLORMAP_SIZE - 1); },
     IMGREAD_E_SHORT_BUFFER, true},
    {"ColormapNoBuffer", colormapped_at_row,
     [](imgread *r) { return imgread_colormap(r, nullptr, 0); }, IMGREAD_E_SHORT_BUFFER, true},
    {"MemoryOfNull", [] { return imgread_new_memory(nullptr, 5); },
     [](imgread *r) { return imgread_next_image(r, nullptr); }, IMGREAD_E_MISUSE, false},
    {"CallbackOfNull", [] { return imgread_new_callback(nullptr, nullptr); },
     [](imgread *r) { return imgread_next_image(r, nullptr); }, IMGREAD_E_MISUSE, false},
};

// A call out of place fails with a reason and a code, and crashes nothing.
// A refused call leaves the reader as it was: the run then gives what it
// would have given without it.
TEST(Misuse, IsAnErrorWithAReason) {
    for (const misuse_case &c : misuses) {
        SCOPED_TRACE(c.name);
        imgread *r = c.make();
        EXPECT_EQ(c.call(r), IMGREAD_ERROR);
        EXPECT_STRNE(imgread_error(r), "");
        EXPECT_EQ(imgread_error_code(r), c.code);
        if (r == nullptr) continue;
        std::string reason = imgread_error(r);
        std::string after = rest(r);
        imgread_free(r);
        if (c.refused) {
            imgread *untouched = c.make();
            EXPECT_EQ(after, rest(untouched));
            imgread_free(untouched);
        } else {
            // A reader made wrong stays failed.
            EXPECT_EQ(after, "-1 " + reason);
        }
    }
}

// The reason of a refused call lasts until the next call; the run's error
// is then given again.
TEST(Misuse, ReasonLastsUntilTheNextCall) {
    imgread *r = reader_at_row();
    EXPECT_EQ(imgread_read_row(r, row_buffer, 5), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "a row of 2 pixels needs 6 bytes; the buffer holds 5");
    EXPECT_EQ(imgread_read_index_row(r, row_buffer, 1), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "a row of 2 pixels needs 2 bytes; the buffer holds 1");
    ASSERT_EQ(imgread_read_row(r, row_buffer, sizeof row_buffer), IMGREAD_OK);
    EXPECT_EQ(memcmp(row_buffer, "aaabbb", 6), 0);
    EXPECT_STREQ(imgread_error(r), "");
    EXPECT_EQ(imgread_error_code(r), IMGREAD_E_NONE);
    imgread_free(r);

    static const std::string cut = pre + attributes(1, 1, 0);
    r = imgread_new_memory(cut.data(), cut.size());
    EXPECT_EQ(imgread_next_image(r, nullptr), IMGREAD_ERROR);
    EXPECT_EQ(imgread_push(r, "x", 1), IMGREAD_ERROR);
    EXPECT_EQ(imgread_error_code(r), IMGREAD_E_MISUSE);
    EXPECT_EQ(imgread_set_warning_handler(r, nullptr, nullptr), IMGREAD_OK);
    EXPECT_STREQ(imgread_error(r), "missing pixel data header");
    EXPECT_EQ(imgread_error_code(r), IMGREAD_E_MISSING_PIXEL_DATA);
    imgread_free(r);
}

// The handler runs in the middle of a step: its calls back into the reader
// are refused, and the step goes on as if they had not been made.
TEST(Misuse, WarningHandlerCannotCallBack) {
    static const std::string input =
        pre + attributes(1, 1, 2) + colormap("\x01\x02\x03") + pixel_data(std::string(1, '\0'));
    struct calls {
        imgread *r;
        std::vector<int> statuses;
        std::vector<imgread_code> codes;
    } seen{imgread_new_memory(input.data(), input.size()), {}, {}};
    auto handler = [](void *user, imgread_code, const char *) {
        auto *c = static_cast<calls *>(user);
        unsigned char rgb[3];
        unsigned char map[IMGREAD_COLORMAP_SIZE];
        const int statuses[] = {imgread_next_image(c->r, nullptr),
                                imgread_read_row(c->r, rgb, sizeof rgb),
                                imgread_read_index_row(c->r, rgb, sizeof rgb),
                                imgread_colormap(c->r, map, sizeof map),
                                imgread_push(c->r, "x", 1),
                                imgread_push_end(c->r),
                                imgread_set_warning_handler(c->r, nullptr, nullptr)};
        for (int status : statuses) {
            c->statuses.push_back(status);
            c->codes.push_back(imgread_error_code(c->r));
        }
    };
    ASSERT_EQ(imgread_set_warning_handler(seen.r, handler, &seen), IMGREAD_OK);
    imgread_info info;
    ASSERT_EQ(imgread_next_image(seen.r, &info), IMGREAD_OK);
    EXPECT_EQ(imgread_error_code(seen.r), IMGREAD_E_NONE);
    EXPECT_EQ(seen.statuses, std::vector<int>(7, IMGREAD_ERROR));
    EXPECT_EQ(seen.codes, std::vector<imgread_code>(7, IMGREAD_E_MISUSE));
    unsigned char rgb[3];
    ASSERT_EQ(imgread_read_row(seen.r, rgb, sizeof rgb), IMGREAD_OK);
    EXPECT_EQ(memcmp(rgb, "\x01\x02\x03", 3), 0);
    EXPECT_EQ(imgread_next_image(seen.r, &info), IMGREAD_END);
    imgread_free(seen.r);
}

TEST(Misuse, NullIsPassedOverWhereNothingIsAsked) {
    imgread_free(nullptr);
    imgread *r = push_reader();
    EXPECT_EQ(imgread_push(r, nullptr, 0), IMGREAD_OK);
    EXPECT_EQ(imgread_push_end(r), IMGREAD_OK);
    EXPECT_EQ(imgread_push_end(r), IMGREAD_OK);
    EXPECT_EQ(rest(r), "aaabbbcccddd|eee|1 ");
    imgread_free(r);
    r = imgread_new_memory(nullptr, 0);
    EXPECT_EQ(rest(r), "-1 missing pixel data header");
    imgread_free(r);
}

// Bytes that cannot be held fail the run: they are lost.
TEST(Push, MoreThanCanBeHeldFailsTheRun) {
    imgread *r = imgread_new_push();
    ASSERT_EQ(imgread_push(r, "IMG", 3), IMGREAD_OK);
    // The size is refused before a byte of it is read.
    EXPECT_EQ(imgread_push(r, "x", SIZE_MAX), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "out of memory for the input");
    EXPECT_EQ(imgread_error_code(r), IMGREAD_E_INPUT_OUT_OF_MEMORY);
    EXPECT_EQ(imgread_next_image(r, nullptr), IMGREAD_ERROR);
    EXPECT_EQ(imgread_push(r, "x", 1), IMGREAD_ERROR);
    EXPECT_EQ(imgread_error_code(r), IMGREAD_E_INPUT_OUT_OF_MEMORY);
    imgread_free(r);
}

struct entries_case {
    const char *name;
    std::string input; // ends with the image asked about
    int colormapped;
    int entries;
};

const entries_case entries_cases[] = {
    {"Gray", pre + attributes(1, 1, 4) + pixel_data("a"), 0, 0},
    {"AsAnnounced", pre + attributes(1, 1, 2) + colormap("abcdef") + pixel_data("a"), 1, 2},
    // A colormap shorter than announced lowers cmaplen to what it holds.
    {"Lowered", pre + attributes(1, 1, 5) + colormap("abcdefg") + pixel_data("a"), 1, 2},
    // A longer one keeps it: only the announced entries are used.
    {"Longer", pre + attributes(1, 1, 1) + colormap("abcdef") + pixel_data("a"), 1, 1},
    {"Negative", pre + img::chunk("AT", "   1   1  -1") + colormap("abc") + pixel_data("a"), 1, 0},
    // Attributes after the colormap give its length anew; it stays in use.
    {"AttributesAfter",
     pre + attributes(1, 1, 1) + colormap("abc") + attributes(1, 1, 7) + pixel_data("a"), 1, 7},
};

TEST(Info, ColormapEntriesAreTheReadersCmaplen) {
    for (const entries_case &c : entries_cases) {
        SCOPED_TRACE(c.name);
        imgread *r = imgread_new_memory(c.input.data(), c.input.size());
        imgread_info info;
        ASSERT_EQ(imgread_next_image(r, &info), IMGREAD_OK) << imgread_error(r);
        EXPECT_EQ(info.colormapped, c.colormapped);
        EXPECT_EQ(info.colormap_entries, c.entries);
        imgread_free(r);
    }
}

// Every byte value once: a row that shows the whole colormap as the reader
// maps it.
std::string every_index() {
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<char>(i);
    return all;
}

std::string counting(size_t size, int from) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(from + static_cast<int>(i));
    return out;
}

struct colormap_case {
    const char *name;
    std::string head; // the chunks before the last image, of 256 x 1 pixels
    std::string colormap;
};

const colormap_case colormap_cases[] = {
    {"AsAnnounced", attributes(256, 1, 2) + colormap("abcdef"), entries_then_black("abcdef")},
    {"Whole", attributes(256, 1, 256) + colormap(counting(768, 1)), counting(768, 1)},
    // Entries past cmaplen are not taken from the payload: they stay black.
    {"PastCmaplen", attributes(256, 1, 1) + colormap("abcdef"), entries_then_black("abc")},
    {"NegativeCmaplen", attributes(256, 1, -1) + colormap("abc"), entries_then_black("")},
    // A colormap shorter than announced ends in an entry cut short, which
    // is used though it lies past the lowered cmaplen.
    {"Short", attributes(256, 1, 5) + colormap("abcdefg"), entries_then_black("abcdefg")},
    // A later, shorter colormap leaves the earlier one's entries after its
    // own.
    {"LeftByEarlier",
     attributes(1, 1, 3) + colormap("abcdefghi") + pixel_data("a") + attributes(256, 1, 1) +
         colormap("xyz"),
     entries_then_black("xyzdefghi")},
    // Attributes after the colormap keep it.
    {"AttributesAfter", attributes(1, 1, 1) + colormap("abc") + attributes(256, 1, 0),
     entries_then_black("abc")},
};

TEST(Colormap, IsWhatEachIndexGives) {
    for (const colormap_case &c : colormap_cases) {
        SCOPED_TRACE(c.name);
        std::string input = pre + c.head + pixel_data(every_index());
        imgread *r = imgread_new_memory(input.data(), input.size());
        imgread_info info{};
        while (imgread_next_image(r, &info) == IMGREAD_OK && info.width != 256) {
        }
        ASSERT_EQ(info.width, 256) << imgread_error(r);
        ASSERT_EQ(info.colormapped, 1);
        unsigned char map[IMGREAD_COLORMAP_SIZE];
        ASSERT_EQ(imgread_colormap(r, map, sizeof map), IMGREAD_OK) << imgread_error(r);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(map), sizeof map), c.colormap);
        // The colours the reader gives each index, in order.
        unsigned char rgb[768];
        ASSERT_EQ(imgread_read_row(r, rgb, sizeof rgb), IMGREAD_OK);
        EXPECT_EQ(memcmp(rgb, map, sizeof map), 0);
        imgread_free(r);
    }
}

// The header's macros, the library's answer and the SONAME are one version.
TEST(Version, AgreesEverywhere) {
    std::string macros = std::to_string(IMGREAD_VERSION_MAJOR) + "." +
                         std::to_string(IMGREAD_VERSION_MINOR) + "." +
                         std::to_string(IMGREAD_VERSION_PATCH);
    EXPECT_EQ(macros, IMGREAD_VERSION_STRING);
    EXPECT_STREQ(imgread_version(), IMGREAD_VERSION_STRING);
    // The name the library is linked by, where it has one.
    std::string soname = IMGREAD_TEST_SONAME;
    if (soname.empty()) GTEST_SKIP() << "no SONAME on this system";
    EXPECT_EQ(soname, "libimgread.so." + std::to_string(IMGREAD_VERSION_MAJOR));
    EXPECT_EQ(std::string(IMGREAD_TEST_FILE_NAME), "libimgread.so." IMGREAD_VERSION_STRING);
}

} // namespace
