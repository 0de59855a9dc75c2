// The pictures of suite/write as their bytes say, for the drivers that hand
// them to a writer in process: PNM (P4, P5, P6) and PNG of 8 bits a sample
// (gray, RGB, a palette, with alpha or not), one image each.
#pragma once

#include <string>
#include <vector>

struct picture {
    int width = 0;
    int height = 0;
    int channels = 0;              // 1 gray or a palette's index, 2 gray and alpha, 3 RGB, 4 RGBA
    unsigned maxval = 0;           // of the samples: 255, or 65535 for 16 bits
    bool bilevel = false;          // a PBM: gray 0 (black) and 255 (white)
    std::vector<unsigned> samples; // channels a pixel, row after row
    std::string palette;           // for a palette's indices: 3 bytes an entry
    std::string alphas;            // the alpha of the palette's first entries (PNG's tRNS)

    bool indexed() const { return !palette.empty(); }
    bool has_alpha() const { return channels == 2 || channels == 4 || !alphas.empty(); }
    // The pixels as 8-bit RGBA, alpha not multiplied in. Only for 8 bits.
    std::string rgba() const;
};

// Reads a picture, telling PNM and PNG by their first bytes; throws
// std::runtime_error for what it does not read.
picture read_picture(const std::string &path);
