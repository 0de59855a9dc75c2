// The row loops that run over every pixel, with a vector form where the
// processor has one. With system.cpp this is the library's system layer: the
// only files that ask what they are built for. Every other processor takes
// the plain loops, which give the same bytes.
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ombrix.hpp"

#if defined(__SSE2__)
// The vector code takes a row as samples lying end to end.
static_assert(sizeof(ombrix_pixel) == 12, "vector code needs samples end to end");
#endif

void ombrix_gray_row(ombrix_pixel *row, const unsigned char *bytes, size_t count) {
    size_t j = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: widened to four vectors of four samples, each
    // spread to four pixels (three vectors) by a shuffle. SSE2 is part of
    // every x86-64, so this needs no check at run time.
    const __m128i zero = _mm_setzero_si128();
    for (; j + 16 <= count; j += 16) {
        __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + j));
        __m128i low = _mm_unpacklo_epi8(in, zero);
        __m128i high = _mm_unpackhi_epi8(in, zero);
        const __m128i quads[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        auto *out = reinterpret_cast<__m128i *>(row + j);
        for (const __m128i &q : quads) {
            _mm_storeu_si128(out++, _mm_shuffle_epi32(q, _MM_SHUFFLE(1, 0, 0, 0)));
            _mm_storeu_si128(out++, _mm_shuffle_epi32(q, _MM_SHUFFLE(2, 2, 1, 1)));
            _mm_storeu_si128(out++, _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 3, 3, 2)));
        }
    }
#endif
    for (; j < count; ++j)
        row[j] = ombrix_pixel{bytes[j], bytes[j], bytes[j]};
}

void ombrix_pack_row(unsigned char *out, const ombrix_pixel *row, int cols) {
    int j = 0;
#if defined(__SSE2__)
    // The samples lie end to end, so 16 pixels are 48 samples that narrow to
    // 48 bytes: 16 at a time, kept to their low byte as the plain loop does,
    // then packed twice. SSE2 is part of every x86-64.
    const __m128i low_byte = _mm_set1_epi32(0xff);
    const auto *in = reinterpret_cast<const __m128i *>(row);
    for (; j + 16 <= cols; j += 16) {
        for (int k = 0; k < 3; ++k) {
            __m128i a = _mm_and_si128(_mm_loadu_si128(in++), low_byte);
            __m128i b = _mm_and_si128(_mm_loadu_si128(in++), low_byte);
            __m128i c = _mm_and_si128(_mm_loadu_si128(in++), low_byte);
            __m128i d = _mm_and_si128(_mm_loadu_si128(in++), low_byte);
            __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
            out += 16;
        }
    }
#endif
    for (; j < cols; ++j) {
        out[0] = static_cast<unsigned char>(row[j].red);
        out[1] = static_cast<unsigned char>(row[j].green);
        out[2] = static_cast<unsigned char>(row[j].blue);
        out += 3;
    }
}
