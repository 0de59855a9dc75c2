// The library's driver of the reader that img_convert runs: it supplies the
// bytes (from memory, a callback or pushes), keeps the row, and turns the
// reports into return values, codes and warning calls. Every entry point
// checks its arguments and the reader's state first: a call out of place is
// refused, never followed.
#include "imgread.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "convert/img_convert.hpp"
#include "format/img_signature.hpp"
#include "imgread/reports.hpp"

namespace {

enum class source_kind : uint8_t { memory, callback, push };

// A report's text, as img_convert prints it after its "img_convert: ".
constexpr size_t text_size = 160;

// A report with its code, formatted.
struct coded_report {
    imgread_code code;
    char text[text_size];
};

} // namespace

struct imgread {
    conversion_state state; // its storage holds what the callback gave
    source_kind source;
    bool ended; // imgread_push_end was called
    imgread_read_fn read;
    void *read_user;
    unsigned char *pushed; // what was pushed and is not yet read, at ahead.bytes
    size_t pushed_capacity;
    imgread_warning_fn warning;
    void *warning_user;
    int32_t rows_left;    // of the current image
    bool image_current;   // imgread_next_image described an image, which is not left yet
    bool in_handler;      // the warning handler is running
    coded_report error;   // the run's, once it failed
    coded_report refusal; // why the last call was refused, if it was
};

namespace {

imgread_code code_of(const char *text) {
    for (const imgread_coded_text &entry : imgread_codes) {
        if (strcmp(entry.text, text) == 0) return entry.code;
    }
    // Every report is in the table; a test holds them together.
    return IMGREAD_E_NONE;
}

void format(coded_report &out, const reader_report &report) {
    int n = snprintf(out.text, sizeof out.text, report.format, report.first, report.second);
    if (n < 0) out.text[0] = '\0';
    out.code = code_of(report.format);
}

imgread *make(source_kind source) {
    // calloc, not new: the record is large, and plain data.
    auto *r = static_cast<imgread *>(calloc(1, sizeof(imgread)));
    if (r == nullptr) return nullptr;
    init_state(r->state, nullptr, nullptr);
    r->source = source;
    return r;
}

void fail_run(imgread *r, const char *text, int32_t first = 0) {
    (void)fail(r->state, text, first, 0);
    format(r->error, r->state.report);
}

bool failed(const imgread *r) {
    return r->state.step == reader_step::failed;
}

int refuse(imgread *r, const char *text) {
    r->refusal.code = code_of(text);
    snprintf(r->refusal.text, sizeof r->refusal.text, "%s", text);
    return IMGREAD_ERROR;
}

void clear_refusal(imgread *r) {
    r->refusal.code = IMGREAD_E_NONE;
    r->refusal.text[0] = '\0';
}

// Each call begins with no refusal: the last one's reason lasts until then.
// The warning handler runs in the middle of a step, where no call can be
// taken.
int begin(imgread *r) {
    if (r->in_handler) return refuse(r, imgread_report::called_from_handler);
    clear_refusal(r);
    return IMGREAD_OK;
}

// Reads what the callback gives behind what is held, moved to the front.
void read_more(imgread *r) {
    input_buffer &in = r->state.ahead;
    size_t held = in.end - in.start;
    memmove(r->state.storage, r->state.storage + in.start, held);
    in.bytes = r->state.storage;
    in.start = 0;
    in.end = held;
    size_t room = input_buffer_size - held;
    size_t got = r->read(r->read_user, r->state.storage + held, room);
    // A callback that claims more than it was given room for is failing.
    if (got == static_cast<size_t>(-1) || got > room) {
        in.drained = true;
        in.failed = true;
    } else if (got == 0) {
        in.drained = true;
    } else {
        in.end += got;
    }
}

// Runs the reader to its next image, row or end; warnings go to the
// handler on the way. Anything else is the caller's return value.
int advance(imgread *r, reader_event &got) {
    for (;;) {
        reader_event event = reader_advance(r->state);
        switch (event) {
        case reader_event::none:
            continue;
        case reader_event::need_more:
            if (r->source != source_kind::callback) return IMGREAD_NEED_MORE;
            read_more(r);
            continue;
        case reader_event::warning:
            if (r->warning != nullptr) {
                coded_report warning;
                format(warning, r->state.report);
                r->in_handler = true;
                r->warning(r->warning_user, warning.code, warning.text);
                r->in_handler = false;
                // What the handler was refused is not this call's answer.
                clear_refusal(r);
            }
            continue;
        case reader_event::error:
            format(r->error, r->state.report);
            return IMGREAD_ERROR;
        case reader_event::image:
        case reader_event::row:
        case reader_event::end:
            got = event;
            return IMGREAD_OK;
        }
    }
}

void free_row(imgread *r) {
    free(r->state.row_pixels);
    r->state.row_pixels = nullptr;
    free(r->state.row_bytes);
    r->state.row_bytes = nullptr;
    r->rows_left = 0;
}

// The next row of the current image into out, which holds size bytes: as
// RGB (3 bytes a pixel) or as the file's own bytes (1). Both kinds of call
// take the same next row: the reader gives every row both ways.
int read_next_row(imgread *r, unsigned char *out, size_t size, size_t pixel_size,
                  const char *no_buffer) {
    if (r == nullptr) return IMGREAD_ERROR;
    if (begin(r) != IMGREAD_OK) return IMGREAD_ERROR;
    if (out == nullptr && size != 0) return refuse(r, no_buffer);
    if (failed(r)) return IMGREAD_ERROR;
    if (r->rows_left == 0) return IMGREAD_END;
    // cols is 1 to 9999 while rows are left: the product cannot overflow.
    size_t need = static_cast<size_t>(r->state.cols) * pixel_size;
    if (size < need) {
        snprintf(r->refusal.text, sizeof r->refusal.text, imgread_report::short_buffer,
                 r->state.cols, static_cast<long long>(need),
                 static_cast<unsigned long long>(size));
        r->refusal.code = IMGREAD_E_SHORT_BUFFER;
        return IMGREAD_ERROR;
    }
    reader_event event = reader_event::none;
    int status = advance(r, event);
    if (status != IMGREAD_OK) return status;
    // While rows are left, the reader stops at nothing but a row.
    --r->rows_left;
    if (pixel_size == 3) {
        ombrix_pack_row(out, r->state.row_pixels, r->state.cols);
    } else {
        memcpy(out, r->state.row_bytes, need);
    }
    return IMGREAD_OK;
}

// What a caller learns of the image that begins.
imgread_info describe(const conversion_state &s) {
    int entries = s.have_colormap ? std::max(s.cmaplen, int32_t{0}) : 0;
    return imgread_info{s.cols, s.rows, s.have_colormap ? 1 : 0, entries};
}

} // namespace

extern "C" {

imgread *imgread_new_memory(const void *data, size_t size) {
    imgread *r = make(source_kind::memory);
    if (r == nullptr) return nullptr;
    input_buffer &in = r->state.ahead;
    if (data != nullptr) {
        in.bytes = static_cast<const unsigned char *>(data);
        in.end = size;
    } else if (size != 0) {
        fail_run(r, imgread_report::no_memory_bytes);
    }
    in.drained = true;
    return r;
}

imgread *imgread_new_callback(imgread_read_fn read, void *user) {
    imgread *r = make(source_kind::callback);
    if (r == nullptr) return nullptr;
    r->read = read;
    r->read_user = user;
    if (read == nullptr) {
        r->state.ahead.drained = true;
        fail_run(r, imgread_report::no_read_function);
    }
    return r;
}

imgread *imgread_new_push(void) {
    return make(source_kind::push);
}

int imgread_push(imgread *r, const void *data, size_t size) {
    if (r == nullptr) return IMGREAD_ERROR;
    if (begin(r) != IMGREAD_OK) return IMGREAD_ERROR;
    if (r->source != source_kind::push) return refuse(r, imgread_report::push_not_pushed);
    if (r->ended) return refuse(r, imgread_report::push_after_end);
    if (data == nullptr && size != 0) return refuse(r, imgread_report::no_push_bytes);
    if (failed(r)) return IMGREAD_ERROR;
    if (size == 0) return IMGREAD_OK;
    input_buffer &in = r->state.ahead;
    size_t held = in.end - in.start;
    // Twice what is held must stay countable, with room to spare.
    if (size > SIZE_MAX / 4 - held) {
        fail_run(r, imgread_report::out_of_memory_input);
        return IMGREAD_ERROR;
    }
    size_t need = held + size;
    if (in.bytes == r->pushed && size <= r->pushed_capacity - in.end) {
        // Room behind what is held: a push of a byte costs a byte.
        memcpy(r->pushed + in.end, data, size);
        in.end += size;
        return IMGREAD_OK;
    }
    if (need > r->pushed_capacity / 2) {
        // Twice what is needed, so that what is held is moved to the front
        // again only after as many bytes more have come.
        size_t capacity = std::max(2 * need, size_t{8192});
        auto *grown = static_cast<unsigned char *>(malloc(capacity));
        if (grown == nullptr) {
            fail_run(r, imgread_report::out_of_memory_input);
            return IMGREAD_ERROR;
        }
        if (held != 0) memcpy(grown, in.bytes + in.start, held);
        free(r->pushed);
        r->pushed = grown;
        r->pushed_capacity = capacity;
    } else if (held != 0) {
        memmove(r->pushed, in.bytes + in.start, held);
    }
    memcpy(r->pushed + held, data, size);
    in.bytes = r->pushed;
    in.start = 0;
    in.end = need;
    return IMGREAD_OK;
}

int imgread_push_end(imgread *r) {
    if (r == nullptr) return IMGREAD_ERROR;
    if (begin(r) != IMGREAD_OK) return IMGREAD_ERROR;
    if (r->source != source_kind::push) return refuse(r, imgread_report::push_end_not_pushed);
    r->ended = true;
    r->state.ahead.drained = true;
    return IMGREAD_OK;
}

int imgread_set_warning_handler(imgread *r, imgread_warning_fn fn, void *user) {
    if (r == nullptr) return IMGREAD_ERROR;
    if (begin(r) != IMGREAD_OK) return IMGREAD_ERROR;
    r->warning = fn;
    r->warning_user = user;
    return IMGREAD_OK;
}

int imgread_next_image(imgread *r, imgread_info *info) {
    if (r == nullptr) return IMGREAD_ERROR;
    if (begin(r) != IMGREAD_OK) return IMGREAD_ERROR;
    // The image left behind: its colormap may change from here on.
    r->image_current = false;
    for (;;) {
        reader_event event = reader_event::none;
        int status = advance(r, event);
        if (status != IMGREAD_OK) return status;
        if (event == reader_event::end) {
            free_row(r);
            return IMGREAD_END;
        }
        if (event == reader_event::row) {
            // A row of an image the caller has left.
            --r->rows_left;
            continue;
        }
        free_row(r);
        conversion_state &s = r->state;
        if (s.step == reader_step::row) {
            // At most 9999 pixels: the attributes give four digits.
            s.row_pixels = static_cast<ombrix_pixel *>(
                calloc(static_cast<size_t>(s.cols), sizeof(ombrix_pixel)));
            s.row_bytes = static_cast<unsigned char *>(malloc(static_cast<size_t>(s.cols)));
            if (s.row_pixels == nullptr || s.row_bytes == nullptr) {
                free_row(r);
                fail_run(r, ombrix_text::out_of_memory, s.cols);
                return IMGREAD_ERROR;
            }
            r->rows_left = s.rows;
        }
        r->image_current = true;
        if (info != nullptr) *info = describe(s);
        return IMGREAD_OK;
    }
}

int imgread_read_row(imgread *r, unsigned char *rgb, size_t size) {
    return read_next_row(r, rgb, size, 3, imgread_report::no_row_buffer);
}

int imgread_read_index_row(imgread *r, unsigned char *bytes, size_t size) {
    return read_next_row(r, bytes, size, 1, imgread_report::no_index_row_buffer);
}

int imgread_colormap(imgread *r, unsigned char *rgb, size_t size) {
    if (r == nullptr) return IMGREAD_ERROR;
    if (begin(r) != IMGREAD_OK) return IMGREAD_ERROR;
    if (rgb == nullptr && size != 0) return refuse(r, imgread_report::no_colormap_buffer);
    if (!r->image_current) return refuse(r, imgread_report::colormap_without_image);
    if (!r->state.have_colormap) return refuse(r, imgread_report::colormap_of_gray);
    if (size < IMGREAD_COLORMAP_SIZE) {
        snprintf(r->refusal.text, sizeof r->refusal.text, imgread_report::short_colormap_buffer,
                 static_cast<unsigned long long>(size));
        r->refusal.code = IMGREAD_E_SHORT_BUFFER;
        return IMGREAD_ERROR;
    }
    // The entries the rows are mapped through, the one past them left out.
    ombrix_pack_row(rgb, r->state.colormap, colormap_entries);
    return IMGREAD_OK;
}

const char *imgread_error(const imgread *r) {
    if (r == nullptr) return imgread_report::no_reader;
    if (r->refusal.code != IMGREAD_E_NONE) return r->refusal.text;
    return r->error.text;
}

imgread_code imgread_error_code(const imgread *r) {
    if (r == nullptr) return IMGREAD_E_MISUSE;
    if (r->refusal.code != IMGREAD_E_NONE) return r->refusal.code;
    return r->error.code;
}

void imgread_free(imgread *r) {
    if (r == nullptr) return;
    free(r->state.row_pixels);
    free(r->state.row_bytes);
    free(r->pushed);
    free(r);
}

const char *imgread_version(void) {
    return IMGREAD_VERSION_STRING;
}

int imgread_check_signature(const void *bytes, size_t size) {
    return img_format::has_signature(static_cast<const unsigned char *>(bytes), size) ? 1 : 0;
}

} // extern "C"
