// The library's driver of the writer that pnm_to_img runs: it takes the rows,
// holds the image, hands it to the shared model at its last row, and turns
// every outcome into a return value with a reason. Every entry point checks
// its arguments and the writer's state first: a call out of place is
// refused, never followed.
#include "imgwrite.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgwrite/reports.hpp"
#include "ombrix/system.hpp"
#include "pnm_to_img/model.hpp"

namespace {

// A report, formatted: the longest is a path's, cut to fit.
constexpr size_t text_size = 512;

struct coded_report {
    imgwrite_code code;
    char text[text_size];
};

enum class stage : uint8_t { between_images, in_image, finished, failed };

} // namespace

struct imgwrite {
    img_model model; // large, and plain data
    imgwrite_write_fn write;
    void *user;
    int fd;          // a path's temporary file, or -1
    char *path;      // where it goes in the end
    char *temporary; // and where it is until then
    stage at;
    bool preamble_written; // with the first image's bytes
    int max_colors;
    bool dither;
    // The image begun.
    int cols;
    int rows;
    int rows_taken;
    imgwrite_format format;
    int entries;
    unsigned char palette[3 * colormap_entries];
    unsigned char *pixels; // 3 bytes a pixel, 1 for gray
    coded_report error;    // the run's, once it failed
    coded_report refusal;  // why the last call was refused, if it was
};

namespace {

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void put(coded_report &out, imgwrite_code code, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out.text, sizeof out.text, format, args);
    va_end(args);
    if (n < 0) out.text[0] = '\0';
    out.code = code;
}

// Formats a refusal; the caller returns what this does.
#define REFUSE(w, code, ...) (put((w)->refusal, code, __VA_ARGS__), IMGWRITE_ERROR)

void clear_refusal(imgwrite *w) {
    w->refusal.code = IMGWRITE_E_NONE;
    w->refusal.text[0] = '\0';
}

void drop_image(imgwrite *w) {
    free(w->pixels);
    w->pixels = nullptr;
    w->at = stage::between_images;
}

void remove_temporary(imgwrite *w) {
    if (w->fd >= 0) {
        ombrix_system::close_file(w->fd);
        w->fd = -1;
    }
    if (w->temporary != nullptr) {
        ombrix_system::remove_file(w->temporary);
        free(w->temporary);
        w->temporary = nullptr;
    }
}

// The run fails for good: what was written cannot be trusted.
void fail_run(imgwrite *w, imgwrite_code code, const char *format, const char *a,
              const char *b = nullptr) {
    if (b != nullptr)
        put(w->error, code, format, a, b);
    else
        put(w->error, code, format, a);
    drop_image(w);
    remove_temporary(w);
    w->at = stage::failed;
}

// Each call begins with no refusal, and a failed or finished writer takes
// none.
int begin(imgwrite *w) {
    clear_refusal(w);
    if (w->at == stage::failed) return IMGWRITE_ERROR;
    if (w->at == stage::finished)
        return REFUSE(w, IMGWRITE_E_MISUSE, "%s", imgwrite_report::finished);
    return IMGWRITE_OK;
}

int refuse_in_image(imgwrite *w, const char *call) {
    return REFUSE(w, IMGWRITE_E_MISUSE, imgwrite_report::in_image, call, w->rows - w->rows_taken,
                  w->rows);
}

// The model's sink. A failed write gives its reason here; the run is
// failed once the model has returned (it still holds the image).
bool to_output(void *user, const void *bytes, size_t size) {
    auto *w = static_cast<imgwrite *>(user);
    if (!w->preamble_written) {
        // Before the first image's bytes, when it is known to go out.
        w->preamble_written = true;
        if (!write_preamble(img_sink{to_output, w})) return false;
    }
    if (w->fd >= 0) {
        if (ombrix_system::write_all(w->fd, bytes, size)) return true;
        int error = errno;
        put(w->error, IMGWRITE_E_WRITE_ERROR, ombrix_text::write_failed,
            error != 0 ? strerror(error) : "nothing written");
        return false;
    }
    if (size == 0 || w->write(w->user, bytes, size) == 0) return true;
    put(w->error, IMGWRITE_E_WRITE_ERROR, ombrix_text::write_failed,
        imgwrite_report::write_refused);
    return false;
}

int write_failed(imgwrite *w) {
    drop_image(w);
    remove_temporary(w);
    w->at = stage::failed;
    return IMGWRITE_ERROR;
}

imgwrite *make() {
    // calloc, not new: the record is large, and plain data.
    auto *w = static_cast<imgwrite *>(calloc(1, sizeof(imgwrite)));
    if (w == nullptr) return nullptr;
    w->fd = -1;
    w->at = stage::between_images;
    return w;
}

char *copy(const char *text, const char *suffix) {
    size_t a = strlen(text), b = strlen(suffix);
    auto *out = static_cast<char *>(malloc(a + b + 1));
    if (out == nullptr) return nullptr;
    memcpy(out, text, a);
    memcpy(out + a, suffix, b + 1);
    return out;
}

// PATH.XXXXXX beside PATH, made new: never a file that was there.
bool create_temporary(imgwrite *w) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    w->temporary = copy(w->path, ".XXXXXX");
    if (w->temporary == nullptr) {
        errno = ENOMEM;
        return false;
    }
    char *tail = w->temporary + strlen(w->path) + 1;
    // Different for each writer and each try, from what this process and
    // this writer alone have.
    uint64_t seed = ombrix_system::process_id() * 0x9e3779b97f4a7c15u ^
                    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w));
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t x = seed + static_cast<uint64_t>(attempt) * 0xbf58476d1ce4e5b9u;
        x ^= x >> 31;
        x *= 0x94d049bb133111ebu;
        x ^= x >> 29;
        for (int i = 0; i < 6; ++i, x /= 62)
            tail[i] = letters[x % 62];
        w->fd = ombrix_system::create_new(w->temporary);
        if (w->fd >= 0) return true;
        if (errno != EEXIST) break;
    }
    int error = errno;
    free(w->temporary);
    w->temporary = nullptr;
    errno = error;
    return false;
}

size_t row_bytes(const imgwrite *w) {
    size_t cols = static_cast<size_t>(w->cols);
    return w->format == IMGWRITE_RGB ? 3 * cols : cols;
}

// The image is whole: out it goes, through the model pnm_to_img runs.
int write_image(imgwrite *w) {
    img_sink sink{to_output, w};
    if (w->format == IMGWRITE_GRAY) {
        size_t pixels = static_cast<size_t>(w->cols) * static_cast<size_t>(w->rows);
        if (!start_gray(w->model, sink, w->cols, w->rows) || !sink.write(w, w->pixels, pixels))
            return write_failed(w);
        drop_image(w);
        return IMGWRITE_OK;
    }
    model_status status =
        write_samples(w->model, sink, w->pixels, w->cols, w->rows, w->max_colors, w->dither);
    switch (status) {
    case model_status::ok:
        drop_image(w);
        return IMGWRITE_OK;
    case model_status::write_failed:
        return write_failed(w);
    case model_status::too_many_colors:
        drop_image(w);
        return REFUSE(w, IMGWRITE_E_TOO_MANY_COLORS, "%s", pnm_report::too_many_colors);
    case model_status::out_of_memory:
        break;
    }
    int cols = w->cols, rows = w->rows;
    drop_image(w);
    return REFUSE(w, IMGWRITE_E_OUT_OF_MEMORY, ombrix_text::image_out_of_memory, cols, rows);
}

} // namespace

extern "C" {

imgwrite *imgwrite_new_callback(imgwrite_write_fn write, void *user) {
    imgwrite *w = make();
    if (w == nullptr) return nullptr;
    w->write = write;
    w->user = user;
    if (write == nullptr) {
        put(w->error, IMGWRITE_E_MISUSE, "%s", imgwrite_report::no_write_function);
        w->at = stage::failed;
    }
    return w;
}

imgwrite *imgwrite_new_path(const char *path) {
    imgwrite *w = make();
    if (w == nullptr) return nullptr;
    if (path == nullptr) {
        put(w->error, IMGWRITE_E_MISUSE, "%s", imgwrite_report::no_path);
        w->at = stage::failed;
        return w;
    }
    w->path = copy(path, "");
    if (w->path == nullptr || !create_temporary(w)) {
        int error = errno;
        fail_run(w, IMGWRITE_E_CREATE, ombrix_text::create_failed, path, strerror(error));
    }
    return w;
}

int imgwrite_set_colors(imgwrite *w, int colors, int dither) {
    if (w == nullptr) return IMGWRITE_ERROR;
    if (begin(w) != IMGWRITE_OK) return IMGWRITE_ERROR;
    if (w->at == stage::in_image) return refuse_in_image(w, "imgwrite_set_colors");
    if (colors != 0 && (colors < 2 || colors > colormap_entries))
        return REFUSE(w, IMGWRITE_E_BAD_COLORS, imgwrite_report::bad_colors, colors);
    w->max_colors = colors;
    w->dither = dither != 0;
    return IMGWRITE_OK;
}

int imgwrite_begin_image(imgwrite *w, int width, int height, imgwrite_format format,
                         const unsigned char *palette, int entries) {
    if (w == nullptr) return IMGWRITE_ERROR;
    if (begin(w) != IMGWRITE_OK) return IMGWRITE_ERROR;
    if (w->at == stage::in_image) return refuse_in_image(w, "imgwrite_begin_image");
    if (width < 1 || width > img_format::largest_attribute || height < 1 ||
        height > img_format::largest_attribute)
        return REFUSE(w, IMGWRITE_E_BAD_SIZE, imgwrite_report::bad_size, width, height);
    // Read as an int, so that a value no enumerator names is seen for what it is.
    int kind = static_cast<int>(format);
    if (kind != IMGWRITE_RGB && kind != IMGWRITE_GRAY && kind != IMGWRITE_INDEXED)
        return REFUSE(w, IMGWRITE_E_BAD_FORMAT, imgwrite_report::bad_format, kind);
    if (format == IMGWRITE_INDEXED) {
        if (entries < 1 || entries > colormap_entries)
            return REFUSE(w, IMGWRITE_E_BAD_PALETTE, imgwrite_report::bad_entries, entries);
        if (palette == nullptr)
            return REFUSE(w, IMGWRITE_E_BAD_PALETTE, "%s", imgwrite_report::no_palette);
    } else if (palette != nullptr || entries != 0) {
        return REFUSE(w, IMGWRITE_E_BAD_PALETTE, "%s", imgwrite_report::unasked_palette);
    }
    // Each side at most 9999: the size fits any machine's size_t.
    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    w->pixels = static_cast<unsigned char *>(malloc(format == IMGWRITE_GRAY ? pixels : 3 * pixels));
    if (w->pixels == nullptr)
        return REFUSE(w, IMGWRITE_E_OUT_OF_MEMORY, ombrix_text::image_out_of_memory, width, height);
    w->cols = width;
    w->rows = height;
    w->rows_taken = 0;
    w->format = format;
    w->entries = format == IMGWRITE_INDEXED ? entries : 0;
    if (w->entries > 0) memcpy(w->palette, palette, 3 * static_cast<size_t>(entries));
    w->at = stage::in_image;
    return IMGWRITE_OK;
}

int imgwrite_write_row(imgwrite *w, const unsigned char *row, size_t size) {
    if (w == nullptr) return IMGWRITE_ERROR;
    if (begin(w) != IMGWRITE_OK) return IMGWRITE_ERROR;
    if (w->at != stage::in_image)
        return REFUSE(w, IMGWRITE_E_MISUSE, "%s", imgwrite_report::no_image_begun);
    if (row == nullptr) return REFUSE(w, IMGWRITE_E_MISUSE, "%s", imgwrite_report::no_row);
    size_t need = row_bytes(w);
    if (size < need)
        return REFUSE(w, IMGWRITE_E_SHORT_ROW, imgwrite_report::short_row, w->cols,
                      static_cast<long long>(need), static_cast<unsigned long long>(size));
    size_t cols = static_cast<size_t>(w->cols);
    // Indexed rows are held as their colours, 3 bytes a pixel.
    size_t held = w->format == IMGWRITE_GRAY ? cols : 3 * cols;
    size_t at = static_cast<size_t>(w->rows_taken) * held;
    if (w->format == IMGWRITE_INDEXED) {
        for (size_t j = 0; j < cols; ++j) {
            if (row[j] >= w->entries)
                return REFUSE(w, IMGWRITE_E_BAD_INDEX, imgwrite_report::bad_index, row[j],
                              static_cast<int>(j), w->entries);
        }
        // Held as its colours: the image is written as an RGB image of the
        // same pixels is.
        unsigned char *to = w->pixels + at;
        for (size_t j = 0; j < cols; ++j)
            memcpy(to + 3 * j, w->palette + 3 * row[j], 3);
    } else {
        memcpy(w->pixels + at, row, need);
    }
    if (++w->rows_taken < w->rows) return IMGWRITE_OK;
    return write_image(w);
}

int imgwrite_finish(imgwrite *w) {
    if (w == nullptr) return IMGWRITE_ERROR;
    if (begin(w) != IMGWRITE_OK) return IMGWRITE_ERROR;
    if (w->at == stage::in_image) return refuse_in_image(w, "imgwrite_finish");
    if (!w->preamble_written)
        return REFUSE(w, IMGWRITE_E_NO_IMAGE, "%s", imgwrite_report::no_image);
    if (w->fd >= 0) {
        // Every byte on disk before the name says the file is whole.
        int fd = w->fd;
        w->fd = -1;
        if (!ombrix_system::sync_close(fd)) {
            fail_run(w, IMGWRITE_E_WRITE_ERROR, ombrix_text::write_failed, strerror(errno));
            return IMGWRITE_ERROR;
        }
        if (!ombrix_system::replace_file(w->temporary, w->path)) {
            fail_run(w, IMGWRITE_E_CREATE, ombrix_text::create_failed, w->path, strerror(errno));
            return IMGWRITE_ERROR;
        }
        free(w->temporary);
        w->temporary = nullptr;
    }
    free_model(w->model);
    w->at = stage::finished;
    return IMGWRITE_OK;
}

const char *imgwrite_error(const imgwrite *w) {
    if (w == nullptr) return imgwrite_report::no_writer;
    if (w->refusal.code != IMGWRITE_E_NONE) return w->refusal.text;
    return w->error.text;
}

imgwrite_code imgwrite_error_code(const imgwrite *w) {
    if (w == nullptr) return IMGWRITE_E_MISUSE;
    if (w->refusal.code != IMGWRITE_E_NONE) return w->refusal.code;
    return w->error.code;
}

void imgwrite_free(imgwrite *w) {
    if (w == nullptr) return;
    drop_image(w);
    remove_temporary(w);
    free_model(w->model);
    free(w->path);
    free(w);
}

const char *imgwrite_version(void) {
    return IMGWRITE_VERSION_STRING;
}

} // extern "C"
