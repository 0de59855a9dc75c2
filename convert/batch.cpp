// Many files converted into a folder, several at a time. Each file's
// conversion is the single-file run's one forward pass, with a state of its
// own on one thread; only which file comes next, the reports and the
// progress are shared. A file that fails is reported and the others go on.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "img_convert.hpp"
#include "ombrix/system.hpp"
#include "ombrix/texts.hpp"
#include "options.hpp"
#include "png.hpp"
#include "progress.hpp"
#include "reports.hpp"

namespace {

struct input_file {
    const char *path;
    std::string name; // the outputs' names before "-K" and the extension
    int same_name_as; // an earlier input whose outputs take the same names, or -1
    uint64_t size;    // for the progress line; 0 when not known
};

struct batch {
    run_options options;
    std::string folder; // with a separator at its end
    const char *extension;
    std::vector<input_file> inputs;
    std::vector<ombrix_system::file_id> input_ids;
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    std::unique_ptr<progress> shown;
};

// A file being written: a temporary beside where it goes, written through a
// buffer.
struct output_file {
    std::string temp;
    int fd = -1;
    int error = 0; // errno of the first failed write
    size_t used = 0;
    unsigned char buffer[1 << 16];
};

bool flush(output_file &out) {
    if (out.error == 0 && out.used != 0 && !ombrix_system::write_all(out.fd, out.buffer, out.used))
        out.error = errno != 0 ? errno : EIO;
    out.used = 0;
    return out.error == 0;
}

bool put(void *user, const void *bytes, size_t size) {
    auto &out = *static_cast<output_file *>(user);
    if (out.error != 0) return false;
    if (out.used + size > sizeof out.buffer && !flush(out)) return false;
    if (size >= sizeof out.buffer) {
        if (!ombrix_system::write_all(out.fd, bytes, size)) out.error = errno != 0 ? errno : EIO;
        return out.error == 0;
    }
    memcpy(out.buffer + out.used, bytes, size);
    out.used += size;
    return true;
}

// What one thread keeps from file to file.
struct worker {
    conversion_state state;
    ombrix_pixel *row_pixels = nullptr;
    unsigned char *row_bytes = nullptr;
    unsigned char *packed = nullptr;
    int row_room = 0; // pixels each of the rows holds
    output_file out;
    png_image *png = nullptr;
    std::string held; // the temporary of a file's first image, whole, whose name waits
    ~worker() {
        free(row_pixels);
        free(row_bytes);
        free(packed);
        png_free(png);
    }
};

// The conversion of one file, on one thread.
struct file_run {
    batch &b;
    worker &w;
    const input_file &in;
    int began = 0;        // images begun
    bool writing = false; // the current image has an output
};

void tell(file_run &r, const char *format, ...) OMBRIX_PRINTF(2, 3);

void tell(file_run &r, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    progress::report_lock hold(*r.b.shown);
    ombrix_file_error(r.in.path, "%s", text);
}

void tell_error(file_run &r, const char *format, int error, const char *name) {
    char shown[512];
    ombrix_printable(shown, sizeof shown, name);
    progress::report_lock hold(*r.b.shown);
    ombrix_file_error(r.in.path, format, shown, strerror(error));
}

std::string output_name(const file_run &r, int image) {
    char number[16] = "";
    if (image > 0) snprintf(number, sizeof number, "-%d", image);
    std::string name = r.b.folder;
    name.append(r.in.name).append(number).append(".").append(r.b.extension);
    return name;
}

// Puts a whole temporary in place under the name of the file's image
// (0: its only one). An input is never replaced, by any name.
bool place(file_run &r, const std::string &temp, int image) {
    std::string name = output_name(r, image);
    ombrix_system::file_id there;
    if (ombrix_system::identify_file(name.c_str(), there)) {
        for (const ombrix_system::file_id &input : r.b.input_ids) {
            if (!ombrix_system::same_id(there, input)) continue;
            ombrix_system::remove_file(temp.c_str());
            char shown[512];
            tell(r, report::output_is_an_input,
                 ombrix_printable(shown, sizeof shown, name.c_str()));
            return false;
        }
    }
    if (ombrix_system::replace_file(temp.c_str(), name.c_str())) return true;
    int error = errno;
    ombrix_system::remove_file(temp.c_str());
    tell_error(r, ombrix_text::create_failed, error, name.c_str());
    return false;
}

std::atomic<uint64_t> temporaries{0};

bool open_output(file_run &r) {
    output_file &out = r.w.out;
    char name[64];
    snprintf(name, sizeof name, ".img_convert-%llu-%llu.part",
             static_cast<unsigned long long>(ombrix_system::process_id()),
             static_cast<unsigned long long>(temporaries.fetch_add(1)));
    out.temp = r.b.folder;
    out.temp.append(name);
    out.used = 0;
    out.error = 0;
    out.fd = ombrix_system::create_new(out.temp.c_str());
    if (out.fd >= 0) return true;
    tell_error(r, ombrix_text::create_failed, errno, out.temp.c_str());
    return false;
}

void abandon_output(file_run &r) {
    if (!r.writing) return;
    ombrix_system::close_file(r.w.out.fd);
    ombrix_system::remove_file(r.w.out.temp.c_str());
    png_free(r.w.png);
    r.w.png = nullptr;
    r.writing = false;
}

bool write_failed(file_run &r) {
    tell(r, ombrix_text::write_failed, strerror(r.w.out.error));
    abandon_output(r);
    return false;
}

// Rows of cols pixels, grown as wider images come.
bool make_rows(file_run &r, int cols) {
    worker &w = r.w;
    if (cols <= w.row_room) return true;
    size_t n = static_cast<size_t>(cols);
    auto *pixels = static_cast<ombrix_pixel *>(realloc(w.row_pixels, n * sizeof(ombrix_pixel)));
    if (pixels != nullptr) w.row_pixels = pixels;
    auto *bytes = static_cast<unsigned char *>(realloc(w.row_bytes, n));
    if (bytes != nullptr) w.row_bytes = bytes;
    auto *packed = static_cast<unsigned char *>(realloc(w.packed, n * 3));
    if (packed != nullptr) w.packed = packed;
    if (pixels == nullptr || bytes == nullptr || packed == nullptr) {
        tell(r, ombrix_text::out_of_memory, cols);
        return false;
    }
    w.row_room = cols;
    return true;
}

bool end_image(file_run &r);

bool begin_image(file_run &r) {
    conversion_state &state = r.w.state;
    ++r.began;
    // A second image: the first one's name is settled.
    if (r.began == 2 && !r.w.held.empty()) {
        std::string held = std::move(r.w.held);
        r.w.held.clear();
        if (!place(r, held, 1)) return false;
    }
    bool png = r.b.options.format == output_format::png;
    if (png && !png_can_hold(state)) {
        if (!ombrix_quiet()) {
            progress::report_lock hold(*r.b.shown);
            ombrix_file_message(r.in.path, report::png_no_pixels, state.cols, state.rows);
        }
        return true;
    }
    if (!make_rows(r, state.cols) || !open_output(r)) return false;
    r.writing = true;
    state.row_pixels = r.w.row_pixels;
    state.row_bytes = r.w.row_bytes;
    if (png) {
        int error = png_begin(state, png_sink{put, &r.w.out}, r.w.png);
        if (error == png_write_failed) return write_failed(r);
        if (error != 0) {
            tell(r, report::png_failed, png_error_text(error));
            abandon_output(r);
            return false;
        }
    } else {
        char header[48];
        int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", state.cols, state.rows);
        if (!put(&r.w.out, header, static_cast<size_t>(n))) return write_failed(r);
    }
    // An image without pixels has no rows: it is whole already.
    return state.step == reader_step::row || end_image(r);
}

bool write_row(file_run &r) {
    conversion_state &state = r.w.state;
    if (!r.writing) return true;
    if (r.w.png != nullptr) {
        int error = png_row(r.w.png, state);
        if (error == png_write_failed) return write_failed(r);
        if (error != 0) {
            tell(r, report::png_failed, png_error_text(error));
            abandon_output(r);
            return false;
        }
    } else {
        ombrix_pack_row(r.w.packed, state.row_pixels, state.cols);
        if (!put(&r.w.out, r.w.packed, static_cast<size_t>(state.cols) * 3)) return write_failed(r);
    }
    return state.step == reader_step::row || end_image(r);
}

bool end_image(file_run &r) {
    if (!r.writing) return true;
    png_free(r.w.png);
    r.w.png = nullptr;
    if (!flush(r.w.out)) return write_failed(r);
    r.writing = false;
    // Closed without waiting for the disk: a run over thousands of files
    // cannot wait for each, and a name never holds part of a file.
    ombrix_system::close_file(r.w.out.fd);
    if (r.began == 1) {
        r.w.held = r.w.out.temp;
        return true;
    }
    return place(r, r.w.out.temp, r.began);
}

// Converts one file; true when all of it converted.
bool convert_file(batch &b, worker &w, const input_file &in) {
    file_run r{b, w, in};
    if (in.same_name_as >= 0) {
        char other[512];
        tell(r, report::same_output_name,
             ombrix_printable(other, sizeof other,
                              b.inputs[static_cast<size_t>(in.same_name_as)].path));
        return false;
    }
    FILE *stream = ombrix_system::open_read(in.path);
    if (stream == nullptr) {
        tell_error(r, ombrix_text::open_failed, errno, in.path);
        return false;
    }
    setvbuf(stream, nullptr, _IONBF, 0);
    conversion_state &state = w.state;
    init_state(state, stream, nullptr);

    bool whole = true;
    for (bool going = true; going;) {
        switch (reader_advance(state)) {
        case reader_event::none:
            break;
        case reader_event::need_more: {
            size_t before = held(state);
            (void)refill(state);
            b.shown->read(held(state) - before);
            break;
        }
        case reader_event::warning:
            if (!ombrix_quiet()) {
                progress::report_lock hold(*b.shown);
                ombrix_file_message(in.path, state.report.format, state.report.first,
                                    state.report.second);
            }
            break;
        case reader_event::image:
            going = whole = begin_image(r);
            break;
        case reader_event::row:
            going = whole = write_row(r);
            break;
        case reader_event::error: {
            progress::report_lock hold(*b.shown);
            ombrix_file_error(in.path, state.report.format, state.report.first,
                              state.report.second);
            whole = going = false;
            break;
        }
        case reader_event::end:
            going = false;
            break;
        }
    }
    // The image a failure fell in is not written; those before it are.
    abandon_output(r);
    if (!w.held.empty()) {
        std::string first = std::move(w.held);
        w.held.clear();
        if (!place(r, first, r.began == 1 ? 0 : 1)) whole = false;
    }
    state.row_pixels = nullptr;
    state.row_bytes = nullptr;
    fclose(stream);
    return whole;
}

void work(batch &b) {
    // Large: on the heap, not on a thread's stack.
    std::unique_ptr<worker> w(new (std::nothrow) worker);
    for (;;) {
        size_t i = b.next.fetch_add(1);
        if (i >= b.inputs.size()) return;
        if (w == nullptr || !convert_file(b, *w, b.inputs[i])) {
            if (w == nullptr) ombrix_file_error(b.inputs[i].path, ombrix_text::out_of_memory, 0);
            b.failed.fetch_add(1);
        }
        b.shown->file_done();
    }
}

// NAME: the base name, less a final ".img" in any case.
std::string name_of(const char *path) {
    std::string base = ombrix_system::base_name(path);
    if (base.size() > 4) {
        std::string end = base.substr(base.size() - 4);
        std::transform(end.begin(), end.end(), end.begin(),
                       [](unsigned char c) { return static_cast<char>(c | 0x20); });
        if (end == ".img") base.resize(base.size() - 4);
    }
    return base;
}

} // namespace

int convert_into_folder(int argc, char **argv, const run_options &options) {
    if (ombrix_output_option()) ombrix_usage_error("%s", report::dir_and_output);
    if (argc < 2) ombrix_usage_error("%s", report::dir_needs_file);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-") == 0) ombrix_usage_error("%s", report::dir_reads_files);
    }
    if (!ombrix_system::make_folders(options.folder)) {
        int error = errno;
        char shown[512];
        ombrix_fatal(report::folder_failed, ombrix_printable(shown, sizeof shown, options.folder),
                     strerror(error));
    }

    batch b;
    b.options = options;
    b.folder = options.folder;
    // Names are joined with '/', which every system takes.
    if (b.folder.back() != '/' && b.folder.back() != '\\') b.folder += '/';
    b.extension = format_extension(options.format);

    // Which inputs take the same names: the later ones fail.
    std::unordered_map<std::string, int> names;
    bool fold = ombrix_system::names_ignore_case();
    uint64_t total = 0;
    for (int i = 1; i < argc; ++i) {
        input_file in{argv[i], name_of(argv[i]), -1, 0};
        std::string key = in.name;
        if (fold) {
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
                return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
            });
        }
        auto [first, fresh] = names.emplace(key, i - 1);
        if (!fresh) in.same_name_as = first->second;
        ombrix_system::file_id id;
        if (ombrix_system::identify_file(in.path, id, &in.size)) {
            b.input_ids.push_back(id);
            total += in.size;
        }
        b.inputs.push_back(in);
    }

    size_t jobs = options.jobs > 0 ? static_cast<size_t>(options.jobs)
                                   : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min(jobs, b.inputs.size());
    bool shown = b.inputs.size() > 1 && !ombrix_quiet() && ombrix_system::is_terminal(stderr);
    b.shown = std::make_unique<progress>(shown, b.inputs.size(), total);

    std::vector<std::thread> threads;
    for (size_t t = 1; t < jobs; ++t) {
        try {
            threads.emplace_back([&b] { work(b); });
        } catch (const std::system_error &) {
            break; // as many as the system gives; this one works too
        }
    }
    work(b);
    for (std::thread &t : threads)
        t.join();
    b.shown->finish();

    int failed = b.failed.load();
    if (failed == 0) return 0;
    int files = static_cast<int>(b.inputs.size());
    ombrix_report(report::batch_summary, files - failed, files, failed);
    return 1;
}
