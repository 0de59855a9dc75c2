// What the interface's tests share: a small image, and a file read back by
// libimgread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgread.h"
#include "imgwrite.h"
#include "writing.hpp"

inline const unsigned char *bytes_of(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
}

// Each image of an img file as RGB samples, read by libimgread; "error: ..."
// in place of the images when it fails.
inline std::vector<std::string> read_back(const std::string &file) {
    std::vector<std::string> images;
    imgread *r = imgread_new_memory(file.data(), file.size());
    imgread_info info;
    int status;
    while ((status = imgread_next_image(r, &info)) == IMGREAD_OK) {
        std::string rgb;
        std::string row(3 * static_cast<size_t>(info.width), '\0');
        while ((status = imgread_read_row(r, reinterpret_cast<unsigned char *>(row.data()),
                                          row.size())) == IMGREAD_OK)
            rgb += row;
        if (status != IMGREAD_END) break;
        images.push_back(rgb);
    }
    if (status == IMGREAD_ERROR) images = {std::string("error: ") + imgread_error(r)};
    imgread_free(r);
    return images;
}

inline const image small = gray_image(2, 2);

inline void write_small(imgwrite *w) {
    ASSERT_EQ(write_image(w, small), IMGWRITE_OK);
}
