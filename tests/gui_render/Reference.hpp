#pragma once
// An independent statement of the blending rule for checks: plain integer division, which the shift
// form of the painter must match exactly for every sum it can meet.
#include <cstdint>

namespace render_test {

inline uint16_t refBlend(uint16_t d, uint32_t r8, uint32_t g8, uint32_t b8, uint32_t a)
{
    const uint32_t dr = (d >> 11) << 3;
    const uint32_t dg = ((d >> 5) & 0x3F) << 2;
    const uint32_t db = (d & 0x1F) << 3;
    const uint32_t r = (dr * (255 - a) + r8 * a) / 255;
    const uint32_t g = (dg * (255 - a) + g8 * a) / 255;
    const uint32_t b = (db * (255 - a) + b8 * a) / 255;
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

inline uint16_t refBlend565(uint16_t d, uint16_t s, uint32_t a)
{
    return refBlend(d, (s >> 11) << 3, ((s >> 5) & 0x3F) << 2, (s & 0x1F) << 3, a);
}

inline uint32_t refCombine(uint32_t global, uint32_t own)
{
    return global * own / 255;
}

// One ARGB8888 pixel over d at a global alpha.
inline uint16_t refOver8888(uint16_t d, uint32_t p, uint32_t global)
{
    const uint32_t own = p >> 24;
    if (own == 0) {
        return d;
    }
    const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (own == 255 && global == 255) {
        return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
    return refBlend(d, r, g, b, refCombine(global, own));
}

} // namespace render_test
