#include "pnm_to_img.hpp"

void build_scale(unsigned char *table, int maxval) {
    // maxval * 255 + maxval / 2 stays far inside 32 bits.
    uint32_t top = static_cast<uint32_t>(maxval);
    for (uint32_t v = 0; v <= top; ++v)
        table[v] = scale_sample(v, top);
}
