// A build without a PNG library: -f png is refused before any file is read.
#include "png.hpp"

struct png_image {};

const int png_write_failed = -1;

bool png_available() {
    return false;
}

png_kind png_kind_of(const conversion_state &) {
    return png_kind::rgb;
}

int png_begin(const conversion_state &, png_sink, png_image *&image) {
    image = nullptr;
    return 1;
}

int png_row(png_image *, const conversion_state &) {
    return 1;
}

const char *png_error_text(int) {
    return "no PNG in this build";
}

void png_free(png_image *) {}
