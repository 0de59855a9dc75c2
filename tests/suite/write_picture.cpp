/*
 * Decodes a PNM or PNG file into plain samples, one unsigned value per channel, row after row from
 * the top. The first bytes of the file choose the decoder, and what a decoder does not handle
 * throws std::runtime_error. Palette pictures keep their indices as samples, with colours and
 * alphas beside them, until rgba() looks them up. Reads of file bytes at computed offsets go
 * through one bounds-checked helper, so a short file ends in an exception.
 */
#include "suite/write_picture.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <zlib.h>

#include "suite/write_cases.hpp"

namespace {

unsigned char byte_at(const std::string &bytes, size_t at) {
    if (at >= bytes.size()) throw std::runtime_error("a picture cut short");
    return static_cast<unsigned char>(bytes[at]);
}

// A number of a PNM header, after white space and comments.
unsigned pnm_number(const std::string &bytes, size_t &at) {
    // Loops because white space and further comments may follow a comment.
    for (;;) {
        while (std::isspace(byte_at(bytes, at)))
            ++at;
        if (byte_at(bytes, at) != '#') break;
        while (byte_at(bytes, at) != '\n')
            ++at;
    }
    unsigned value = 0;
    if (!std::isdigit(byte_at(bytes, at)))
        throw std::runtime_error("a PNM header without a number");
    // The size is tested here so that a number ending the bytes is returned, not thrown on. at is
    // left just past the last digit, where the next read starts.
    while (at < bytes.size() && std::isdigit(byte_at(bytes, at)))
        value = value * 10 + (byte_at(bytes, at++) - '0');
    return value;
}

picture read_pnm(const std::string &bytes) {
    picture p;
    char kind = static_cast<char>(byte_at(bytes, 1));
    size_t at = 2;
    p.width = int(pnm_number(bytes, at));
    p.height = int(pnm_number(bytes, at));
    // P4 has no maxval in its header, so asking for one would run into the packed bits.
    p.maxval = kind == '4' ? 255 : pnm_number(bytes, at);
    ++at; // the one white space byte before the samples
    size_t pixels = size_t(p.width) * size_t(p.height);
    if (kind == '4') {
        p.channels = 1;
        p.bilevel = true;
        // Each row is padded to a whole byte: a width of 10 takes 2 bytes.
        size_t row = (size_t(p.width) + 7) / 8;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 of the row, shifted
                // right by 5.
                unsigned bit = byte_at(bytes, at + size_t(y) * row + size_t(x) / 8) >> (7 - x % 8);
                p.samples.push_back(bit & 1 ? 0 : 255); // 1 is black
            }
        return p;
    }
    if (kind != '5' && kind != '6') throw std::runtime_error("a PNM that is not P4, P5 or P6");
    p.channels = kind == '5' ? 1 : 3;
    size_t count = pixels * size_t(p.channels);
    for (size_t i = 0; i < count; ++i) {
        if (p.maxval > 255) {
            // Two-byte samples come high byte first: 0x12 0x34 gives 0x1234.
            p.samples.push_back(byte_at(bytes, at) << 8 | byte_at(bytes, at + 1));
            at += 2;
        } else {
            p.samples.push_back(byte_at(bytes, at++));
        }
    }
    return p;
}

unsigned long big_endian(const std::string &bytes, size_t at) {
    // The first byte is widened before its shift, as 0x80 << 24 would not fit an int.
    return static_cast<unsigned long>(byte_at(bytes, at)) << 24 | byte_at(bytes, at + 1) << 16 |
           byte_at(bytes, at + 2) << 8 | byte_at(bytes, at + 3);
}

// PNG's Paeth predictor: whichever neighbour lies nearest a + b - c. With a = 10, b = 20, c = 15
// the estimate is 15, so c is returned. Ties go to a, then b, an order the format fixes, so
// changing the comparisons would decode wrong pixels.
int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

picture read_png(const std::string &bytes) {
    picture p;
    std::string data;
    int color_type = -1;
    // Starts past the 8-byte signature. A chunk is a 4-byte length, a 4-byte kind, the data and a
    // 4-byte CRC, hence the step of 12 + length; the CRC is stepped over.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        size_t length = big_endian(bytes, at);
        std::string kind = bytes.substr(at + 4, 4);
        std::string chunk = bytes.substr(at + 8, length);
        at += 12 + length;
        if (kind == "IHDR") {
            p.width = int(big_endian(chunk, 0));
            p.height = int(big_endian(chunk, 4));
            color_type = byte_at(chunk, 9);
            if (byte_at(chunk, 8) != 8 || byte_at(chunk, 12) != 0)
                throw std::runtime_error("a PNG of other than 8 bits, or interlaced");
        } else if (kind == "PLTE") {
            p.palette = chunk;
        } else if (kind == "tRNS") {
            p.alphas = chunk;
        } else if (kind == "IDAT") {
            // The IDAT chunks together hold one zlib stream, so they are joined before inflating.
            data += chunk;
        }
    }
    // Channels by colour type; 0 marks the numbers PNG does not define.
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    if (color_type < 0 || color_type > 6 || channels[color_type] == 0)
        throw std::runtime_error("a PNG of no colour type known");
    // Outside palette pictures, tRNS names one transparent colour, not a list of alphas, and
    // picture has no field for that.
    if (color_type != 3 && !p.alphas.empty())
        throw std::runtime_error("a PNG of a transparent colour");
    p.channels = channels[color_type];
    p.maxval = 255;
    size_t stride = size_t(p.width) * size_t(p.channels);
    // A filter byte precedes each row: two RGB pixels take 7 bytes.
    std::string rows(size_t(p.height) * (stride + 1), '\0');
    uLongf size = rows.size();
    if (uncompress(reinterpret_cast<Bytef *>(rows.data()), &size,
                   reinterpret_cast<const Bytef *>(data.data()), data.size()) != Z_OK ||
        size != rows.size())
        throw std::runtime_error("a PNG whose data does not inflate to its rows");
    // The row above the first counts as zeros.
    std::vector<int> previous(stride, 0), row(stride);
    size_t bpp = size_t(p.channels);
    for (int y = 0; y < p.height; ++y) {
        const auto *in =
            reinterpret_cast<const unsigned char *>(rows.data()) + size_t(y) * (stride + 1);
        for (size_t i = 0; i < stride; ++i) {
            int left = i >= bpp ? row[i - bpp] : 0;
            int up = previous[i];
            int corner = i >= bpp ? previous[i - bpp] : 0;
            // Indexed by the filter byte: none, left, up, average, Paeth. The neighbours are bytes
            // already decoded, and the average is summed as int, so 255 + 255 does not wrap before
            // halving.
            const int predicted[] = {0, left, up, (left + up) / 2, paeth(left, up, corner)};
            if (in[0] > 4) throw std::runtime_error("a PNG row of no filter known");
            // Sums wrap at 256: 200 + 100 gives 44.
            row[i] = (in[1 + i] + predicted[in[0]]) & 0xff;
        }
        p.samples.insert(p.samples.end(), row.begin(), row.end());
        previous = row;
    }
    return p;
}

} // namespace

std::string picture::rgba() const {
    if (maxval != 255) throw std::runtime_error("8-bit RGBA of a picture of other samples");
    std::string out;
    for (size_t at = 0; at < samples.size(); at += size_t(channels)) {
        unsigned rgba[4] = {0, 0, 0, 255};
        if (indexed()) {
            unsigned index = samples[at];
            // An index beyond the palette throws from byte_at.
            for (size_t c = 0; c < 3; ++c)
                rgba[c] = byte_at(palette, 3 * index + c);
            // tRNS may be shorter than the palette; the entries it leaves out stay opaque.
            if (index < alphas.size()) rgba[3] = byte_at(alphas, index);
        } else if (channels <= 2) {
            rgba[0] = rgba[1] = rgba[2] = samples[at];
            if (channels == 2) rgba[3] = samples[at + 1];
        } else {
            for (size_t c = 0; c < size_t(channels); ++c)
                rgba[c] = samples[at + c];
        }
        for (unsigned sample : rgba)
            out += static_cast<char>(sample);
    }
    return out;
}

picture read_picture(const std::string &path) {
    std::string bytes = write_file_bytes(path);
    if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return read_png(bytes);
    if (bytes.size() > 2 && bytes[0] == 'P') return read_pnm(bytes);
    throw std::runtime_error(path + ": neither PNM nor PNG");
}
