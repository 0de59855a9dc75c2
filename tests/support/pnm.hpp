// Builders for PNM and PAM streams, written here from the formats' own rules
// (not by the library under test), and the raw PPM that a round trip through
// img must give for them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pnm {

enum class kind { bitmap, gray, color };

// Samples row by row, depth a pixel (1, or 3 for colour). A bitmap's sample
// is 1 for white and 0 for black, as PAM has it.
struct image {
    int cols;
    int rows;
    int maxval;
    kind what;
    std::vector<uint32_t> samples;
    int depth() const { return what == kind::color ? 3 : 1; }
};

// The ways to write an image: P1 to P6, or P7 (PAM) with the tuple type of
// its kind.
enum class form { p1 = 1, p2, p3, p4, p5, p6, pam };

inline bool fits(const image &im, form f) {
    switch (f) {
    case form::p1:
    case form::p4:
        return im.what == kind::bitmap;
    case form::p2:
    case form::p5:
        return im.what == kind::gray;
    case form::p3:
    case form::p6:
        return im.what == kind::color;
    default:
        return true;
    }
}

// Header separators: plain single spaces and newlines; or every kind of
// white space the formats allow, with comments anywhere they may stand
// (fancy); or comments on lines of their own, the one way of commenting that
// every decoder reads (comment_lines).
struct style {
    bool fancy = false;
    bool comment_lines = false;
};

inline std::string number(long value) {
    return std::to_string(value);
}

inline std::string encode(const image &im, form f, style s = {}) {
    std::string out;
    const char *sep = s.fancy ? " \t# a comment\r\n\v" : s.comment_lines ? "\n# a comment\n" : "\n";
    std::string last_sep = s.fancy ? "# the last comment\n" : "\n";
    if (f == form::pam) {
        const char *type = im.what == kind::bitmap ? "BLACKANDWHITE"
                           : im.what == kind::gray ? "GRAYSCALE"
                                                   : "RGB";
        out = "P7\n";
        if (s.fancy) out += "# made by a test\n\n";
        if (s.comment_lines) out += "# made by a test\n";
        out += "WIDTH " + number(im.cols) + "\nHEIGHT " + number(im.rows) + "\nDEPTH " +
               number(im.depth()) + "\nMAXVAL " + number(im.maxval) + "\n";
        if (s.fancy)
            out += "  TUPLTYPE   " + std::string(type) + "  \n";
        else
            out += "TUPLTYPE " + std::string(type) + "\n";
        out += "ENDHDR\n";
    } else {
        out = "P" + number(static_cast<int>(f)) + sep + number(im.cols) + (s.fancy ? "\t" : " ") +
              number(im.rows);
        if (f != form::p1 && f != form::p4) out += sep + number(im.maxval);
        out += f == form::p1 || f == form::p2 || f == form::p3 ? sep : last_sep;
    }
    size_t per_row = static_cast<size_t>(im.cols) * static_cast<size_t>(im.depth());
    bool plain = f == form::p1 || f == form::p2 || f == form::p3;
    for (int r = 0; r < im.rows; ++r) {
        const uint32_t *row = im.samples.data() + per_row * static_cast<size_t>(r);
        if (f == form::p4) {
            std::string bytes((static_cast<size_t>(im.cols) + 7) / 8, '\0');
            for (size_t j = 0; j < per_row; ++j) {
                if (row[j] == 0) bytes[j / 8] = static_cast<char>(bytes[j / 8] | 0x80 >> (j % 8));
            }
            out += bytes;
        } else if (plain) {
            // Comments may stand among plain samples, but not after the last.
            if (s.fancy) out += "# row " + number(r) + "\n";
            for (size_t j = 0; j < per_row; ++j) {
                uint32_t v = f == form::p1 ? 1 - row[j] : row[j];
                // P1 needs no white space between samples; the fancy style
                // leaves it out there.
                if (f == form::p1 && s.fancy)
                    out += number(v);
                else
                    out += number(v) + (j % 17 == 16 ? "\n" : " ");
            }
            out += "\n";
        } else {
            for (size_t j = 0; j < per_row; ++j) {
                if (im.maxval > 255) out += static_cast<char>(row[j] >> 8);
                out += static_cast<char>(row[j] & 0xff);
            }
        }
    }
    return out;
}

// round(v * 255 / maxval), halves up, from the quotient and remainder.
inline unsigned char scaled(uint32_t v, int maxval) {
    uint64_t whole = static_cast<uint64_t>(v) * 255;
    uint64_t m = static_cast<uint64_t>(maxval);
    uint64_t q = whole / m, r = whole % m;
    return static_cast<unsigned char>(2 * r >= m ? q + 1 : q);
}

// The RGB bytes of the image after scaling: what img_convert must give back.
inline std::string rgb(const image &im) {
    std::string out;
    size_t pixels = static_cast<size_t>(im.cols) * static_cast<size_t>(im.rows);
    out.reserve(3 * pixels);
    for (size_t p = 0; p < pixels; ++p) {
        for (int k = 0; k < 3; ++k) {
            uint32_t v = im.what == kind::color ? im.samples[3 * p + k] : im.samples[p];
            out += static_cast<char>(scaled(v, im.maxval));
        }
    }
    return out;
}

inline std::string ppm(const image &im) {
    return "P6\n" + number(im.cols) + " " + number(im.rows) + "\n255\n" + rgb(im);
}

} // namespace pnm
