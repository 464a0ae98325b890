#pragma once
// The processor's row loops of the RGB565 painter. Each works on one run of pixels through restrict
// pointers and a count held in a register, in blocks that the host compiler turns into vector code,
// then a scalar tail; fills store two pixels per word after an aligning head. The arithmetic is the rule
// of Blend.hpp without its branches (alpha 0 gives the destination and alpha 255 the source anyway). On
// the host it runs in 16-bit lanes, eight to a vector: every intermediate stays below 65536 (255 x 255
// + 1 + 254), so the narrow form is the same function (PixelRunsTest checks every input). The chip
// computes in its native 32-bit registers, where 16-bit values would cost a zero-extension per step.
#include <cstdint>

namespace gui::runs {

// Pixels per block, the lane type, and the words a fill stores per block. The chip has no vector unit
// for the compiler to use: blocks of one leave each kernel a single loop, with no second copy of its
// body for the tail; its fill stores four words (two double-word stores) per block.
#if defined(__arm__)
constexpr int BLOCK = 1;
constexpr int FILL_WORDS = 4;
typedef uint32_t Lane;
#else
constexpr int BLOCK = 8;
constexpr int FILL_WORDS = 8;
typedef uint16_t Lane;
#endif

// One 8-bit channel: div255(d8 x (255 - a) + s8 x a).
template <typename L = Lane>
[[gnu::always_inline]] inline L mix(L d8, L s8, L a)
{
    const L t = static_cast<L>(d8 * static_cast<L>(255u - a) + s8 * a);
    return static_cast<L>(static_cast<L>(t + 1u + (t >> 8)) >> 8);
}

// Destination d blended with 8-bit channels at opacity a.
template <typename L = Lane>
[[gnu::always_inline]] inline uint16_t blendPixel(uint16_t d, L r8, L g8, L b8, L a)
{
    const L r = mix<L>(static_cast<L>((d >> 8) & 0xF8u), r8, a);
    const L g = mix<L>(static_cast<L>((d >> 3) & 0xFCu), g8, a);
    const L b = mix<L>(static_cast<L>((d << 3) & 0xF8u), b8, a);
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// RGB565 source s at opacity a.
template <typename L = Lane>
[[gnu::always_inline]] inline uint16_t blend565Pixel(uint16_t d, uint16_t s, L a)
{
    return blendPixel<L>(d, static_cast<L>((s >> 8) & 0xF8u), static_cast<L>((s >> 3) & 0xFCu),
                         static_cast<L>((s << 3) & 0xF8u), a);
}

// combineAlpha(global, own).
template <typename L = Lane>
[[gnu::always_inline]] inline L combine(L global, L own)
{
    const L ga = static_cast<L>(global * own);
    return static_cast<L>(static_cast<L>(ga + 1u + (ga >> 8)) >> 8);
}

// An ARGB8888 pixel p at global opacity g: blend::over8888.
template <typename L = Lane>
[[gnu::always_inline]] inline uint16_t over8888Pixel(uint16_t d, uint32_t p, L global)
{
    return blendPixel<L>(d, static_cast<L>((p >> 16) & 0xFFu), static_cast<L>((p >> 8) & 0xFFu),
                         static_cast<L>(p & 0xFFu), combine<L>(global, static_cast<L>(p >> 24)));
}

inline void fill(uint16_t* __restrict d, int n, uint16_t c)
{
    typedef uint32_t __attribute__((may_alias)) Word;
    if (n <= 0) {
        return;
    }
    if ((reinterpret_cast<uintptr_t>(d) & 2u) != 0) {
        *d++ = c;
        --n;
    }
    Word* w = reinterpret_cast<Word*>(d);
    const uint32_t cc = c * 0x10001u;
    for (; n >= 2 * FILL_WORDS; n -= 2 * FILL_WORDS, w += FILL_WORDS) {
        for (int k = 0; k < FILL_WORDS; k++) {
            w[k] = cc;
        }
    }
    for (; n >= 2; n -= 2) {
        *w++ = cc;
    }
    if (n != 0) {
        *reinterpret_cast<uint16_t*>(w) = c;
    }
}

// Colour c at opacity a over n pixels.
inline void fillBlend(uint16_t* __restrict d, int n, uint16_t c, Lane a)
{
    int i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        for (int k = 0; k < BLOCK; k++) {
            d[i + k] = blend565Pixel(d[i + k], c, a);
        }
    }
    for (; i < n; i++) {
        d[i] = blend565Pixel(d[i], c, a);
    }
}

// RGB565 source at opacity a.
inline void blend565(uint16_t* __restrict d, const uint16_t* __restrict s, int n, Lane a)
{
    int i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        for (int k = 0; k < BLOCK; k++) {
            d[i + k] = blend565Pixel(d[i + k], s[i + k], a);
        }
    }
    for (; i < n; i++) {
        d[i] = blend565Pixel(d[i], s[i], a);
    }
}

// Blocks whose own alphas are all 0 are skipped and, at global opacity 255, blocks all 255 are stored
// unblended, as artwork is mostly one or the other; on the chip a block is one pixel, so these are the
// per-pixel branches. Both give what the blend gives.
template <typename OwnAlpha>
[[gnu::always_inline]] inline uint32_t blockKind(OwnAlpha own, int i, Lane g, bool& opaque)
{
    uint32_t all = 255u, any = 0u;
    for (int k = 0; k < BLOCK; k++) {
        all &= own(i + k);
        any |= own(i + k);
    }
    opaque = all == 255u && g == 255u;
    return any;
}

// RGB565 source with an alpha plane, at global opacity g.
inline void blend565Alpha(uint16_t* __restrict d, const uint16_t* __restrict s, const uint8_t* __restrict alpha,
                          int n, Lane g)
{
    auto own = [alpha](int i) { return static_cast<uint32_t>(alpha[i]); };
    int i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        bool opaque;
        if (blockKind(own, i, g, opaque) == 0u) {
            continue;
        }
        if (opaque) {
            for (int k = 0; k < BLOCK; k++) {
                d[i + k] = s[i + k];
            }
            continue;
        }
        for (int k = 0; k < BLOCK; k++) {
            d[i + k] = blend565Pixel(d[i + k], s[i + k], combine(g, static_cast<Lane>(alpha[i + k])));
        }
    }
    for (; i < n; i++) {
        d[i] = blend565Pixel(d[i], s[i], combine(g, static_cast<Lane>(alpha[i])));
    }
}

// ARGB8888 source (own alpha) at global opacity g.
inline void over8888(uint16_t* __restrict d, const uint32_t* __restrict s, int n, Lane g)
{
    auto own = [s](int i) { return s[i] >> 24; };
    int i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        bool opaque;
        if (blockKind(own, i, g, opaque) == 0u) {
            continue;
        }
        if (opaque) {
            for (int k = 0; k < BLOCK; k++) {
                const uint32_t p = s[i + k];
                d[i + k] = static_cast<uint16_t>(((p >> 19) << 11) | ((p >> 5) & 0x07E0u) | ((p >> 3) & 0x1Fu));
            }
            continue;
        }
        for (int k = 0; k < BLOCK; k++) {
            d[i + k] = over8888Pixel(d[i + k], s[i + k], g);
        }
    }
    for (; i < n; i++) {
        d[i] = over8888Pixel(d[i], s[i], g);
    }
}

} // namespace gui::runs
