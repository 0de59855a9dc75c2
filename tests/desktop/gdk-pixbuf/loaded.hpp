// An img file loaded through GdkPixbuf, and what img_convert makes of it.
#pragma once

#include <string>
#include <vector>

struct loaded {
    bool ok = false;   // the loader closed without an error
    std::string error; // its GError's text otherwise
    bool has_pixbuf = false;
    int width = 0;
    int height = 0;
    std::string rgb;  // width * 3 bytes a row, as the pixbuf holds them
    int prepared = 0; // area-prepared signals
    size_t fed_when_prepared = 0;
    std::vector<int> updated_rows; // first row of each area-updated, in order
    int rows_updated = 0;
};

// Feeds the bytes to a GdkPixbufLoader for the "img" loader, step bytes a
// write (all at once for 0), and closes it; the pixels are copied out when
// asked.
loaded load_img(const std::string &bytes, size_t step, bool keep_pixels = true);

// What img_convert writes for the same bytes, as a loader should give it:
// its first image, or its error text, with the rows written before a cut.
struct converted {
    bool image = false; // a first image was begun
    bool whole = false; // and all its rows were written
    int width = 0;
    int height = 0;
    std::string rgb;   // the rows written
    std::string error; // the text of the report that ended the run, if any
};
converted convert_img(const std::string &bytes);

// The file type GIO gives the file at path, by its name and its content.
std::string content_type(const std::string &path);
