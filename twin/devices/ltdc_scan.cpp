/*
 * Turns raw LTDC register values into timing, a beam position and finished panel pixels. The two
 * decode functions unpack registers into plain structs, beamAt turns a pixel-clock count into
 * line, pixel and frame, and composeLine uses the decoded timing and layers to paint one line.
 * Layers are painted in array order, each blending over what the earlier ones left in the output
 * row, so their order decides the picture. The only state kept between calls is a constant RGB565
 * conversion table.
 */
#include "ltdc_scan.hpp"

#include <algorithm>
#include <vector>

namespace twin::ltdc {

namespace {

// The argument must already be masked to 5 bits. Full scale stays full scale: 31 gives 248 | 7 =
// 255, and 16 gives 128 | 4 = 132.
uint32_t rep5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t rep6(uint32_t v) { return (v << 2) | (v >> 4); }
uint32_t rep4(uint32_t v) { return v * 17; }

// Assembles a pixel with its lowest-addressed byte in the low bits, whatever the host's byte
// order: bytes 00 F8 give 0xF800, pure red in RGB565. At most 4 bytes fit the result.
uint32_t readLE(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        v |= uint32_t(p[i]) << (8 * i);
    }
    return v;
}

// A layer pixel as ARGB8888. The panel gets 8 bits per channel, so narrower channels are widened by
// repeating their top bits (full white stays full white). Look-up-table formats are not modelled and
// show their index as grey.
uint32_t toArgb(uint32_t format, uint32_t raw)
{
    switch (format) {
    case PF_ARGB8888: return raw;
    // Relies on raw having nothing above bit 23, which holds for a 3-byte read.
    case PF_RGB888: return 0xFF000000u | raw;
    case PF_RGB565:
        return 0xFF000000u | (rep5((raw >> 11) & 0x1F) << 16) | (rep6((raw >> 5) & 0x3F) << 8) | rep5(raw & 0x1F);
    case PF_ARGB1555:
        return ((raw & 0x8000) ? 0xFF000000u : 0) | (rep5((raw >> 10) & 0x1F) << 16) | (rep5((raw >> 5) & 0x1F) << 8) |
               rep5(raw & 0x1F);
    case PF_ARGB4444:
        return (rep4((raw >> 12) & 0xF) << 24) | (rep4((raw >> 8) & 0xF) << 16) | (rep4((raw >> 4) & 0xF) << 8) |
               rep4(raw & 0xF);
    case PF_L8: return 0xFF000000u | (raw * 0x010101u);
    case PF_AL44: return (rep4(raw >> 4) << 24) | (rep4(raw & 0xF) * 0x010101u);
    case PF_AL88: return ((raw >> 8) << 24) | ((raw & 0xFF) * 0x010101u);
    default: return 0;
    }
}

// Blends the three colour channels with factors out of 255, rounding to nearest; the result's top
// byte stays 0.
uint32_t mix(uint32_t top, uint32_t below, uint32_t f1, uint32_t f2)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (((top >> shift) & 0xFF) * f1 + ((below >> shift) & 0xFF) * f2 + 127) / 255;
        // The factors can add up to more than 255: white over white with f1 = 255 and f2 = 127
        // gives 382, which would spill into the next channel without the clamp.
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

} // namespace

uint32_t bytesPerPixel(uint32_t format)
{
    static constexpr uint8_t bytes[] = {4, 3, 2, 2, 2, 1, 1, 2};
    return format < sizeof(bytes) ? bytes[format] : 0;
}

// Fields keep the registers' accumulated, minus-one form; horizontal values are 12 bits wide and
// vertical ones 11.
Timing Timing::decode(uint32_t sscr, uint32_t bpcr, uint32_t awcr, uint32_t twcr)
{
    Timing t;
    t.vsh = sscr & 0x7FF;
    t.hsw = (sscr >> 16) & 0xFFF;
    t.avbp = bpcr & 0x7FF;
    t.ahbp = (bpcr >> 16) & 0xFFF;
    t.aah = awcr & 0x7FF;
    t.aaw = (awcr >> 16) & 0xFFF;
    t.totalh = twcr & 0x7FF;
    t.totalw = (twcr >> 16) & 0xFFF;
    return t;
}

Beam beamAt(const Timing& t, uint64_t pixelClocks)
{
    const uint64_t perFrame = uint64_t(t.clocksPerLine()) * t.linesPerFrame();
    const uint64_t within = pixelClocks % perFrame;
    return Beam{uint32_t(within / t.clocksPerLine()), uint32_t(within % t.clocksPerLine()), pixelClocks / perFrame};
}

Layer Layer::decode(const uint32_t* r)
{
    Layer l;
    l.enabled = (r[LCR / 4] & LCR_LEN) != 0;
    l.x0 = r[WHPCR / 4] & 0xFFF;
    l.x1 = (r[WHPCR / 4] >> 16) & 0xFFF;
    l.y0 = r[WVPCR / 4] & 0x7FF;
    l.y1 = (r[WVPCR / 4] >> 16) & 0x7FF;
    l.format = r[PFCR / 4] & 7;
    l.constAlpha = uint8_t(r[CACR / 4]);
    l.defaultColor = r[DCCR / 4];
    l.bf1 = (r[BFCR / 4] >> 8) & 7;
    l.bf2 = r[BFCR / 4] & 7;
    l.address = r[CFBAR / 4];
    const uint32_t cfblr = r[CFBLR / 4];
    l.pitch = (cfblr >> 16) & 0x1FFF;
    // A value of 1607 means 1600 bytes, or 800 RGB565 pixels; values below 7 give 0 instead of
    // wrapping around.
    l.lineBytes = (cfblr & 0x1FFF) >= 7 ? (cfblr & 0x1FFF) - 7 : 0;
    l.lines = r[CFBLNR / 4] & 0x7FF;
    return l;
}

void composeLine(const Timing& t, uint32_t background, const Layer* layers, int layerCount, uint32_t line,
                 dma2d::Memory& mem, uint32_t* out, bool& readError)
{
    const uint32_t width = t.activeWidth();
    for (uint32_t i = 0; i < width; ++i) {
        out[i] = background & 0xFFFFFFu;
    }
    for (int n = 0; n < layerCount; ++n) {
        const Layer& l = layers[n];
        if (!l.enabled || line < l.y0 || line > l.y1 || l.x1 < l.x0) {
            continue;
        }
        const uint32_t bpp = bytesPerPixel(l.format);
        const uint32_t row = line - l.y0;
        const uint8_t* data = nullptr;
        // Rows past the layer's line count keep data null without raising readError, and so show
        // the default colour.
        if (row < l.lines && bpp != 0) {
            data = mem.readable(l.address + row * l.pitch, l.lineBytes);
            if (data == nullptr && l.lineBytes != 0) {
                readError = true;
            }
        }
        // Bytes left over after the last whole pixel are ignored.
        const uint32_t pixelsInLine = bpp != 0 ? l.lineBytes / bpp : 0;
        // Formats without alpha under a constant alpha of 255: every pixel read covers what is below
        // whatever the blending factors, so it is converted without mixing.
        const bool opaque = l.constAlpha == 255 && (l.format == PF_RGB565 || l.format == PF_RGB888 || l.format == PF_L8);
        uint32_t c = l.x0;
        if (opaque && data != nullptr) {
            const uint64_t dataEnd = uint64_t(l.x0) + pixelsInLine; // first column past the line's data
            const uint32_t from = std::max(c, t.ahbp + 1);
            // Exclusive end: the nearest of window edge, active edge and end of data. It may lie
            // below from, in which case the loops below do nothing.
            const uint32_t to = uint32_t(std::min<uint64_t>({uint64_t(l.x1) + 1, uint64_t(t.aaw) + 1, dataEnd}));
            if (l.format == PF_RGB565) { // the frame buffer's usual format, through a table
                // Built once, on first use, and indexed by the raw 16-bit pixel.
                static const std::vector<uint32_t> rgb = [] {
                    std::vector<uint32_t> v(0x10000);
                    for (uint32_t raw = 0; raw < v.size(); ++raw) {
                        v[raw] = (rep5(raw >> 11) << 16) | (rep6((raw >> 5) & 0x3F) << 8) | rep5(raw & 0x1F);
                    }
                    return v;
                }();
                const uint8_t* px = data + (from - l.x0) * 2;
                uint32_t* o = out + (from - t.ahbp - 1);
                for (uint32_t x = from; x < to; ++x, px += 2) {
                    *o++ = rgb[uint32_t(px[0]) | uint32_t(px[1]) << 8];
                }
            } else {
                for (uint32_t x = from; x < to; ++x) {
                    out[x - t.ahbp - 1] = toArgb(l.format, readLE(data + (x - l.x0) * bpp, bpp)) & 0xFFFFFFu;
                }
            }
            // Taking the larger keeps c from moving back when the span was empty; columns skipped
            // before from lie in the back porch and have no output pixel.
            c = std::max(from, to); // the columns left: past the data or the active area, as below
        }
        for (; c <= l.x1; ++c) {
            if (c <= t.ahbp || c > t.aaw) {
                continue;
            }
            const uint32_t i = c - l.x0;
            // The default colour carries its own alpha, so it is blended like a pixel that was
            // read.
            const uint32_t p = (data != nullptr && i < pixelsInLine) ? toArgb(l.format, readLE(data + i * bpp, bpp))
                                                                     : l.defaultColor;
            const uint32_t pa = p >> 24;
            const uint32_t paca = (pa * l.constAlpha + 127) / 255;
            // With pixel alpha and constant alpha both 128, paca is 64, so factor codes 6 and 7
            // give f1 = 64 and f2 = 191. Other codes use the constant alpha alone.
            const uint32_t f1 = l.bf1 == 6 ? paca : l.constAlpha;
            const uint32_t f2 = l.bf2 == 7 ? 255 - paca : 255 - l.constAlpha;
            uint32_t& o = out[c - t.ahbp - 1];
            // An opaque pixel over anything: mix() gives the pixel itself.
            o = (f1 == 255 && f2 == 0) ? (p & 0xFFFFFFu) : mix(p, o, f1, f2);
        }
    }
}

} // namespace twin::ltdc
