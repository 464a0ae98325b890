#pragma once
// The one blending rule of the GUI. Every processor loop uses it and the blit engine is programmed to
// give the same result: channels widened to 8 bits by shifting (low bits zero), s = d x (255 - a) + s x a,
// divided by 255 with rounding by shifts, narrowed back to 5-6-5.
#include <cstdint>

namespace gui::blend {

// (s + 1 + (s >> 8)) >> 8: s / 255 rounded, exact for every s below 65536.
constexpr uint32_t div255(uint32_t s)
{
    return (s + 1 + (s >> 8)) >> 8;
}

// Combined opacity of a pixel's own alpha and a global alpha.
constexpr uint8_t combineAlpha(uint8_t global, uint8_t own)
{
    return static_cast<uint8_t>(div255(static_cast<uint32_t>(global) * own));
}

constexpr uint32_t red8(uint16_t c) { return (c >> 8) & 0xF8u; }
constexpr uint32_t green8(uint16_t c) { return (c >> 3) & 0xFCu; }
constexpr uint32_t blue8(uint16_t c) { return (c << 3) & 0xF8u; }

constexpr uint16_t pack(uint32_t r8, uint32_t g8, uint32_t b8)
{
    return static_cast<uint16_t>(((r8 >> 3) << 11) | ((g8 >> 2) << 5) | (b8 >> 3));
}

// Destination d blended with an 8-bit-per-channel source at opacity a.
constexpr uint16_t blend(uint16_t d, uint32_t r8, uint32_t g8, uint32_t b8, uint8_t a)
{
    const uint32_t ia = 255u - a;
    return pack(div255(red8(d) * ia + r8 * a), div255(green8(d) * ia + g8 * a), div255(blue8(d) * ia + b8 * a));
}

// Destination d blended with an RGB565 source at opacity a.
constexpr uint16_t blend565(uint16_t d, uint16_t s, uint8_t a)
{
    return blend(d, red8(s), green8(s), blue8(s), a);
}

// Destination d blended with an ARGB8888 source (its own alpha ignored) at opacity a.
constexpr uint16_t blend8888(uint16_t d, uint32_t p, uint8_t a)
{
    return blend(d, (p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu, a);
}

// An opaque ARGB8888 pixel stored without blending.
constexpr uint16_t argb8888To565(uint32_t p)
{
    return static_cast<uint16_t>(((p >> 19) << 11) | ((p >> 5) & 0x07E0u) | ((p >> 3) & 0x1Fu));
}

// One ARGB8888 pixel over d with a global alpha: the per-pixel rule of every ARGB8888 copy.
constexpr uint16_t over8888(uint16_t d, uint32_t p, uint8_t globalAlpha)
{
    const uint8_t own = static_cast<uint8_t>(p >> 24);
    if (own == 0) {
        return d;
    }
    if (own == 255 && globalAlpha == 255) {
        return argb8888To565(p);
    }
    return blend8888(d, p, combineAlpha(globalAlpha, own));
}

} // namespace gui::blend
