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
#include <mutex>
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
    // Which files failed, each once: a later file's image may fail after
    // the file was converted, when an earlier one takes its name.
    std::unique_ptr<std::atomic<bool>[]> failed;
    // The names outputs were put in place under, and by which file: where
    // two files' images would take one name (x.img's second image and
    // x-2.img's only one), the earlier file on the command line keeps it,
    // whichever comes first, so that any number of jobs gives the same files.
    std::mutex names_lock;
    std::unordered_map<std::string, size_t> placed;
    std::unique_ptr<progress> shown;
};

// A file being written: whole at its name or not there at all, written
// through a buffer.
struct output {
    ombrix_system::output_file file{};
    size_t used = 0;
    // As large as the pieces a pipe or a copy moves: a large image goes out in
    // few writes.
    unsigned char buffer[1 << 17];
};

bool flush(output &out) {
    bool done = out.used == 0 || ombrix_system::output_write(out.file, out.buffer, out.used);
    out.used = 0;
    return done;
}

bool put(void *user, const void *bytes, size_t size) {
    auto &out = *static_cast<output *>(user);
    if (out.file.error != 0) return false;
    if (out.used + size > sizeof out.buffer && !flush(out)) return false;
    if (size >= sizeof out.buffer) return ombrix_system::output_write(out.file, bytes, size);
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
    output outputs[2];
    output *current = &outputs[0]; // the image being written
    output *held = &outputs[1];    // a file's first image, whole, until its name is settled
    png_image *png = nullptr;
    ~worker() {
        free(row_pixels);
        free(row_bytes);
        free(packed);
        png_free(png);
        for (output &out : outputs)
            ombrix_system::output_discard(out.file);
    }
};

// The conversion of one file, on one thread.
struct file_run {
    batch &b;
    worker &w;
    size_t index;
    const input_file &in;
    int began = 0;        // images begun
    bool writing = false; // the current image has an output
    bool holding = false; // the first image waits for its name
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

// Why an output failed, in the words of what it blames.
bool output_failed(file_run &r, const ombrix_system::output_file &file, const std::string &name) {
    char shown[512];
    ombrix_printable(shown, sizeof shown, name.c_str());
    const char *reason = strerror(file.error);
    switch (file.blame) {
    case ombrix_system::output_blame::writing:
        tell(r, ombrix_text::write_failed, reason);
        break;
    case ombrix_system::output_blame::folder: {
        char folder[512];
        ombrix_printable(folder, sizeof folder, ombrix_system::output_folder(file));
        tell(r, ombrix_text::create_in_folder_failed, shown, folder, reason);
        break;
    }
    case ombrix_system::output_blame::file:
        tell(r, ombrix_text::create_failed, shown, reason);
        break;
    }
    return false;
}

std::string output_name(const file_run &r, int image) {
    char number[16] = "";
    if (image > 0) snprintf(number, sizeof number, "-%d", image);
    std::string name = r.b.folder;
    name.append(r.in.name).append(number).append(".").append(r.b.extension);
    return name;
}

std::string name_key(std::string name) {
    if (ombrix_system::names_ignore_case()) {
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        });
    }
    return name;
}

// Commits an output under its name unless an earlier file has the name; one
// at a time, so that the name holds the earliest file's output in the end.
bool claim_and_commit(file_run &r, ombrix_system::output_file &file, const std::string &name) {
    batch &b = r.b;
    std::lock_guard<std::mutex> hold(b.names_lock);
    auto [owner, fresh] = b.placed.emplace(name_key(name), r.index);
    if (!fresh && owner->second < r.index) {
        char other[512];
        tell(r, report::same_output_name,
             ombrix_printable(other, sizeof other, b.inputs[owner->second].path));
        return false;
    }
    if (!fresh) {
        // A later file put its image there first: it fails, and this one
        // takes the name.
        size_t later = owner->second;
        owner->second = r.index;
        b.failed[later] = true;
        char other[512];
        ombrix_printable(other, sizeof other, r.in.path);
        progress::report_lock lock(*b.shown);
        ombrix_file_error(b.inputs[later].path, report::same_output_name, other);
    }
    // Not waiting for the disk: a run over thousands of files cannot wait
    // for each, and a name never holds part of a file all the same.
    return ombrix_system::output_commit(file, false) || output_failed(r, file, name);
}

// Puts a whole output in place under the name of the file's image (0: its
// only one); opened under the name of an only image, the first of several
// takes its own now. An input is never replaced, by any name.
bool place(file_run &r, output &out, int image) {
    std::string name = output_name(r, image);
    ombrix_system::output_file &file = out.file;
    bool placed = flush(out) && (image != 1 || ombrix_system::output_rename(file, name.c_str()));
    ombrix_system::file_id there;
    if (placed && ombrix_system::identify_file(name.c_str(), there)) {
        for (const ombrix_system::file_id &input : r.b.input_ids) {
            if (!ombrix_system::same_id(there, input)) continue;
            ombrix_system::output_discard(file);
            char shown[512];
            tell(r, report::output_is_an_input,
                 ombrix_printable(shown, sizeof shown, name.c_str()));
            return false;
        }
    }
    if (placed)
        placed = claim_and_commit(r, file, name);
    else
        output_failed(r, file, name);
    ombrix_system::output_discard(file);
    return placed;
}

// The output of the file's next image, opened under the name it has if it
// is the file's only one.
bool open_output(file_run &r) {
    output &out = *r.w.current;
    out.used = 0;
    std::string name = output_name(r, r.began == 1 ? 0 : r.began);
    if (ombrix_system::output_open(out.file, name.c_str())) return true;
    output_failed(r, out.file, name);
    ombrix_system::output_discard(out.file);
    return false;
}

void abandon_output(file_run &r) {
    if (!r.writing) return;
    ombrix_system::output_discard(r.w.current->file);
    png_free(r.w.png);
    r.w.png = nullptr;
    r.writing = false;
}

bool write_failed(file_run &r) {
    output_failed(r, r.w.current->file, "");
    abandon_output(r);
    return false;
}

// The PNG library refused: a write that failed is the output's fault, any
// other refusal the library's own.
bool png_failed(file_run &r, int error) {
    if (error == png_write_failed) return write_failed(r);
    tell(r, report::png_failed, png_error_text(error));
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
    if (r.began == 2 && r.holding) {
        r.holding = false;
        if (!place(r, *r.w.held, 1)) return false;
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
        int error = png_begin(state, png_sink{put, r.w.current}, r.w.png);
        if (error != 0) return png_failed(r, error);
    } else {
        char header[48];
        int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", state.cols, state.rows);
        if (!put(r.w.current, header, static_cast<size_t>(n))) return write_failed(r);
    }
    // An image without pixels has no rows: it is whole already.
    return state.step == reader_step::row || end_image(r);
}

bool write_row(file_run &r) {
    conversion_state &state = r.w.state;
    if (!r.writing) return true;
    if (r.w.png != nullptr) {
        int error = png_row(r.w.png, state);
        if (error != 0) return png_failed(r, error);
    } else {
        ombrix_pack_row(r.w.packed, state.row_pixels, state.cols);
        if (!put(r.w.current, r.w.packed, static_cast<size_t>(state.cols) * 3))
            return write_failed(r);
    }
    return state.step == reader_step::row || end_image(r);
}

bool end_image(file_run &r) {
    if (!r.writing) return true;
    png_free(r.w.png);
    r.w.png = nullptr;
    r.writing = false;
    if (r.began > 1) return place(r, *r.w.current, r.began);
    // The first image waits until it is known whether a second follows.
    std::swap(r.w.current, r.w.held);
    r.holding = true;
    return true;
}

// Converts one file; true when all of it converted.
bool convert_file(batch &b, worker &w, size_t index) {
    const input_file &in = b.inputs[index];
    file_run r{b, w, index, in};
    if (in.same_name_as >= 0) {
        char other[512];
        tell(r, report::same_output_name,
             ombrix_printable(other, sizeof other,
                              b.inputs[static_cast<size_t>(in.same_name_as)].path));
        return false;
    }
    FILE *stream = ombrix_system::open_read(in.path);
    if (stream == nullptr) {
        int error = errno;
        char shown[512];
        tell(r, ombrix_text::open_failed, ombrix_printable(shown, sizeof shown, in.path),
             strerror(error));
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
    if (r.holding && !place(r, *w.held, r.began == 1 ? 0 : 1)) whole = false;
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
        if (w == nullptr || !convert_file(b, *w, i)) {
            if (w == nullptr) ombrix_file_error(b.inputs[i].path, ombrix_text::out_of_memory, 0);
            b.failed[i] = true;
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

    // An interrupted run leaves no temporary behind.
    ombrix_system::remove_temporaries_on_interrupt();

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

    b.failed = std::make_unique<std::atomic<bool>[]>(b.inputs.size());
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

    int failed = 0;
    for (size_t i = 0; i < b.inputs.size(); ++i)
        failed += b.failed[i] ? 1 : 0;
    if (failed == 0) return 0;
    int files = static_cast<int>(b.inputs.size());
    ombrix_report(report::batch_summary, files - failed, files, failed);
    return 1;
}
