/*
 * Turns a DMA2D register image into pixel moves. Transfer::prepare decodes the registers and
 * refuses bad settings; the fields it stores then drive runLine, which moves one line, and
 * lineStreams, which lists that line's bus ranges, so both need a prepare that returned Ok. A
 * converted pixel is read low byte first, widened to ARGB8888, adjusted by its layer's settings,
 * blended if the mode asks for it, then narrowed and written. Fills and plain copies bypass that
 * path. Each line's addresses are computed from its number alone, with nothing carried over from
 * the line before.
 */
#include "dma2d_engine.hpp"

#include <cstring>

namespace twin::dma2d {

namespace {

constexpr uint32_t channelA(uint32_t c) { return c >> 24; }
constexpr uint32_t channelR(uint32_t c) { return (c >> 16) & 0xFF; }
constexpr uint32_t channelG(uint32_t c) { return (c >> 8) & 0xFF; }
constexpr uint32_t channelB(uint32_t c) { return c & 0xFF; }
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t swapRedBlue(uint32_t c)
{
    return argb(channelA(c), channelB(c), channelG(c), channelR(c));
}

uint32_t invertAlpha(uint32_t c)
{
    return (c & 0x00FFFFFFu) | ((255 - channelA(c)) << 24);
}

// Formats the pipeline can widen to ARGB8888. The look-up-table formats need the CLUT memory, which this
// model leaves out, and YCbCr input is not used by anything on this board.
bool convertible(uint32_t cm)
{
    switch (cm) {
    case CM_ARGB8888: case CM_RGB888: case CM_RGB565: case CM_ARGB1555: case CM_ARGB4444:
    case CM_A8: case CM_A4:
        return true;
    default:
        return false;
    }
}

// Pixels of two and four bytes, the usual ones, in one step each.
uint32_t readLE(const uint8_t* p, uint32_t bytes)
{
    switch (bytes) {
    case 2:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 4:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    default: {
        // Serves the one-byte and three-byte formats. `bytes` must not exceed 4, or the shift
        // would pass the width of v.
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            v |= uint32_t(p[i]) << (8 * i);
        }
        return v;
    }
    }
}

void writeLE(uint8_t* p, uint32_t bytes, uint32_t v)
{
    switch (bytes) {
    case 2:
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        return;
    case 4:
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
        return;
    default:
        for (uint32_t i = 0; i < bytes; ++i) {
            p[i] = uint8_t(v >> (8 * i));
        }
    }
}

bool aligned(uint32_t address, uint32_t bytesPerPixel)
{
    // One-byte and three-byte pixels may start anywhere. A 4-bit format arrives as 4 / 8 = 0 bytes
    // and passes too, without reaching the modulo.
    return (bytesPerPixel == 2 || bytesPerPixel == 4) ? (address % bytesPerPixel) == 0 : true;
}

} // namespace

uint32_t inputBits(uint32_t cm)
{
    // Indexed by ColorMode, so the order must follow that enum. The register field can hold up to
    // 15; CM_YCBCR (11) and above fall off the end and give 0.
    static constexpr uint8_t bits[] = {32, 24, 16, 16, 16, 8, 8, 16, 4, 8, 4};
    return cm < sizeof(bits) ? bits[cm] : 0;
}

uint32_t outputBytes(uint32_t cm)
{
    static constexpr uint8_t bytes[] = {4, 3, 2, 2, 2};
    return cm < sizeof(bytes) ? bytes[cm] : 0;
}

uint32_t widen(uint32_t cm, uint32_t raw, uint32_t colr)
{
    // Colour bits move to the top of their byte with zeros below, so RGB565 white, 0xFFFF, becomes
    // 248, 252, 248. narrow drops the same low bits, so an unblended pixel returns to its own
    // format unchanged.
    switch (cm) {
    case CM_ARGB8888:
        return raw;
    case CM_RGB888:
        return 0xFF000000u | (raw & 0xFFFFFFu);
    case CM_RGB565:
        return argb(255, (raw >> 8) & 0xF8, (raw >> 3) & 0xFC, (raw << 3) & 0xF8);
    case CM_ARGB1555:
        return argb((raw & 0x8000) ? 255 : 0, ((raw >> 10) & 0x1F) << 3, ((raw >> 5) & 0x1F) << 3, (raw & 0x1F) << 3);
    case CM_ARGB4444:
        // Alpha is multiplied by 17 so that nibble 15 gives 255, fully opaque; a shift would stop
        // at 240. narrow's a >> 4 still recovers the nibble.
        return argb(((raw >> 12) & 0xF) * 17, ((raw >> 8) & 0xF) << 4, ((raw >> 4) & 0xF) << 4, (raw & 0xF) << 4);
    case CM_A8:
        return ((raw & 0xFF) << 24) | (colr & 0xFFFFFFu);
    case CM_A4:
        // A full nibble means fully opaque, as the painter's 4-bit opacity scale of 17.
        return (((raw & 0xF) * 17) << 24) | (colr & 0xFFFFFFu);
    default:
        return 0;
    }
}

uint32_t applyAlpha(uint32_t c, uint32_t alphaMode, uint8_t alpha)
{
    switch (alphaMode) {
    case AM_REPLACE:
        return (c & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
    case AM_COMBINE:
        // A layer alpha of 255 leaves the pixel's alpha as it was: for 128, s = 32640 and (32640 +
        // 1 + 127) >> 8 = 128.
        return (c & 0x00FFFFFFu) | (uint32_t(mul255(channelA(c), alpha)) << 24);
    default:
        return c;
    }
}

uint32_t blend(uint32_t fg, uint32_t bg)
{
    const uint32_t af = channelA(fg);
    const uint32_t ab = channelA(bg);
    if (ab == 255) {
        return argb(255, blendChannel(channelR(bg), channelR(fg), af), blendChannel(channelG(bg), channelG(fg), af),
                    blendChannel(channelB(bg), channelB(fg), af));
    }
    // Translucent background: the general "over" with the result's alpha as divisor.
    const uint32_t abEff = mul255(ab, 255 - af);
    // The background counts only for what the foreground lets through. With af = ab = 128, abEff
    // is 63 and ao is 191. ao cannot pass 255, since abEff is at most 255 - af.
    const uint32_t ao = af + abEff;
    // Reached only when both alphas are 0; it must come before the division by ao.
    if (ao == 0) {
        return 0;
    }
    // Average weighted by alpha, with ao / 2 added to round to nearest. Foreground 255 over
    // background 0 with weights 128 and 63 gives (32640 + 95) / 191 = 171.
    auto ch = [&](uint32_t f, uint32_t b) { return (f * af + b * abEff + ao / 2) / ao; };
    return argb(ao, ch(channelR(fg), channelR(bg)), ch(channelG(fg), channelG(bg)), ch(channelB(fg), channelB(bg)));
}

uint32_t narrow(uint32_t cm, uint32_t c)
{
    const uint32_t a = channelA(c), r = channelR(c), g = channelG(c), b = channelB(c);
    switch (cm) {
    case CM_ARGB8888:
        return c;
    case CM_RGB888:
        return c & 0xFFFFFFu;
    case CM_RGB565:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case CM_ARGB1555:
        // One bit of alpha is left: 128 and above become opaque, 127 and below transparent.
        return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case CM_ARGB4444:
        return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    default:
        return 0;
    }
}

Transfer::Status Transfer::prepare(const Registers& regs)
{
    const uint32_t cr = regs[CR];
    const uint32_t modeValue = (cr & CR_MODE_MASK) >> CR_MODE_SHIFT;
    // The field is three bits wide, so 6 and 7 can occur but have no Mode. Returning here keeps
    // the previous transfer's fields; the later refusals come after they are overwritten.
    if (modeValue > 5) {
        return Status::ConfigError;
    }
    mode_ = static_cast<Mode>(modeValue);
    lineOffsetInBytes_ = (cr & CR_LOM) != 0;

    // Both layers share one field layout, so this decodes either. It also runs for a layer the
    // mode does not read, because the fixed-colour modes take their alpha and colour from it.
    auto layer = [&](RegOffset mar, RegOffset orr, RegOffset pfccr, RegOffset colr) {
        Layer l;
        l.address = regs[mar];
        l.offset = regs[orr] & 0xFFFF;
        const uint32_t p = regs[pfccr];
        l.cm = p & PFCCR_CM_MASK;
        l.alphaMode = (p >> PFCCR_AM_SHIFT) & 3;
        l.alpha = uint8_t(p >> PFCCR_ALPHA_SHIFT);
        l.invertAlpha = (p & PFCCR_AI) != 0;
        l.swapRB = (p & PFCCR_RBS) != 0;
        l.colr = regs[colr] & 0xFFFFFFu;
        return l;
    };
    fg_ = layer(FGMAR, FGOR, FGPFCCR, FGCOLR);
    bg_ = layer(BGMAR, BGOR, BGPFCCR, BGCOLR);

    const uint32_t op = regs[OPFCCR];
    outCm_ = op & OPFCCR_CM_MASK;
    outInvertAlpha_ = (op & PFCCR_AI) != 0;
    outSwapRB_ = (op & PFCCR_RBS) != 0;
    outColor_ = regs[OCOLR];
    outAddress_ = regs[OMAR];
    outOffset_ = regs[OOR] & 0xFFFF;
    numLines_ = regs[NLR] & 0xFFFF;
    // The width sits above the line count: 0x032001E0 means 800 pixels by 480 lines.
    pixelsPerLine_ = (regs[NLR] >> 16) & 0x3FFF;
    // lineStreams divides by pixelsPerLine_ and relies on this refusal of an empty transfer.
    if (numLines_ == 0 || pixelsPerLine_ == 0) {
        return Status::ConfigError;
    }

    const bool fgRead = mode_ == Mode::M2M || mode_ == Mode::M2M_PFC || mode_ == Mode::M2M_BLEND ||
                        mode_ == Mode::BLEND_FIXED_BG;
    // A plain copy never widens its pixels, so it accepts formats such as CM_L8 that convertible
    // refuses.
    const bool fgConverted = fgRead && mode_ != Mode::M2M;
    const bool bgRead = mode_ == Mode::M2M_BLEND || mode_ == Mode::BLEND_FIXED_FG;

    if (mode_ == Mode::M2M) {
        // A plain copy moves whole pixels of the foreground format (4-bit copies are not modelled).
        if (inputBits(fg_.cm) < 8) {
            return Status::ConfigError;
        }
    } else if (outputBytes(outCm_) == 0) {
        return Status::ConfigError;
    }
    if (fgConverted && (!convertible(fg_.cm) || fg_.alphaMode > AM_COMBINE)) {
        return Status::ConfigError;
    }
    if (bgRead && (!convertible(bg_.cm) || bg_.alphaMode > AM_COMBINE)) {
        return Status::ConfigError;
    }
    // Memory addresses must be aligned to the pixel size of their format.
    if (fgRead && !aligned(fg_.address, inputBits(fg_.cm) / 8)) {
        return Status::ConfigError;
    }
    if (bgRead && !aligned(bg_.address, inputBits(bg_.cm) / 8)) {
        return Status::ConfigError;
    }
    // A plain copy writes pixels of the input format, whatever OPFCCR says. outputLineBytes and
    // outputLineAddress make the same choice and must stay in step with this one.
    const uint32_t ob = mode_ == Mode::M2M ? inputBits(fg_.cm) / 8 : outputBytes(outCm_);
    if (!aligned(outAddress_, ob)) {
        return Status::ConfigError;
    }
    return Status::Ok;
}

uint64_t Transfer::lineStart(const Layer& l, uint32_t bits, uint32_t line) const
{
    if (bits == 4) {
        const uint64_t nibblesPerLine = pixelsPerLine_ + (lineOffsetInBytes_ ? 2ull * l.offset : l.offset);
        return uint64_t(line) * nibblesPerLine;
    }
    const uint64_t bpp = bits / 8;
    // The offset is the gap after a line's pixels, not the whole stride. For 100 RGB565 pixels and
    // an offset of 20, the stride is 240 bytes, or 220 when CR_LOM is set.
    const uint64_t bytesPerLine = pixelsPerLine_ * bpp + (lineOffsetInBytes_ ? l.offset : l.offset * bpp);
    return uint64_t(line) * bytesPerLine;
}

uint32_t Transfer::outputLineBytes() const
{
    const uint32_t ob = mode_ == Mode::M2M ? inputBits(fg_.cm) / 8 : outputBytes(outCm_);
    return pixelsPerLine_ * ob;
}

uint32_t Transfer::outputLineAddress(uint32_t line) const
{
    const uint32_t ob = mode_ == Mode::M2M ? inputBits(fg_.cm) / 8 : outputBytes(outCm_);
    const uint64_t stride = uint64_t(pixelsPerLine_) * ob + (lineOffsetInBytes_ ? outOffset_ : uint64_t(outOffset_) * ob);
    // Line number times stride can pass 32 bits, so it is computed in 64 and then cut to a bus
    // address, which wraps.
    return uint32_t(outAddress_ + uint64_t(line) * stride);
}

uint32_t Transfer::fetch(const Layer& l, const uint8_t* data, uint32_t startNibble, uint32_t bits, uint32_t i) const
{
    uint32_t raw;
    if (bits == 4) {
        const uint32_t n = startNibble + i;
        raw = (data[n >> 1] >> ((n & 1) * 4)) & 0xF; // first pixel in the low nibble
    } else {
        raw = readLE(data + i * (bits / 8), bits / 8);
    }
    // The order matters: inversion precedes the alpha mode, so AM_REPLACE discards it and
    // AM_COMBINE scales the inverted value. Alpha 200 inverts to 55, which combined with 128 gives
    // 27.
    uint32_t c = widen(l.cm, raw, l.colr);
    if (l.swapRB) {
        c = swapRedBlue(c);
    }
    if (l.invertAlpha) {
        c = invertAlpha(c);
    }
    return applyAlpha(c, l.alphaMode, l.alpha);
}

Transfer::Status Transfer::runLine(Memory& mem, uint32_t line) const
{
    const uint32_t outBytes = outputLineBytes();
    // Output and input ranges are all obtained before a pixel moves, so a failing line leaves its
    // output bytes untouched.
    uint8_t* out = mem.writable(outputLineAddress(line), outBytes);
    if (out == nullptr) {
        return Status::BusError;
    }

    // Input line of a layer: host pointer and the nibble parity of its first pixel.
    struct Input {
        const uint8_t* data = nullptr;
        uint32_t startNibble = 0;
        uint32_t bits = 0;
    };
    auto input = [&](const Layer& l) -> Input {
        Input in;
        in.bits = inputBits(l.cm);
        uint32_t address, bytes;
        inputRange(l, line, address, bytes, in.startNibble);
        in.data = mem.readable(address, bytes);
        return in;
    };

    switch (mode_) {
    case Mode::R2M: {
        // A fill stores the low bytes of OCOLR as they are: the colour must already be in the
        // output format, and the output's inversion and swap bits have no effect.
        const uint32_t ob = outputBytes(outCm_);
        if (ob == 2) { // the frame buffer's format: the colour's two bytes, line-long
            const uint8_t lo = uint8_t(outColor_), hi = uint8_t(outColor_ >> 8);
            for (uint32_t i = 0; i < pixelsPerLine_; ++i) {
                out[2 * i] = lo;
                out[2 * i + 1] = hi;
            }
            return Status::Ok;
        }
        for (uint32_t i = 0; i < pixelsPerLine_; ++i) {
            writeLE(out + i * ob, ob, outColor_);
        }
        return Status::Ok;
    }
    case Mode::M2M: {
        const Input fg = input(fg_);
        if (fg.data == nullptr) {
            return Status::BusError;
        }
        // Source and destination may overlap within the line, which memcpy does not allow.
        std::memmove(out, fg.data, outBytes);
        return Status::Ok;
    }
    default:
        break;
    }

    Input fg, bg;
    const bool fgFixed = mode_ == Mode::BLEND_FIXED_FG;
    const bool bgFixed = mode_ == Mode::BLEND_FIXED_BG;
    const bool blending = mode_ != Mode::M2M_PFC;
    if (!fgFixed) {
        fg = input(fg_);
        if (fg.data == nullptr) {
            return Status::BusError;
        }
    }
    if (blending && !bgFixed) {
        bg = input(bg_);
        if (bg.data == nullptr) {
            return Status::BusError;
        }
    }
    const uint32_t ob = outputBytes(outCm_);
    // A fixed layer does not pass through fetch, so its alpha mode, inversion and swap are not
    // applied.
    const uint32_t fgConst = (uint32_t(fg_.alpha) << 24) | fg_.colr;
    const uint32_t bgConst = (uint32_t(bg_.alpha) << 24) | bg_.colr;
    for (uint32_t i = 0; i < pixelsPerLine_; ++i) {
        // Read both inputs of pixel i before writing it: blending in place is the common case.
        const uint32_t f = fgFixed ? fgConst : fetch(fg_, fg.data, fg.startNibble, fg.bits, i);
        uint32_t c = f;
        if (blending) {
            const uint32_t b = bgFixed ? bgConst : fetch(bg_, bg.data, bg.startNibble, bg.bits, i);
            c = blend(f, b);
        }
        if (outInvertAlpha_) {
            c = invertAlpha(c);
        }
        if (outSwapRB_) {
            c = swapRedBlue(c);
        }
        writeLE(out + i * ob, ob, narrow(outCm_, c));
    }
    return Status::Ok;
}

void Transfer::inputRange(const Layer& l, uint32_t line, uint32_t& address, uint32_t& bytes, uint32_t& startNibble) const
{
    const uint32_t bits = inputBits(l.cm);
    const uint64_t start = lineStart(l, bits, line);
    if (bits == 4) {
        address = uint32_t(l.address + start / 2);
        startNibble = uint32_t(start & 1);
        // Rounds up to whole bytes, counting a skipped leading nibble: 5 pixels from an upper
        // nibble take (1 + 5 + 1) / 2 = 3 bytes.
        bytes = (startNibble + pixelsPerLine_ + 1) / 2;
    } else {
        address = uint32_t(l.address + start);
        startNibble = 0;
        bytes = pixelsPerLine_ * (bits / 8);
    }
}

uint32_t Transfer::lineStreams(uint32_t line, Stream* out) const
{
    uint32_t n = 0;
    uint32_t nibble = 0;
    // These mode tests repeat those in prepare; a new mode has to be added in both places.
    const bool fgRead = mode_ == Mode::M2M || mode_ == Mode::M2M_PFC || mode_ == Mode::M2M_BLEND ||
                        mode_ == Mode::BLEND_FIXED_BG;
    const bool bgRead = mode_ == Mode::M2M_BLEND || mode_ == Mode::BLEND_FIXED_FG;
    if (fgRead) {
        Stream& s = out[n++];
        inputRange(fg_, line, s.address, s.bytes, nibble);
        s.bits = inputBits(fg_.cm);
        s.write = false;
    }
    if (bgRead) {
        Stream& s = out[n++];
        inputRange(bg_, line, s.address, s.bytes, nibble);
        s.bits = inputBits(bg_.cm);
        s.write = false;
    }
    Stream& o = out[n++];
    o.address = outputLineAddress(line);
    o.bytes = outputLineBytes();
    // Recovers the pixel size from the line: 1600 bytes for 800 pixels gives 16 bits.
    o.bits = o.bytes / pixelsPerLine_ * 8;
    o.write = true;
    return n;
}

} // namespace twin::dma2d
