// In-process fuzzing of libimgread's interface (libFuzzer's entry point; a
// persistent loop under AFL++ as well). Each input is read three ways: from
// memory, through a callback that hands out pieces of varied size, and
// pushed in pieces; the three must give the same images, rows, warnings and
// error, and a run must end. The memory reader takes every row as RGB; the
// other two take every other row as the file's bytes and map them through
// the colormap the reader gives, which must come to the same RGB. Any
// disagreement traps, as a crash would.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imgread.h"

namespace {

struct pieces {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    unsigned turn = 0;
    // 1 to 13 bytes, then now and then a large piece.
    size_t next() {
        ++turn;
        return turn % 5 == 0 ? 70000 : 1 + (turn * 7) % 13;
    }
};

size_t read_piece(void *user, void *buffer, size_t size) {
    auto *p = static_cast<pieces *>(user);
    size_t n = std::min({size, p->next(), p->size - p->at});
    memcpy(buffer, p->data + p->at, n);
    p->at += n;
    return n;
}

void note_warning(void *user, imgread_code code, const char *text) {
    if (code == IMGREAD_E_NONE) __builtin_trap();
    static_cast<std::string *>(user)->append(std::to_string(code) + " ").append(text).append("\n");
}

// The next row as RGB, from the file's bytes: through the colormap, or a
// gray level to all three samples.
int read_row_as_bytes(imgread *r, bool colormapped, const unsigned char *map,
                      std::vector<unsigned char> &rgb) {
    std::vector<unsigned char> bytes(rgb.size() / 3);
    int status = imgread_read_index_row(r, bytes.data(), bytes.size());
    if (status != IMGREAD_OK) return status;
    for (size_t j = 0; j < bytes.size(); ++j)
        for (size_t k = 0; k < 3; ++k)
            rgb[3 * j + k] = colormapped ? map[3 * bytes[j] + k] : bytes[j];
    return status;
}

// Everything a run gave, as text and bytes; the reader is freed here.
std::string run(imgread *r, pieces *push, bool alternate) {
    std::string out;
    imgread_set_warning_handler(r, note_warning, &out);
    std::vector<unsigned char> rgb;
    unsigned char map[IMGREAD_COLORMAP_SIZE];
    auto settle = [&](int status) {
        if (status != IMGREAD_NEED_MORE || push == nullptr) return status;
        if (push->at < push->size) {
            size_t n = std::min(push->next(), push->size - push->at);
            if (imgread_push(r, push->data + push->at, n) != IMGREAD_OK) __builtin_trap();
            push->at += n;
        } else if (imgread_push_end(r) != IMGREAD_OK) {
            __builtin_trap();
        }
        return status;
    };
    int status;
    for (;;) {
        imgread_info info;
        status = settle(imgread_next_image(r, &info));
        if (status == IMGREAD_NEED_MORE) continue;
        if (status != IMGREAD_OK) break;
        if (info.width < 0 || info.width > 9999 || info.height < 0 || info.height > 9999) {
            __builtin_trap();
        }
        out += "image " + std::to_string(info.width) + " " + std::to_string(info.height) + " " +
               std::to_string(info.colormapped) + "\n";
        rgb.assign(static_cast<size_t>(info.width) * 3, 0);
        // A colormapped image has its colormap; a gray one is refused it,
        // and the reader goes on as it was.
        int mapped = imgread_colormap(r, map, sizeof map);
        if (mapped != (info.colormapped ? IMGREAD_OK : IMGREAD_ERROR)) __builtin_trap();
        if (mapped != IMGREAD_OK && imgread_error_code(r) != IMGREAD_E_MISUSE) __builtin_trap();
        // Every other image is left with its rows unread.
        if (info.height % 2 == 1) continue;
        for (int y = 0;;) {
            status = alternate && y % 2 == 1 ? read_row_as_bytes(r, info.colormapped != 0, map, rgb)
                                             : imgread_read_row(r, rgb.data(), rgb.size());
            status = settle(status);
            if (status == IMGREAD_NEED_MORE) continue;
            if (status != IMGREAD_OK) break;
            out.append(rgb.begin(), rgb.end());
            ++y;
        }
        if (status == IMGREAD_ERROR) break;
    }
    // Every error has its code, and a reason.
    imgread_code code = imgread_error_code(r);
    if ((status == IMGREAD_ERROR) != (code != IMGREAD_E_NONE)) __builtin_trap();
    if (status == IMGREAD_ERROR && imgread_error(r)[0] == '\0') __builtin_trap();
    out += "status " + std::to_string(status) + " " + std::to_string(code) + " " +
           imgread_error(r) + "\n";
    if (status == IMGREAD_ERROR && imgread_next_image(r, nullptr) != IMGREAD_ERROR)
        __builtin_trap();
    imgread_free(r);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string memory = run(imgread_new_memory(data, size), nullptr, false);
    pieces from_callback{data, size};
    std::string callback = run(imgread_new_callback(read_piece, &from_callback), nullptr, true);
    pieces pushed{data, size};
    std::string push = run(imgread_new_push(), &pushed, true);
    if (memory != callback || memory != push) __builtin_trap();
    return 0;
}
