// In-process fuzzing of libimgwrite's interface (libFuzzer's entry point;
// the test suite replays inputs through it too). Each input is a program: a
// sequence of calls on up to three writers, to callbacks or to paths in a
// scratch folder, with arguments good and bad; the callbacks, driven by the
// same input, fail, call their own writer (every such call must be refused),
// free it, or call the other writers. The harness keeps a model of each
// writer and traps, as a crash would, when the library disagrees with it:
// - every call gives IMGWRITE_OK with no error, or IMGWRITE_ERROR with a
//   code and a text; a failed run stays failed, a finished writer takes
//   nothing more;
// - a path that can never be written is refused at imgwrite_new_path, and
//   one to a device that refuses every byte never finishes;
// - a finished file reads back through libimgread as the images that went
//   out, their pixels exact wherever no reduction changed them;
// - at the end of an input, every writer freed, no temporary is left in the
//   folder and no file is held open.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "imgread.h"
#include "imgwrite.h"

namespace {

[[noreturn]] void disagree(const char *what) {
    fprintf(stderr, "imgwrite_fuzz: %s\n", what);
    __builtin_trap();
}

#define EXPECT(condition)                                                                          \
    do {                                                                                           \
        if (!(condition)) disagree(#condition);                                                    \
    } while (0)

// The input, taken from the front; zeros once it has run out.
struct input {
    const uint8_t *data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // One of a table's values, mostly the first ones.
    template <typename T, size_t N> T pick(const T (&table)[N]) { return table[byte() % N]; }
    // size bytes: the input's while it lasts, then a pattern.
    std::string bytes(size_t n) {
        std::string out(n, '\0');
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<char>(size > 0 ? byte() : (i * 37 + 11) & 0xff);
        return out;
    }
};

// What a writer was asked, as the harness follows it.
struct image_model {
    int cols, rows, taken;
    imgwrite_format format;
    std::string palette;
    int colors; // the reduction asked for when it began
    std::string rgb;
};

struct written_image {
    int cols, rows;
    std::string rgb; // "" when a reduction may have changed it
};

enum class path_kind { none, file, device_all, device_none };

struct slot {
    imgwrite *w = nullptr;
    bool callback = false;
    std::string bytes; // what its callback got
    int fail_after = -1;
    bool busy = false;       // a call of the harness's on it runs
    bool freed_late = false; // freed while busy: gone once the call returns
    path_kind kind = path_kind::none;
    std::string path;                       // where a finished file is read back
    imgwrite_code failed = IMGWRITE_E_NONE; // the run's failure, for good
    bool finished = false;
    int colors = 0;
    bool in_image = false;
    image_model image{};
    std::vector<written_image> images;
};

constexpr int slot_count = 3;

struct run_state {
    input in;
    slot slots[slot_count];
    int depth = 0; // calls made from inside callbacks, nested
};

run_state *state;
std::string scratch; // the folder of the paths, made once

// ---- The scratch folder ----

void remove_tree(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            remove_tree(path);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    closedir(d);
}

void leave_scratch() {
    remove_tree(scratch);
    rmdir(scratch.c_str());
}

// A file the input's paths name, in the fresh folder.
const std::string longest = std::string(251, 'n') + ".img";
const char *const fixtures[] = {"file.img", "dir",  "link.img", "dangling.img",
                                "null",     "full", "loop.img"};

void prepare_scratch() {
    if (scratch.empty()) {
        // Memory, where there is a file system in it: a sync costs nothing.
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
        std::string name = std::string(base != nullptr ? base : "/tmp") + "/imgwrite_fuzz.XXXXXX";
        if (mkdtemp(name.data()) == nullptr) disagree("no scratch folder");
        scratch = name;
        atexit(leave_scratch);
    }
    remove_tree(scratch);
    FILE *f = fopen((scratch + "/file.img").c_str(), "wb");
    if (f == nullptr) disagree("no scratch file");
    fputs("old", f);
    fclose(f);
    mkdir((scratch + "/dir").c_str(), 0755);
    if (symlink("file.img", (scratch + "/link.img").c_str()) != 0 ||
        symlink("made.img", (scratch + "/dangling.img").c_str()) != 0 ||
        symlink("/dev/null", (scratch + "/null").c_str()) != 0 ||
        symlink("/dev/full", (scratch + "/full").c_str()) != 0 ||
        symlink("loop.img", (scratch + "/loop.img").c_str()) != 0)
        disagree("no scratch links");
}

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
}

size_t open_files() {
    return names_in("/proc/self/fd").size();
}

// ---- Reading back ----

std::string read_file(const std::string &path) {
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

// The file's images, as libimgread reads them, against those that went out.
void check_file(const std::string &file, const std::vector<written_image> &images) {
    imgread *r = imgread_new_memory(file.data(), file.size());
    imgread_info info;
    size_t i = 0;
    int status;
    while ((status = imgread_next_image(r, &info)) == IMGREAD_OK) {
        EXPECT(i < images.size());
        const written_image &expected = images[i++];
        EXPECT(info.width == expected.cols && info.height == expected.rows);
        std::string rgb, row(3 * static_cast<size_t>(info.width), '\0');
        while ((status = imgread_read_row(r, reinterpret_cast<unsigned char *>(row.data()),
                                          row.size())) == IMGREAD_OK)
            rgb += row;
        EXPECT(status == IMGREAD_END);
        EXPECT(expected.rgb.empty() || rgb == expected.rgb);
    }
    EXPECT(status == IMGREAD_END && i == images.size());
    imgread_free(r);
}

// ---- The calls ----

size_t distinct(const std::string &rgb) {
    std::set<std::string> colors;
    for (size_t i = 0; i + 3 <= rgb.size(); i += 3)
        colors.insert(rgb.substr(i, 3));
    return colors.size();
}

// The outcome of a call of the harness's: the library's word against the
// model's, which it then follows.
void settle(slot &s, int status) {
    EXPECT(status == IMGWRITE_OK || status == IMGWRITE_ERROR);
    imgwrite_code code = imgwrite_error_code(s.w);
    const char *text = imgwrite_error(s.w);
    EXPECT(text != nullptr);
    EXPECT((status == IMGWRITE_OK) == (code == IMGWRITE_E_NONE));
    EXPECT((code == IMGWRITE_E_NONE) == (text[0] == '\0'));
    if (s.failed != IMGWRITE_E_NONE) EXPECT(status == IMGWRITE_ERROR && code == s.failed);
    if (s.finished) EXPECT(status == IMGWRITE_ERROR);
    if (code == IMGWRITE_E_WRITE_ERROR || code == IMGWRITE_E_CREATE) {
        s.failed = code;
        s.in_image = false;
    }
}

int run_callback(void *user, const void *data, size_t size);

void make_writer(slot &s, input &in);
void act(int which, input &in);

// A call from inside a callback on its own writer: refused, whatever it is.
void call_inside(slot &s, input &in) {
    int status = 0;
    switch (in.byte() % 5) {
    case 0:
        status =
            imgwrite_write_row(s.w, reinterpret_cast<const unsigned char *>("abcdefghijkl"), 12);
        break;
    case 1:
        status = imgwrite_begin_image(s.w, 1, 1, IMGWRITE_GRAY, nullptr, 0);
        break;
    case 2:
        status = imgwrite_set_colors(s.w, 16, 1);
        break;
    case 3:
        status = imgwrite_finish(s.w);
        break;
    default:
        // The reason is there to read.
        EXPECT(imgwrite_error(s.w) != nullptr);
        return;
    }
    EXPECT(status == IMGWRITE_ERROR && imgwrite_error_code(s.w) == IMGWRITE_E_MISUSE);
}

int run_callback(void *user, const void *data, size_t size) {
    auto *s = static_cast<slot *>(user);
    EXPECT(size > 0 && !s->freed_late);
    s->bytes.append(static_cast<const char *>(data), size);
    input &in = state->in;
    int actions = in.byte() % 4;
    for (int i = 0; i < actions && !s->freed_late; ++i) {
        uint8_t what = in.byte() % 6;
        if (what < 3) {
            call_inside(*s, in);
        } else if (what == 3) {
            imgwrite_free(s->w);
            s->freed_late = true;
        } else if (state->depth < 2) {
            // Another writer's calls, from here: as anywhere.
            ++state->depth;
            act(in.byte() % slot_count, in);
            --state->depth;
        }
    }
    if (s->fail_after == 0) return 1;
    if (s->fail_after > 0) --s->fail_after;
    return 0;
}

struct path_choice {
    const char *name; // in the scratch folder; nullptr for none, "=" prefix as given
    path_kind kind;
    bool refused; // can never be written: refused at once
};

const path_choice paths[] = {
    {"new.img", path_kind::file, false},
    {"file.img", path_kind::file, false},
    {"link.img", path_kind::file, false},
    {"dangling.img", path_kind::file, false},
    {"dir/in.img", path_kind::file, false},
    {"null", path_kind::device_all, false},
    {"full", path_kind::device_none, false},
    {"", path_kind::file, false}, // the longest name
    {nullptr, path_kind::none, true},
    {"=", path_kind::none, true},  // ""
    {"=.", path_kind::none, true}, // the working folder
    {".", path_kind::none, true},
    {"dir", path_kind::none, true},
    {"dir/", path_kind::none, true},
    {"out/", path_kind::none, true},
    {"missing/a.img", path_kind::none, true},
    {"file.img/a.img", path_kind::none, true},
    {"loop.img", path_kind::none, true},
    {"/", path_kind::none, true}, // a name one byte too long
};

void make_writer(slot &s, input &in) {
    s = slot{};
    if (in.byte() % 2 == 0) {
        s.callback = true;
        s.fail_after = in.byte() % 4 == 0 ? in.byte() % 6 : -1;
        s.w = imgwrite_new_callback(run_callback, &s);
        EXPECT(s.w != nullptr);
        return;
    }
    const path_choice &p = in.pick(paths);
    std::string path;
    if (p.name != nullptr) {
        if (p.name[0] == '=')
            path = p.name + 1;
        else if (p.name[0] == '\0')
            path = scratch + "/" + longest;
        else if (p.name[0] == '/')
            path = scratch + "/" + longest + "x";
        else
            path = scratch + "/" + p.name;
    }
    s.w = imgwrite_new_path(p.name != nullptr ? path.c_str() : nullptr);
    EXPECT(s.w != nullptr);
    imgwrite_code code = imgwrite_error_code(s.w);
    EXPECT(code == (p.refused ? (p.name == nullptr ? IMGWRITE_E_MISUSE : IMGWRITE_E_CREATE)
                              : IMGWRITE_E_NONE));
    s.failed = code;
    s.kind = p.kind;
    s.path = path;
}

void finished(slot &s) {
    s.finished = true;
    if (s.callback) {
        check_file(s.bytes, s.images);
    } else if (s.kind == path_kind::file) {
        check_file(read_file(s.path), s.images);
    }
    // A device that takes no byte takes no image, and a writer needs one.
    EXPECT(s.kind != path_kind::device_none);
}

// The image's next row, and what became of it.
void write_row(slot &s, input &in, bool exact) {
    static const int sizes[] = {-1, -1, -1, -1, 0, 1, 2, 5};
    image_model &im = s.image;
    size_t need = static_cast<size_t>(im.cols) * (im.format == IMGWRITE_RGB ? 3 : 1);
    int asked = exact ? -1 : in.pick(sizes);
    size_t size = asked < 0 ? need : static_cast<size_t>(asked);
    std::string row = in.bytes(size);
    if (im.format == IMGWRITE_INDEXED && exact) {
        size_t entries = im.palette.size() / 3;
        for (char &c : row)
            c = static_cast<char>(static_cast<unsigned char>(c) % entries);
    }
    bool null = !exact && in.byte() % 16 == 0;
    s.busy = true;
    int status = imgwrite_write_row(
        s.w, null ? nullptr : reinterpret_cast<const unsigned char *>(row.data()), size);
    s.busy = false;
    if (s.freed_late) return;
    bool was_in_image = s.in_image && s.failed == IMGWRITE_E_NONE;
    settle(s, status);
    if (!was_in_image) {
        EXPECT(status == IMGWRITE_ERROR);
        return;
    }
    imgwrite_code code = imgwrite_error_code(s.w);
    if (code == IMGWRITE_E_SHORT_ROW) EXPECT(!null && size < need);
    if (status == IMGWRITE_ERROR) {
        // The image dropped.
        if (code == IMGWRITE_E_TOO_MANY_COLORS || code == IMGWRITE_E_OUT_OF_MEMORY)
            s.in_image = false;
        return;
    }
    EXPECT(!null && size >= need);
    for (size_t j = 0; j < static_cast<size_t>(im.cols); ++j) {
        if (im.format == IMGWRITE_INDEXED)
            EXPECT(static_cast<unsigned char>(row[j]) < im.palette.size() / 3);
        if (im.format == IMGWRITE_RGB)
            im.rgb += row.substr(3 * j, 3);
        else if (im.format == IMGWRITE_GRAY)
            im.rgb.append(3, row[j]);
        else
            im.rgb += im.palette.substr(3 * static_cast<unsigned char>(row[j]), 3);
    }
    if (++im.taken < im.rows) return;
    s.in_image = false;
    bool unchanged = im.format == IMGWRITE_GRAY ||
                     distinct(im.rgb) <= static_cast<size_t>(im.colors != 0 ? im.colors : 256);
    s.images.push_back({im.cols, im.rows, unchanged ? im.rgb : ""});
}

void begin_image(slot &s, input &in, bool sensible) {
    static const int sides[] = {1, 2,  3,   4,    7,    16,    17,      33,
                                0, -1, 300, 4097, 9999, 10000, INT_MIN, INT_MAX};
    static const int formats[] = {IMGWRITE_RGB, IMGWRITE_GRAY, IMGWRITE_INDEXED, 3, -1};
    static const int entries_table[] = {1, 2, 5, 16, 256, 0, 257, -1};
    int cols = in.pick(sides), rows = in.pick(sides);
    int format = in.pick(formats);
    if (sensible) {
        cols = 1 + in.byte() % 24;
        rows = 1 + in.byte() % 24;
        format = in.byte() % 3;
    }
    // A palette for an indexed image; now and then none, or one unasked.
    int entries = 0;
    if (format == IMGWRITE_INDEXED)
        entries = sensible ? 1 + in.byte() % 16 : in.pick(entries_table);
    else if (!sensible && in.byte() % 8 == 0)
        entries = 2;
    bool null_palette = !sensible && in.byte() % 8 == 0;
    std::string palette =
        in.bytes(entries > 0 && entries <= 256 ? 3 * static_cast<size_t>(entries) : 0);
    const unsigned char *given = entries != 0 && !null_palette
                                     ? reinterpret_cast<const unsigned char *>(palette.data())
                                     : nullptr;
    int status =
        imgwrite_begin_image(s.w, cols, rows, static_cast<imgwrite_format>(format), given, entries);
    bool could = !s.in_image && s.failed == IMGWRITE_E_NONE && !s.finished;
    settle(s, status);
    if (status != IMGWRITE_OK) return;
    // Taken only as the interface allows.
    EXPECT(could && cols >= 1 && cols <= 9999 && rows >= 1 && rows <= 9999 && format >= 0 &&
           format <= 2);
    s.in_image = true;
    s.image =
        image_model{cols, rows, 0, static_cast<imgwrite_format>(format), palette, s.colors, ""};
}

// One call of the harness's, on a writer, or a new writer.
void act(int which, input &in) {
    slot &s = state->slots[which];
    // Freed from inside its callback: no one may use it again.
    if (s.freed_late) return;
    uint8_t op = in.byte() % 9;
    if (s.w == nullptr || op == 0) {
        if (s.busy) return; // its call is running: a new writer would pull it away
        if (s.w != nullptr) imgwrite_free(s.w);
        make_writer(s, in);
        return;
    }
    if (s.busy) {
        // A call up the stack runs on this writer: from here it is as if
        // from inside its callback, or the callback of a writer it called.
        if (op == 7) {
            imgwrite_free(s.w);
            s.freed_late = true;
        } else {
            call_inside(s, in);
        }
        return;
    }
    switch (op) {
    case 1: {
        static const int colors[] = {0, 2, 16, 256, 1, 257, -1};
        int n = in.pick(colors);
        int status = imgwrite_set_colors(s.w, n, in.byte() % 2);
        bool could = !s.in_image && s.failed == IMGWRITE_E_NONE && !s.finished;
        settle(s, status);
        if (status == IMGWRITE_OK) {
            EXPECT(could);
            s.colors = n;
        }
        break;
    }
    case 2:
    case 3:
        begin_image(s, in, op == 3);
        break;
    case 4:
        if (s.in_image || in.byte() % 4 == 0) write_row(s, in, false);
        break;
    case 5:
        // The rest of the image, row after row, if it is not too large to
        // be quick.
        if (static_cast<long long>(s.image.cols) * s.image.rows > 1 << 20) break;
        while (s.in_image && s.failed == IMGWRITE_E_NONE && !s.freed_late)
            write_row(s, in, true);
        break;
    case 6: {
        s.busy = true;
        int status = imgwrite_finish(s.w);
        s.busy = false;
        bool could = !s.in_image && s.failed == IMGWRITE_E_NONE && !s.finished;
        settle(s, status);
        if (status == IMGWRITE_OK) {
            EXPECT(could && !s.images.empty());
            finished(s);
        } else if (imgwrite_error_code(s.w) == IMGWRITE_E_NO_IMAGE) {
            EXPECT(s.images.empty());
        }
        break;
    }
    case 7:
        imgwrite_free(s.w);
        s.w = nullptr;
        break;
    default: {
        // The last call's reason, read as often as asked.
        imgwrite_code code = imgwrite_error_code(s.w);
        EXPECT(strcmp(imgwrite_error(s.w), imgwrite_error(s.w)) == 0);
        EXPECT(imgwrite_error_code(s.w) == code);
        break;
    }
    }
    if (s.freed_late) s.w = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    prepare_scratch();
    size_t files_before = open_files();
    run_state run{input{data, size}, {}, 0};
    state = &run;
    for (int step = 0; step < 200 && run.in.size > 0; ++step)
        act(run.in.byte() % slot_count, run.in);
    for (slot &s : run.slots)
        imgwrite_free(s.w);
    state = nullptr;

    // Nothing but the files of finished writers beside the folder's own.
    std::set<std::string> allowed(std::begin(fixtures), std::end(fixtures));
    allowed.insert({"new.img", "made.img", longest});
    for (const std::string &name : names_in(scratch))
        EXPECT(allowed.contains(name));
    // Links and devices are still what they were.
    for (const char *link : {"link.img", "dangling.img", "null", "full", "loop.img"}) {
        struct stat info;
        EXPECT(lstat((scratch + "/" + link).c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    }
    std::set<std::string> in_dir = names_in(scratch + "/dir");
    EXPECT(in_dir.empty() || in_dir == std::set<std::string>{"in.img"});
    EXPECT(open_files() == files_before);
    return 0;
}
