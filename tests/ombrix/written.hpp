// What the library writes, read back from a scratch stream, for the tests of
// its writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ombrix/ombrix.hpp"

using pixels = std::vector<ombrix_pixel>;

// What the header and one row write, read back from a scratch stream.
inline std::string written(const pixels &row, int rows, int maxval, bool plain) {
    FILE *stream = tmpfile();
    if (stream == nullptr) return "(no scratch stream)";
    int cols = static_cast<int>(row.size());
    ombrix_write_header(stream, cols, rows, maxval, plain);
    for (int r = 0; r < rows; ++r)
        ombrix_write_row(stream, row.data(), cols, maxval, plain);
    rewind(stream);
    std::string out;
    int c;
    while ((c = fgetc(stream)) != EOF)
        out += static_cast<char>(c);
    fclose(stream);
    return out;
}

// A row of many samples of every width, over several lines.
inline pixels varied(int cols, uint32_t maxval) {
    pixels row;
    for (int j = 0; j < cols; ++j) {
        uint32_t v = static_cast<uint32_t>(j) * 2654435761u;
        row.push_back({v % (maxval + 1), (v >> 8) % (maxval + 1),
                       (j % 7 == 0) ? maxval : j % 10u % (maxval + 1)});
    }
    return row;
}
