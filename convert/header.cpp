#include "img_convert.hpp"

namespace {

// White space as atoi skips it in the "C" locale.
bool is_blank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int32_t parse_header(const unsigned char *header) {
    // A header need not be zero-padded: leading blanks, a sign, digits, and
    // whatever follows them is ignored, as atoi reads it. Parsed here because
    // a file of many small chunks spends much of its time on this. Eight
    // characters cannot overflow an int.
    const unsigned char *at = header;
    const unsigned char *end = at + img_format::header_size;
    while (at != end && is_blank(*at))
        ++at;
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    int32_t value = 0;
    for (; at != end && *at >= '0' && *at <= '9'; ++at)
        value = value * 10 + (*at - '0');
    return negative ? -value : value;
}
