#pragma once
// The DMA2D's pixel pipeline, free of any bus or clock: decoding of the register image, pixel format
// conversion, alpha modes, blending and the line-by-line transfer. The device model (dma2d.cpp) feeds it
// the registers and lets it move one line at a time as virtual time passes.
//
// Blending follows the GUI painter's rule exactly, so the twin's pixels equal the software ones:
// channels widened to 8 bits by shifting, s = dst x (255 - a) + src x a, (s + 1 + (s >> 8)) >> 8,
// narrowed back by dropping low bits.
#include <cstdint>

namespace twin::dma2d {

// Register offsets inside the DMA2D block.
enum RegOffset : uint32_t {
    CR = 0x00, ISR = 0x04, IFCR = 0x08, FGMAR = 0x0C, FGOR = 0x10, BGMAR = 0x14, BGOR = 0x18,
    FGPFCCR = 0x1C, FGCOLR = 0x20, BGPFCCR = 0x24, BGCOLR = 0x28, FGCMAR = 0x2C, BGCMAR = 0x30,
    OPFCCR = 0x34, OCOLR = 0x38, OMAR = 0x3C, OOR = 0x40, NLR = 0x44, LWR = 0x48, AMTCR = 0x4C,
};

// CR bits.
constexpr uint32_t CR_START = 1u << 0;
constexpr uint32_t CR_SUSP = 1u << 1;
constexpr uint32_t CR_ABORT = 1u << 2;
constexpr uint32_t CR_LOM = 1u << 6;
constexpr uint32_t CR_TEIE = 1u << 8;
constexpr uint32_t CR_TCIE = 1u << 9;
constexpr uint32_t CR_TWIE = 1u << 10;
constexpr uint32_t CR_CAEIE = 1u << 11;
constexpr uint32_t CR_CTCIE = 1u << 12;
constexpr uint32_t CR_CEIE = 1u << 13;
constexpr uint32_t CR_MODE_SHIFT = 16;
constexpr uint32_t CR_MODE_MASK = 7u << CR_MODE_SHIFT;

// ISR / IFCR bits.
constexpr uint32_t ISR_TEIF = 1u << 0;
constexpr uint32_t ISR_TCIF = 1u << 1;
constexpr uint32_t ISR_TWIF = 1u << 2;
constexpr uint32_t ISR_CAEIF = 1u << 3;
constexpr uint32_t ISR_CTCIF = 1u << 4;
constexpr uint32_t ISR_CEIF = 1u << 5;
constexpr uint32_t ISR_ALL = 0x3F;

// Layer pixel format control fields (foreground and background).
constexpr uint32_t PFCCR_CM_MASK = 0xF;
constexpr uint32_t PFCCR_AM_SHIFT = 16;
constexpr uint32_t PFCCR_AI = 1u << 20;
constexpr uint32_t PFCCR_RBS = 1u << 21;
constexpr uint32_t PFCCR_ALPHA_SHIFT = 24;
constexpr uint32_t OPFCCR_CM_MASK = 0x7;

enum class Mode : uint32_t { M2M = 0, M2M_PFC = 1, M2M_BLEND = 2, R2M = 3, BLEND_FIXED_FG = 4, BLEND_FIXED_BG = 5 };

enum ColorMode : uint32_t {
    CM_ARGB8888 = 0, CM_RGB888 = 1, CM_RGB565 = 2, CM_ARGB1555 = 3, CM_ARGB4444 = 4,
    CM_L8 = 5, CM_AL44 = 6, CM_AL88 = 7, CM_L4 = 8, CM_A8 = 9, CM_A4 = 10, CM_YCBCR = 11,
};

enum AlphaMode : uint32_t { AM_NO_MODIF = 0, AM_REPLACE = 1, AM_COMBINE = 2 };

// Bits per pixel of an input colour mode, 0 for an invalid one.
uint32_t inputBits(uint32_t cm);
// Bytes per pixel of an output colour mode, 0 for an invalid one.
uint32_t outputBytes(uint32_t cm);

// The painter's rounding division by 255 of a product of two 8-bit values.
constexpr uint8_t mul255(uint32_t a, uint32_t b)
{
    const uint32_t s = a * b;
    return static_cast<uint8_t>((s + 1 + (s >> 8)) >> 8);
}

// One channel of the painter's blend: dst x (255 - a) + src x a, rounded by shifts.
constexpr uint8_t blendChannel(uint32_t dst, uint32_t src, uint32_t a)
{
    const uint32_t s = dst * (255 - a) + src * a;
    return static_cast<uint8_t>((s + 1 + (s >> 8)) >> 8);
}

// A raw input pixel widened to ARGB8888. `colr` is the layer's constant colour (for A8 and A4).
uint32_t widen(uint32_t cm, uint32_t raw, uint32_t colr);
// The alpha mode of a layer applied to a widened pixel.
uint32_t applyAlpha(uint32_t argb, uint32_t alphaMode, uint8_t alpha);
// Foreground over background. With an opaque background this is exactly the painter's blend.
uint32_t blend(uint32_t fg, uint32_t bg);
// An ARGB8888 value narrowed to an output colour mode (low bits of the result).
uint32_t narrow(uint32_t cm, uint32_t argb);

// Where the engine reads and writes. Addresses are the 32-bit bus addresses the registers hold.
class Memory {
public:
    virtual ~Memory() = default;
    // Host pointer for `bytes` bytes at `address`, or null when that range may not be read (written).
    virtual const uint8_t* readable(uint32_t address, uint32_t bytes) = 0;
    virtual uint8_t* writable(uint32_t address, uint32_t bytes) = 0;
};

// Register image, indexed by offset / 4.
struct Registers {
    uint32_t word[0x50 / 4] = {};
    uint32_t& operator[](RegOffset off) { return word[off / 4]; }
    uint32_t operator[](RegOffset off) const { return word[off / 4]; }
};

// One transfer as decoded at START.
class Transfer {
public:
    enum class Status { Ok, ConfigError, BusError };

    // Decodes the registers; ConfigError when the hardware would refuse to start.
    Status prepare(const Registers& regs);

    uint32_t lines() const { return numLines_; }
    uint32_t pixelsPerLine() const { return pixelsPerLine_; }
    Mode mode() const { return mode_; }
    // Output bus address range written by line `line` (first byte, byte count).
    uint32_t outputLineAddress(uint32_t line) const;
    uint32_t outputLineBytes() const;

    // Moves one line; BusError when a range is not accessible (nothing of that line is written).
    Status runLine(Memory& mem, uint32_t line) const;

    // What line `line` reads and writes on the bus, in the order the engine moves it: the foreground,
    // the background, the output (only those the mode uses). Returns how many `out` holds (at most 3).
    struct Stream {
        uint32_t address = 0, bytes = 0;
        uint32_t bits = 0; // bits per pixel of the stream's format
        bool write = false;
    };
    uint32_t lineStreams(uint32_t line, Stream* out) const;

    // From START to the first line's memory traffic: the engine decoding its registers.
    static constexpr uint64_t setupNs = 200;

private:
    struct Layer {
        uint32_t address = 0;
        uint32_t offset = 0;
        uint32_t cm = 0;
        uint32_t alphaMode = 0;
        uint8_t alpha = 0;
        uint32_t colr = 0;
        bool invertAlpha = false;
        bool swapRB = false;
    };

    // Start of pixel `line`'s data, in nibbles from the layer's address for 4-bit formats, else bytes.
    uint64_t lineStart(const Layer& l, uint32_t bits, uint32_t line) const;
    // Bus range of `l`'s pixels of `line`, and the nibble parity of its first pixel for 4-bit formats.
    void inputRange(const Layer& l, uint32_t line, uint32_t& address, uint32_t& bytes, uint32_t& startNibble) const;
    uint32_t fetch(const Layer& l, const uint8_t* data, uint32_t startNibble, uint32_t bits, uint32_t i) const;

    Mode mode_ = Mode::M2M;
    bool lineOffsetInBytes_ = false;
    Layer fg_, bg_;
    uint32_t outCm_ = 0;
    bool outInvertAlpha_ = false;
    bool outSwapRB_ = false;
    uint32_t outColor_ = 0;
    uint32_t outAddress_ = 0;
    uint32_t outOffset_ = 0;
    uint32_t numLines_ = 0;
    uint32_t pixelsPerLine_ = 0;
};

} // namespace twin::dma2d
