// The signature that tells an img file by its first 30 bytes: what the
// writers make passes, text that happens to hold "AT" at the ninth
// character does not, and each rule is held by the byte it names.
#include <gtest/gtest.h>

#include <string>

#include "imgread.h"
#include "support/img.hpp"

namespace {

bool signed_as_img(const std::string &bytes) {
    return imgread_check_signature(bytes.data(), bytes.size()) == 1;
}

// Writes over bytes from offset on.
std::string with(std::string bytes, size_t offset, const std::string &over) {
    return bytes.replace(offset, over.size(), over);
}

const std::string written =
    img::zero_preamble() + img::attributes(640, 480, 16) + img::pixel_data(std::string(10, '\1'));

struct row {
    const char *name;
    std::string bytes;
    bool img;
};

TEST(Signature, TellsImgFromOtherBytes) {
    const std::string pre = img::preamble();
    const row rows[] = {
        {"as pnm_to_img writes it", written, true},
        {"any preamble", with(written, 0, "\xff\x01\x02\x03\x04\x05\x06\x07"), true},
        {"zero-padded header", with(written, 10, "00000012"), true},
        {"blank-padded attributes", pre + img::chunk("AT", " 640 480  16"), true},
        {"signs among the attributes", pre + img::chunk("AT", "+640-001   0"), true},
        {"the 30 bytes alone", written.substr(0, 30), true},
        {"29 bytes", written.substr(0, 29), false},
        {"nothing", "", false},
        {"zeros", std::string(4096, '\0'), false},
        {"MEETING AT", "MEETING AT 10:30:00 in room 5\n", false},
        {"Call me AT", "Call me AT 555-1234 after six\n", false},
        {"LOCATED AT", "LOCATED AT 52.5200, 13.4050\n", false},
        {"lower-case tag", with(written, 8, "at"), false},
        {"another tag first", with(written, 8, "PD"), false},
        // A length of five digits is past any attributes payload.
        {"five-digit length", with(written, 10, "   10012"), false},
        {"length of letters", with(written, 14, "abc"), false},
        // A length header in any of the three alignments a reader takes.
        {"right-aligned header", with(written, 10, "      12"), true},
        {"left-aligned header", with(written, 10, "12      "), true},
        {"left-aligned, zero-padded header", with(written, 10, "0012    "), true},
        {"left-aligned four digits", with(written, 10, "4095    "), true},
        {"left-aligned five digits", with(written, 10, "12345   "), false},
        {"left-aligned, then a letter", with(written, 10, "12     x"), false},
        {"left-aligned, then zero bytes", with(written, 10, std::string("12\0\0\0\0\0\0", 8)),
         false},
        {"centred header", with(written, 10, "   12   "), false},
        {"left-aligned header, letters among the attributes",
         with(with(written, 10, "12      "), 18, "640x"), false},
        {"TOTAL AT", "TOTAL   AT1234    dollars in all\n", false},
        {"PRICE AT", "PRICE   AT12      EUR each, 3 left\n", false},
        {"header holding a zero byte", with(written, 12, std::string(1, '\0')), false},
        {"letters among the attributes", with(written, 18, "640x"), false},
        {"last attribute byte", with(written, 29, "\x7f"), false},
        {"attributes cut by a new line", with(written, 22, "\n"), false},
    };
    for (const row &r : rows)
        EXPECT_EQ(signed_as_img(r.bytes), r.img) << r.name;
}

TEST(Signature, NoBytesAtAll) {
    EXPECT_EQ(imgread_check_signature(nullptr, 0), 0);
    EXPECT_EQ(imgread_check_signature(nullptr, 64), 0);
}

} // namespace
