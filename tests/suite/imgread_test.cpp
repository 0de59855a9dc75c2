// libimgread over the whole conformance suite, from memory, from a read
// callback and pushed, in pieces of random sizes: each image's rows must be
// the image img_convert wrote, the warnings its warnings, and the error its
// report, in the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "imgread.h"
#include "suite/expected.hpp"

namespace {

enum class source { memory, callback, push };

// What a reader gave, in the suite's terms.
struct outcome {
    std::vector<suite_image> images;
    std::vector<std::string> warnings;
    bool coded = false; // an error came with its code
    std::string error;
};

// The pieces the callback hands out and the pushes come in: mostly small,
// so that every step waits for more somewhere, now and then large.
struct pieces {
    const std::string &bytes;
    std::mt19937 random;
    size_t at = 0;

    size_t next(size_t room) {
        size_t size = random() % 4 == 0 ? 1 + random() % 4096 : 1 + random() % 7;
        return std::min({size, room, bytes.size() - at});
    }
};

size_t read_piece(void *user, void *buffer, size_t size) {
    auto *p = static_cast<pieces *>(user);
    size_t n = p->next(size);
    memcpy(buffer, p->bytes.data() + p->at, n);
    p->at += n;
    return n;
}

void on_warning(void *user, imgread_code, const char *text) {
    static_cast<outcome *>(user)->warnings.emplace_back(text);
}

// A push reader's next piece, or its end; true while a call may go on.
bool feed(imgread *r, pieces &p) {
    if (p.at == p.bytes.size()) return imgread_push_end(r) == IMGREAD_OK;
    size_t n = p.next(p.bytes.size());
    int pushed = imgread_push(r, p.bytes.data() + p.at, n);
    p.at += n;
    return pushed == IMGREAD_OK;
}

// The one place a row is read.
int read_row(imgread *r, std::string &rgb) {
    return imgread_read_row(r, reinterpret_cast<unsigned char *>(rgb.data()), rgb.size());
}

outcome read_all(const std::string &bytes, source from, unsigned seed) {
    outcome got;
    pieces p{bytes, std::mt19937(seed)};
    imgread *r = from == source::memory     ? imgread_new_memory(bytes.data(), bytes.size())
                 : from == source::callback ? imgread_new_callback(read_piece, &p)
                                            : imgread_new_push();
    imgread_set_warning_handler(r, on_warning, &got);
    // Calls again with more pushed while a push reader needs it.
    auto call = [&](auto step) {
        int rc;
        while ((rc = step()) == IMGREAD_NEED_MORE && from == source::push && feed(r, p)) {
        }
        return rc;
    };
    imgread_info info;
    int rc;
    while ((rc = call([&] { return imgread_next_image(r, &info); })) == IMGREAD_OK) {
        suite_image image{info.width, info.height, "", true};
        std::string row(3 * static_cast<size_t>(info.width), '\0');
        while ((rc = call([&] { return read_row(r, row); })) == IMGREAD_OK)
            image.rgb += row;
        image.whole = rc == IMGREAD_END;
        got.images.push_back(image);
        if (rc != IMGREAD_END) break;
    }
    if (rc == IMGREAD_ERROR) {
        got.error = imgread_error(r);
        got.coded = imgread_error_code(r) != IMGREAD_E_NONE;
    } else if (rc != IMGREAD_END)
        got.error = "stopped with " + std::to_string(rc);
    imgread_free(r);
    return got;
}

class Suite : public testing::TestWithParam<suite_case> {};

TEST_P(Suite, Library) {
    const suite_case &c = GetParam();
    // A fresh seed each run, or the one a failure showed (IMG_SUITE_SEED).
    const char *given = getenv("IMG_SUITE_SEED");
    unsigned seed = given ? unsigned(strtoul(given, nullptr, 10)) : std::random_device()();
    SCOPED_TRACE("pieces seeded with IMG_SUITE_SEED=" + std::to_string(seed));
    for (source from : {source::memory, source::callback, source::push}) {
        SCOPED_TRACE(from == source::memory     ? "from memory"
                     : from == source::callback ? "from a callback"
                                                : "pushed");
        outcome got = read_all(c.img, from, seed);
        EXPECT_TRUE(got.images == c.images) << image_difference(got.images, c.images);
        EXPECT_EQ(got.warnings, c.warnings);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.coded, !c.error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(suite, Suite, testing::ValuesIn(suite_cases()),
                         [](const auto &info) { return suite_test_name(info.param); });

} // namespace
