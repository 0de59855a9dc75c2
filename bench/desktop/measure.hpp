// What the desktop benchmarks share: a clock, the process's peak memory,
// writing what was loaded as a PPM, so that the driver can check the pixels
// before it believes a time, and reading the picture a save starts from.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>

namespace bench {

inline double now_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// The peak resident size of this program's memory (VmHWM). Not getrusage's
// ru_maxrss, which a program inherits from the process that started it.
inline long peak_kib() {
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

// rows(y) gives row y's width * 3 bytes of RGB.
template <class Rows> bool write_ppm(const char *path, int width, int height, Rows rows) {
    FILE *out = std::fopen(path, "wb");
    if (!out) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y)
        std::fwrite(rows(y), 3, static_cast<size_t>(width), out);
    return std::fclose(out) == 0;
}

// Reads a P6 PPM of maxval 255 with a plain header (no comments), as the
// driver writes it: size(width, height) gives the destination of the rows,
// and row(y) where row y's width * 3 bytes go. Straight into the host's own
// image, so that the picture is held once when the measuring starts.
template <class Size, class Row> bool read_ppm(const char *path, Size size, Row row) {
    FILE *in = std::fopen(path, "rb");
    if (!in) return false;
    char magic[3] = {};
    int width = 0, height = 0, maxval = 0;
    bool ok = std::fscanf(in, "%2s %d %d %d", magic, &width, &height, &maxval) == 4 &&
              std::strcmp(magic, "P6") == 0 && maxval == 255 && width > 0 && height > 0 &&
              std::fgetc(in) != EOF && size(width, height);
    for (int y = 0; ok && y < height; ++y)
        ok = std::fread(row(y), 3, static_cast<size_t>(width), in) == static_cast<size_t>(width);
    std::fclose(in);
    return ok;
}

// The figures the driver reads: the best time of the loads (or saves), and
// the peak memory above what the process held before the first.
inline void report(double best, long before_kib) {
    std::printf("seconds %.6f\npeak_kib %ld\n", best, peak_kib() - before_kib);
}

} // namespace bench
