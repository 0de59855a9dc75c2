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
    ombrix_system::output_file out; // a path's file
    char *path;                     // as given, for reports; nullptr for a callback
    stage at;
    bool preamble_written; // with the first image's bytes
    bool in_callback;      // the write callback runs: the writer takes no call
    bool free_asked;       // imgwrite_free was called from inside it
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

// The run fails for good: what was written cannot be trusted, and a path's
// file is given up at once, its temporary removed.
int fail_run(imgwrite *w) {
    drop_image(w);
    ombrix_system::output_discard(w->out);
    w->at = stage::failed;
    return IMGWRITE_ERROR;
}

// Why a path's file failed, in the words of what it blames.
int fail_output(imgwrite *w) {
    const ombrix_system::output_file &out = w->out;
    const char *reason = strerror(out.error);
    switch (out.blame) {
    case ombrix_system::output_blame::writing:
        put(w->error, IMGWRITE_E_WRITE_ERROR, ombrix_text::write_failed, reason);
        break;
    case ombrix_system::output_blame::folder:
        put(w->error, IMGWRITE_E_CREATE, ombrix_text::create_in_folder_failed, w->path,
            ombrix_system::output_folder(out), reason);
        break;
    case ombrix_system::output_blame::file:
        put(w->error, IMGWRITE_E_CREATE, ombrix_text::create_failed, w->path, reason);
        break;
    }
    return fail_run(w);
}

// Each call begins with no refusal, and a failed or finished writer takes
// none; nor does a writer whose callback runs, which is in the middle of a
// call already.
int begin(imgwrite *w, const char *call) {
    if (w->in_callback) return REFUSE(w, IMGWRITE_E_MISUSE, imgwrite_report::in_callback, call);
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
    if (w->path != nullptr) return ombrix_system::output_write(w->out, bytes, size);
    if (size == 0) return true;
    w->in_callback = true;
    int status = w->write(w->user, bytes, size);
    w->in_callback = false;
    // What a call from inside the callback was refused for was the
    // callback's to read; this call's outcome is its own.
    clear_refusal(w);
    if (w->free_asked) {
        // Nothing more goes to a callback whose caller has freed the writer.
        put(w->error, IMGWRITE_E_MISUSE, "%s", imgwrite_report::freed_in_callback);
        return false;
    }
    if (status == 0) return true;
    put(w->error, IMGWRITE_E_WRITE_ERROR, ombrix_text::write_failed,
        imgwrite_report::write_refused);
    return false;
}

// A write failed: the output's own failure, or the callback's.
int write_failed(imgwrite *w) {
    if (w->path != nullptr) return fail_output(w);
    return fail_run(w);
}

imgwrite *make() {
    // calloc, not new: the record is large, and plain data.
    auto *w = static_cast<imgwrite *>(calloc(1, sizeof(imgwrite)));
    if (w == nullptr) return nullptr;
    w->at = stage::between_images;
    return w;
}

void destroy(imgwrite *w) {
    drop_image(w);
    ombrix_system::output_discard(w->out);
    free_model(w->model);
    free(w->path);
    free(w);
}

char *copy(const char *text) {
    size_t size = strlen(text) + 1;
    auto *out = static_cast<char *>(malloc(size));
    if (out != nullptr) memcpy(out, text, size);
    return out;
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
    w->path = copy(path);
    if (w->path == nullptr) {
        put(w->error, IMGWRITE_E_CREATE, ombrix_text::create_failed, path, strerror(ENOMEM));
        w->at = stage::failed;
    } else if (!ombrix_system::output_open(w->out, path)) {
        fail_output(w);
    }
    return w;
}

int imgwrite_set_colors(imgwrite *w, int colors, int dither) {
    if (w == nullptr) return IMGWRITE_ERROR;
    if (begin(w, "imgwrite_set_colors") != IMGWRITE_OK) return IMGWRITE_ERROR;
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
    if (begin(w, "imgwrite_begin_image") != IMGWRITE_OK) return IMGWRITE_ERROR;
    if (w->at == stage::in_image) return refuse_in_image(w, "imgwrite_begin_image");
    if (width < 1 || width > img_format::largest_attribute || height < 1 ||
        height > img_format::largest_attribute)
        return REFUSE(w, IMGWRITE_E_BAD_SIZE, imgwrite_report::bad_size, width, height);
    // A C caller may pass any int. Its bytes are read as one: loading a value
    // no enumerator names as the enumeration is undefined in C++.
    int kind;
    static_assert(sizeof kind == sizeof format, "an enumeration is passed as an int");
    memcpy(&kind, &format, sizeof kind);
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
    if (begin(w, "imgwrite_write_row") != IMGWRITE_OK) return IMGWRITE_ERROR;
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
    int status = write_image(w);
    if (w->free_asked) {
        // Freed from inside the callback: now that it has returned.
        destroy(w);
        return IMGWRITE_ERROR;
    }
    return status;
}

int imgwrite_finish(imgwrite *w) {
    if (w == nullptr) return IMGWRITE_ERROR;
    if (begin(w, "imgwrite_finish") != IMGWRITE_OK) return IMGWRITE_ERROR;
    if (w->at == stage::in_image) return refuse_in_image(w, "imgwrite_finish");
    if (!w->preamble_written)
        return REFUSE(w, IMGWRITE_E_NO_IMAGE, "%s", imgwrite_report::no_image);
    if (w->path != nullptr) {
        // Every byte on disk before the name says the file is whole.
        if (!ombrix_system::output_commit(w->out)) return fail_output(w);
        ombrix_system::output_discard(w->out);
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
    // The call that runs the callback holds the writer: it frees it as it
    // returns.
    if (w->in_callback) {
        w->free_asked = true;
        return;
    }
    destroy(w);
}

const char *imgwrite_version(void) {
    return IMGWRITE_VERSION_STRING;
}

} // extern "C"
