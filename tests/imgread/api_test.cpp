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
            [](void *user, const char *text) {
                static_cast<reading *>(user)->warnings.emplace_back(text);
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
        while ((status = settle(imgread_read_row(
                    r, reinterpret_cast<unsigned char *>(rgb.data())))) == IMGREAD_NEED_MORE) {
        }
        return status;
    }
};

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
    ASSERT_EQ(t.row(rgb, 2), IMGREAD_OK);
    EXPECT_EQ(rgb, img::bytes({7, 7, 7, 200, 200, 200}));
    EXPECT_EQ(t.row(rgb, 2), IMGREAD_END);

    ASSERT_EQ(t.next(info), IMGREAD_OK) << imgread_error(t.r);
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.colormapped, 1);
    ASSERT_EQ(t.row(rgb, 1), IMGREAD_OK);
    EXPECT_EQ(rgb, img::bytes({4, 5, 6}));
    ASSERT_EQ(t.row(rgb, 1), IMGREAD_OK);
    EXPECT_EQ(rgb, img::bytes({1, 2, 3}));
    EXPECT_EQ(t.next(info), IMGREAD_END);
    EXPECT_EQ(t.next(info), IMGREAD_END);
    EXPECT_STREQ(imgread_error(t.r), "");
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
    EXPECT_EQ(t.next(info), IMGREAD_END);
}

struct failure_case {
    const char *name;
    std::string input;
    int images; // that come whole before the error
    const char *error;
};

const failure_case failures[] = {
    {"Empty", "", 0, "missing pixel data header"},
    {"NoImage", pre + attributes(1, 1, 0), 0, "missing pixel data header"},
    {"NegativeSize", pre + attributes(-1, 2, 0) + pixel_data(""), 0,
     "cannot write an image of negative size (-1 x 2)"},
    {"RowCut", pre + attributes(2, 2, 0) + img::chunk("PD", "abc", 4), 0, "EOF / read error"},
    {"SecondImageCut", pre + attributes(1, 1, 0) + pixel_data("a") + img::chunk("PD", "", 1), 1,
     "EOF / read error"},
    {"ColormapCut", pre + attributes(1, 1, 1) + img::chunk("CM", "ab", 3), 0, "bad colormap buf"},
    {"ColormapFirst", pre + colormap("abc"), 0, "missing attributes header"},
    {"HeaderCut", pre + "AT   1", 0, "bad attributes header"},
    {"AttributesTooLong", pre + img::chunk("AT", std::string(4096, ' ')), 0,
     "attributes buf too long"},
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
        EXPECT_EQ(imgread_next_image(t.r, &info), IMGREAD_ERROR);
        EXPECT_EQ(imgread_read_row(t.r, reinterpret_cast<unsigned char *>(rgb.data())),
                  IMGREAD_ERROR);
        EXPECT_STREQ(imgread_error(t.r), c.error);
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
    EXPECT_EQ(imgread_read_row(r, rgb), IMGREAD_NEED_MORE);
    ASSERT_EQ(imgread_push(r, "\x10", 1), IMGREAD_OK);
    EXPECT_EQ(imgread_read_row(r, rgb), IMGREAD_NEED_MORE);
    ASSERT_EQ(imgread_push(r, "\x20\x30", 2), IMGREAD_OK);
    ASSERT_EQ(imgread_read_row(r, rgb), IMGREAD_OK);
    EXPECT_EQ(memcmp(rgb, "\x10\x10\x10\x20\x20\x20", 6), 0);
    // The second row is cut by the end of the input.
    EXPECT_EQ(imgread_read_row(r, rgb), IMGREAD_NEED_MORE);
    ASSERT_EQ(imgread_push_end(r), IMGREAD_OK);
    EXPECT_EQ(imgread_read_row(r, rgb), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "EOF / read error");
    // Nothing more is taken after the end, or by a reader of another source.
    EXPECT_EQ(imgread_push(r, "x", 1), IMGREAD_ERROR);
    imgread_free(r);
    imgread *memory = imgread_new_memory("", 0);
    EXPECT_EQ(imgread_push(memory, "x", 1), IMGREAD_ERROR);
    imgread_free(memory);
}

TEST(Callback, FailureIsAReadErrorOrTheStepsOwn) {
    auto failing = [](void *, void *, size_t) { return static_cast<size_t>(-1); };
    imgread *r = imgread_new_callback(failing, nullptr);
    imgread_info info;
    EXPECT_EQ(imgread_next_image(r, &info), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "read error");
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
    ASSERT_EQ(imgread_read_row(r, rgb), IMGREAD_OK);
    EXPECT_EQ(imgread_next_image(r, &info), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "bad pixel data header");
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
                    (void)imgread_read_row(r, rgb);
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
    ASSERT_EQ(imgread_read_row(r, rgb.data()), IMGREAD_OK);
    EXPECT_EQ(rgb[29996], 5);
    EXPECT_EQ(imgread_read_row(r, rgb.data()), IMGREAD_ERROR);
    EXPECT_STREQ(imgread_error(r), "EOF / read error");
    imgread_free(r);
}

TEST(Version, IsTheLibrarys) {
    EXPECT_STREQ(imgread_version(), "1.0.0");
}

} // namespace
