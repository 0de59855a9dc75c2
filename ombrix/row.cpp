#include <cstdint>
#include <cstdlib>

#include "internal.hpp"
#include "ombrix.hpp"
#include "system.hpp"
#include "texts.hpp"

void *ombrix_alloc_row(int count, size_t pixel_size) {
    // count * pixel_size must be a size the machine can hold.
    if (count < 0 || (pixel_size != 0 && static_cast<size_t>(count) > SIZE_MAX / pixel_size)) {
        ombrix_fatal(ombrix_text::row_too_large, count);
    }
    // calloc may answer a request for nothing with nullptr; ask for at least one.
    void *row = calloc(count > 0 ? static_cast<size_t>(count) : 1, pixel_size > 0 ? pixel_size : 1);
    if (row == nullptr) ombrix_fatal(ombrix_text::out_of_memory, count);
    return row;
}

void ombrix_free_row(void *row) {
    free(row);
}

unsigned char *ombrix_alloc_image(int cols, int rows, size_t pixel_size) {
    // cols x rows x pixel_size must be a size the machine can hold.
    size_t pixels = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    if (cols < 0 || rows < 0 ||
        (rows != 0 && static_cast<size_t>(cols) > SIZE_MAX / static_cast<size_t>(rows)) ||
        (pixel_size != 0 && pixels > SIZE_MAX / pixel_size)) {
        ombrix_fatal(ombrix_text::image_too_large, cols, rows);
    }
    void *image = ombrix_system::alloc_large(pixels * pixel_size);
    if (image == nullptr) ombrix_fatal(ombrix_text::image_out_of_memory, cols, rows);
    return static_cast<unsigned char *>(image);
}

void ombrix_free_image(unsigned char *image) {
    ombrix_system::free_large(image);
}
