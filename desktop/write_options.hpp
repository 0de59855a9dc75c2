// What the GdkPixbuf loader and the Qt plugin share when they write img
// files: the options a host passes as text, and transparency laid over white.
#pragma once

#include <cstdlib>
#include <string>

// A picture of more colours than this is reduced to it, as the page reduces
// one; one of fewer is written as it is.
inline constexpr int img_default_colors = 256;

struct img_write_options {
    int colors = img_default_colors;
    int dither = 0;
};

// Takes one option given as text. Returns "" when it was taken, the reason
// it was refused otherwise; known is false for a key that is neither.
inline std::string img_take_option(img_write_options &options, const std::string &key,
                                   const std::string &value, bool &known) {
    known = true;
    if (key == "colors") {
        // Digits alone: strtol would let " 16" or "16abc" pass.
        bool digits = !value.empty() && value.size() <= 3 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
        long colors = digits ? std::strtol(value.c_str(), nullptr, 10) : 0;
        if (colors < 2 || colors > 256)
            return "colors must be a whole number from 2 to 256, not \"" + value + "\"";
        options.colors = int(colors);
        return "";
    }
    if (key == "dither") {
        if (value != "0" && value != "1") return "dither must be 0 or 1, not \"" + value + "\"";
        options.dither = value == "1";
        return "";
    }
    known = false;
    return "img takes no option \"" + key + "\": only colors (2 to 256) and dither (0 or 1)";
}

// img has no transparency: a pixel that is not wholly opaque is laid over
// white, as the page lays a picture's, so that both make the same file of
// it. The sample is not premultiplied. The page rounds
// (sample * alpha + 255 * (255 - alpha)) / 255 to the nearest; that sum is
// never half way between two multiples of 255 (255 is odd), so adding 127
// before dividing rounds it the same.
inline unsigned char img_over_white(unsigned sample, unsigned alpha) {
    return static_cast<unsigned char>((sample * alpha + 255 * (255 - alpha) + 127) / 255);
}
