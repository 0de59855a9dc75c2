// Builders for img files and the PPM images they should become.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace img {

// Any eight bytes will do; the converter never looks at them.
inline std::string preamble() {
    return "IMGFILE1";
}

// What pnm_to_img writes there.
inline std::string zero_preamble() {
    return std::string(8, '\0');
}

// An 8-character header, right-aligned as a writer would pad it.
inline std::string header(long value) {
    char text[32];
    snprintf(text, sizeof text, "%8ld", value);
    return text;
}

inline std::string chunk(const std::string &tag, const std::string &payload, long header_value) {
    return tag + header(header_value) + payload;
}

inline std::string chunk(const std::string &tag, const std::string &payload) {
    return chunk(tag, payload, static_cast<long>(payload.size()));
}

// Zero-padded, since blanks do not count towards a number's four characters:
// "  16  162000" would read as 16, 1620 and 0.
inline std::string attributes(int cols, int rows, int cmaplen) {
    char text[32];
    snprintf(text, sizeof text, "%04d%04d%04d", cols, rows, cmaplen);
    return chunk("AT", text);
}

inline std::string colormap(const std::string &rgb) {
    return chunk("CM", rgb);
}
inline std::string pixel_data(const std::string &bytes) {
    return chunk("PD", bytes);
}

// A whole image's chunks: gray pixels, or indices into a colormap (3 bytes
// an entry), after the attributes that announce them.
inline std::string gray_file(int cols, int rows, const std::string &pixels) {
    return attributes(cols, rows, 0) + pixel_data(pixels);
}
inline std::string mapped_file(int cols, int rows, const std::string &pixels,
                               const std::string &rgb) {
    return attributes(cols, rows, static_cast<int>(rgb.size() / 3)) + colormap(rgb) +
           pixel_data(pixels);
}

// A string of the given bytes, which may hold zeros.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// One small image, 4 x 2 gray, its first length header aligned each way a
// reader takes it: zero-padded, right-aligned (as "%8d" writes it) and
// left-aligned.
struct aligned_file {
    const char *alignment;
    std::string bytes;
};

inline std::vector<aligned_file> first_header_alignments() {
    std::string rest = "   4   2   0" + pixel_data(bytes({0, 40, 80, 120, 160, 200, 240, 255}));
    return {{"zero_padded", preamble() + "AT00000012" + rest},
            {"right_aligned", preamble() + "AT      12" + rest},
            {"left_aligned", preamble() + "AT12      " + rest}};
}

inline std::string ppm_header(int cols, int rows) {
    return "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
}

// The raw PPM samples of gray pixels.
inline std::string gray_samples(const std::string &pixels) {
    std::string out;
    for (char b : pixels)
        out.append(3, b);
    return out;
}

inline std::string gray_ppm(int cols, int rows, const std::string &pixels) {
    return ppm_header(cols, rows) + gray_samples(pixels);
}

// The raw PPM of pixels looked up in an rgb table (3 bytes an entry).
inline std::string mapped_ppm(int cols, int rows, const std::string &pixels,
                              const std::string &rgb) {
    std::string out = ppm_header(cols, rows);
    for (char b : pixels)
        out += rgb.substr(3 * static_cast<unsigned char>(b), 3);
    return out;
}

// cols * rows bytes that differ from row to row and column to column.
inline std::string pattern(int cols, int rows) {
    std::string out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            out += static_cast<char>((r * 31 + c * 7) & 0xff);
    }
    return out;
}

} // namespace img
