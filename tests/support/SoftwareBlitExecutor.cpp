/*
 * Carries out a BlitOp on the CPU, writing RGB565 pixels. executeBlitOp checks the destination and
 * picks a routine by operation, and each routine walks nLoops rows of nSteps pixels. Partly
 * transparent pixels end in blendPixel, while opaque ones are stored directly. A false result is
 * returned before any destination pixel has been written, so a rejected record leaves the target
 * unchanged.
 */
#include "SoftwareBlitExecutor.hpp"

#include <cstring>

#include "gui/render/Bitmap.hpp"

namespace gui::testing {

namespace {

// Written out here rather than borrowed from the painter, so the two stay independent readings of
// the same rule.
uint32_t div255(uint32_t s) { return (s + 1 + (s >> 8)) >> 8; }

// These shifts leave the low bits zero, so a full channel widens to 248 or 252 and not to 255.
uint32_t red8(uint16_t c) { return (c >> 8) & 0xF8u; }
uint32_t green8(uint16_t c) { return (c >> 3) & 0xFCu; }
uint32_t blue8(uint16_t c) { return (c << 3) & 0xF8u; }

uint16_t blend565(uint16_t d, uint16_t s, uint8_t a) { return blendPixel(d, red8(s), green8(s), blue8(s), a); }

// The record's constant colour over d, widened as asked.
uint16_t blendConstant(uint16_t d, uint16_t c, uint8_t a, ConstantColourWidening widening)
{
    if (widening == ConstantColourWidening::PainterShift) {
        return blend565(d, c, a);
    }
    // Scales to the full 0 to 255 range instead of shifting: a red of 16 becomes 16 * 255 / 31 =
    // 131, where the shift gives 128.
    const uint32_t r = ((c >> 11) & 0x1Fu) * 255u / 31u;
    const uint32_t g = ((c >> 5) & 0x3Fu) * 255u / 63u;
    const uint32_t b = (c & 0x1Fu) * 255u / 31u;
    return blendPixel(d, r, g, b, a);
}

uint16_t pack888(uint32_t r, uint32_t g, uint32_t b)
{
    // Drops low bits without rounding. Each channel must be at most 255, or its bits would spill
    // out of its field.
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// One 0xAARRGGBB pixel over d with a global alpha.
uint16_t over8888(uint16_t d, uint32_t p, uint8_t globalAlpha)
{
    const uint32_t own = p >> 24;
    if (own == 0) {
        return d;
    }
    const uint32_t r = (p >> 16) & 0xFFu;
    const uint32_t g = (p >> 8) & 0xFFu;
    const uint32_t b = p & 0xFFu;
    // Only a shortcut: blending with alpha 255 gives the same pixel.
    if (own == 255 && globalAlpha == 255) {
        return pack888(r, g, b);
    }
    // The two alphas multiply: 128 and 128 give div255(16384) = 64.
    return blendPixel(d, r, g, b, static_cast<uint8_t>(div255(own * globalAlpha)));
}

uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    // Copying the bytes avoids an unaligned read, since pixel data may start at any address. The
    // value has the host's byte order, so 0xAARRGGBB needs blue first on a little-endian machine.
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Destination pixel (col, row) of the record.
uint16_t& dstAt(const BlitOp& op, uint32_t col, uint32_t row)
{
    // The stride counts pixels, not bytes, because pDst points to 16-bit values.
    return op.pDst[row * op.dstLoopStride + col];
}

const uint8_t* srcBytes(const BlitOp& op) { return reinterpret_cast<const uint8_t*>(op.pSrc); }

bool fill(const BlitOp& op, bool blended, ConstantColourWidening widening)
{
    // Only the low 16 bits of the colour are used, already as RGB565.
    const uint16_t c = static_cast<uint16_t>(static_cast<uint32_t>(op.color));
    for (uint32_t row = 0; row < op.nLoops; ++row) {
        for (uint32_t col = 0; col < op.nSteps; ++col) {
            uint16_t& d = dstAt(op, col, row);
            d = blended ? blendConstant(d, c, op.alpha, widening) : c;
        }
    }
    return true;
}

// One source pixel of an L8 record put over d; false for an unknown palette kind.
bool overL8(uint16_t& d, const BlitOp& op, uint8_t index, bool blended)
{
    // The palette begins with a 4-byte header whose first 16 bits name its kind. Entry 3 of an
    // RGB888 palette therefore starts at byte 4 + 9 = 13.
    const uint8_t* entries = op.pClut + 4;
    switch (load16(op.pClut)) {
    case Bitmap::CLUT_FORMAT_L8_RGB565: {
        const uint16_t s = load16(entries + 2u * index);
        d = blended ? blend565(d, s, op.alpha) : s;
        return true;
    }
    case Bitmap::CLUT_FORMAT_L8_RGB888: {
        const uint8_t* e = entries + 3u * index;
        d = blended ? blendPixel(d, e[2], e[1], e[0], op.alpha) : pack888(e[2], e[1], e[0]);
        return true;
    }
    case Bitmap::CLUT_FORMAT_L8_ARGB8888:
        d = over8888(d, load32(entries + 4u * index), op.alpha);
        return true;
    default:
        return false;
    }
}

bool copy(const BlitOp& op, bool blended)
{
    const uint8_t* src = srcBytes(op);
    if (src == nullptr) {
        return false;
    }
    // Unsupported formats and palettes have to be turned away here, because the loop below ignores
    // the result of overL8. The null test must come before the palette's header is read.
    switch (op.srcFormat) {
    case Bitmap::RGB565:
    case Bitmap::RGB888:
    case Bitmap::ARGB8888:
        break;
    case Bitmap::L8:
        if (op.pClut == nullptr || load16(op.pClut) > Bitmap::CLUT_FORMAT_L8_RGB565) {
            return false;
        }
        break;
    default:
        return false;
    }
    for (uint32_t row = 0; row < op.nLoops; ++row) {
        for (uint32_t col = 0; col < op.nSteps; ++col) {
            // Counts source pixels; each format scales it to bytes. With a stride of 10, row 2 and
            // column 3 give pixel 23, which is byte 69 in RGB888.
            const uint32_t i = row * op.srcLoopStride + col;
            uint16_t& d = dstAt(op, col, row);
            switch (op.srcFormat) {
            case Bitmap::RGB565: {
                const uint16_t s = load16(src + 2 * i);
                d = blended ? blend565(d, s, op.alpha) : s;
                break;
            }
            case Bitmap::RGB888: {
                const uint8_t* p = src + 3 * i; // blue, green, red
                d = blended ? blendPixel(d, p[2], p[1], p[0], op.alpha) : pack888(p[2], p[1], p[0]);
                break;
            }
            case Bitmap::ARGB8888:
                // A pixel's own alpha counts in a plain copy too; only the global alpha is fixed
                // at 255.
                d = over8888(d, load32(src + 4 * i), blended ? op.alpha : 255);
                break;
            default: // L8, palette checked above
                overL8(d, op, src[i], blended);
                break;
            }
        }
    }
    return true;
}

bool copyArgb8888(const BlitOp& op)
{
    const uint8_t* src = srcBytes(op);
    if (src == nullptr) {
        return false;
    }
    for (uint32_t row = 0; row < op.nLoops; ++row) {
        for (uint32_t col = 0; col < op.nSteps; ++col) {
            uint16_t& d = dstAt(op, col, row);
            d = over8888(d, load32(src + 4 * (row * op.srcLoopStride + col)), op.alpha);
        }
    }
    return true;
}

// Alpha masks drawn in one colour: A4 packs two pixels per byte, the first in the low nibble.
bool copyMask(const BlitOp& op, unsigned bitsPerPixel, ConstantColourWidening widening)
{
    const uint8_t* src = srcBytes(op);
    if (src == nullptr) {
        return false;
    }
    const uint16_t c = static_cast<uint16_t>(static_cast<uint32_t>(op.color));
    for (uint32_t row = 0; row < op.nLoops; ++row) {
        for (uint32_t col = 0; col < op.nSteps; ++col) {
            const uint32_t i = row * op.srcLoopStride + col;
            uint32_t v;
            if (bitsPerPixel == 4) {
                // Pixels are counted through the whole mask, so rows are not padded to full bytes.
                // With a stride of 5, row 1 begins at pixel 5, the high nibble of byte 2.
                const uint32_t nibble = (src[i / 2] >> ((i & 1u) * 4)) & 0x0Fu;
                // Spreads 0 to 15 evenly over 0 to 255: 8 becomes 136 and 15 becomes 255.
                v = nibble * 17;
            } else {
                v = src[i];
            }
            if (v == 0) {
                continue;
            }
            uint16_t& d = dstAt(op, col, row);
            if (v > 254 && op.alpha == 255) {
                d = c;
            } else {
                // Mask and global alpha combine before blending: 136 with an alpha of 128 gives
                // div255(17408) = 68.
                d = blendConstant(d, c, static_cast<uint8_t>(div255(op.alpha * v)), widening);
            }
        }
    }
    return true;
}

} // namespace

// Mixes an 8-bit colour over d with weights a and 255 - a. The weights add up to 255, so channels
// of at most 255 stay in range for pack888. Red 255 over black with alpha 128 gives div255(32640)
// = 128, stored as 16.
uint16_t blendPixel(uint16_t d, uint32_t r, uint32_t g, uint32_t b, uint8_t a)
{
    const uint32_t ia = 255u - a;
    return pack888(div255(red8(d) * ia + r * a), div255(green8(d) * ia + g * a), div255(blue8(d) * ia + b * a));
}

// The widening choice affects only blended fills and masks, where the record's constant colour is
// mixed with the destination.
bool executeBlitOp(const BlitOp& op, ConstantColourWidening widening)
{
    if (op.pDst == nullptr || op.dstFormat != Bitmap::RGB565) {
        return false;
    }
    switch (op.operation) {
    case BLIT_OP_FILL:
        return fill(op, false, widening);
    case BLIT_OP_FILL_WITH_ALPHA:
        return fill(op, true, widening);
    case BLIT_OP_COPY:
        return copy(op, false);
    case BLIT_OP_COPY_WITH_ALPHA:
        return copy(op, true);
    case BLIT_OP_COPY_ARGB8888:
    case BLIT_OP_COPY_ARGB8888_WITH_ALPHA:
        return copyArgb8888(op);
    case BLIT_OP_COPY_A4:
        return copyMask(op, 4, widening);
    case BLIT_OP_COPY_A8:
        return copyMask(op, 8, widening);
    default:
        return false;
    }
}

} // namespace gui::testing
