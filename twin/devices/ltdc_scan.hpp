#pragma once
// The LTDC's beam and its line composition, free of any bus or clock: timing decoded from the
// synchronisation, back-porch, active and total registers; the beam position for a pixel-clock count;
// one visible line of the panel built from the background colour and the enabled layers.
//
// Lines and pixels are counted from the start of synchronisation, as the chip's position register
// counts them: with accumulated back porch AVBP and accumulated active height AAH the visible lines
// are AVBP + 1 .. AAH.
#include <cstdint>

#include "dma2d_engine.hpp"

namespace twin::ltdc {

enum RegOffset : uint32_t {
    SSCR = 0x08, BPCR = 0x0C, AWCR = 0x10, TWCR = 0x14, GCR = 0x18, SRCR = 0x24, BCCR = 0x2C,
    IER = 0x34, ISR = 0x38, ICR = 0x3C, LIPCR = 0x40, CPSR = 0x44, CDSR = 0x48,
    LAYER1 = 0x84, LAYER2 = 0x104,
};
// Offsets inside a layer block.
enum LayerOffset : uint32_t {
    LCR = 0x00, WHPCR = 0x04, WVPCR = 0x08, CKCR = 0x0C, PFCR = 0x10, CACR = 0x14, DCCR = 0x18,
    BFCR = 0x1C, CFBAR = 0x28, CFBLR = 0x2C, CFBLNR = 0x30, CLUTWR = 0x40,
};
constexpr uint32_t kLayerSize = 0x80;

constexpr uint32_t GCR_LTDCEN = 1u << 0;
constexpr uint32_t SRCR_IMR = 1u << 0;
constexpr uint32_t SRCR_VBR = 1u << 1;
constexpr uint32_t IER_LIE = 1u << 0;
constexpr uint32_t IER_FUIE = 1u << 1;
constexpr uint32_t IER_TERRIE = 1u << 2;
constexpr uint32_t IER_RRIE = 1u << 3;
constexpr uint32_t ISR_LIF = 1u << 0;
constexpr uint32_t ISR_FUIF = 1u << 1;
constexpr uint32_t ISR_TERRIF = 1u << 2;
constexpr uint32_t ISR_RRIF = 1u << 3;
constexpr uint32_t LCR_LEN = 1u << 0;

enum PixelFormat : uint32_t { PF_ARGB8888 = 0, PF_RGB888 = 1, PF_RGB565 = 2, PF_ARGB1555 = 3, PF_ARGB4444 = 4, PF_L8 = 5, PF_AL44 = 6, PF_AL88 = 7 };

struct Timing {
    uint32_t hsw = 0, ahbp = 0, aaw = 0, totalw = 0; // accumulated, in pixel clocks minus one
    uint32_t vsh = 0, avbp = 0, aah = 0, totalh = 0; // accumulated, in lines minus one

    static Timing decode(uint32_t sscr, uint32_t bpcr, uint32_t awcr, uint32_t twcr);
    uint32_t clocksPerLine() const { return totalw + 1; }
    uint32_t linesPerFrame() const { return totalh + 1; }
    uint32_t activeWidth() const { return aaw > ahbp ? aaw - ahbp : 0; }
    uint32_t activeHeight() const { return aah > avbp ? aah - avbp : 0; }
    uint32_t firstVisibleLine() const { return avbp + 1; }
    bool visible(uint32_t line) const { return line > avbp && line <= aah; }
    double refreshHz(double pixelHz) const { return pixelHz / (double(clocksPerLine()) * linesPerFrame()); }
};

struct Beam {
    uint32_t line;  // 0 .. totalh
    uint32_t pixel; // 0 .. totalw
    uint64_t frame; // refreshes completed since the controller was enabled
};
Beam beamAt(const Timing& t, uint64_t pixelClocks);

// Bytes per pixel of a layer pixel format (0: not a format).
uint32_t bytesPerPixel(uint32_t format);

// One layer as its (active) registers describe it.
struct Layer {
    bool enabled = false;
    uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0; // window, inclusive, in accumulated coordinates
    uint32_t format = 0;
    uint8_t constAlpha = 255;
    uint32_t defaultColor = 0; // ARGB8888
    uint32_t bf1 = 6, bf2 = 7;
    uint32_t address = 0;
    uint32_t pitch = 0;     // bytes from one line to the next
    uint32_t lineBytes = 0; // bytes of one line (the register's value minus 7)
    uint32_t lines = 0;

    static Layer decode(const uint32_t* layerRegs); // indexed by offset / 4
};

// Composes visible line `line` (beam coordinates) into `out` (`width` pixels, 0x00RRGGBB). Layer data
// that cannot be read shows the layer's default colour; `readError` is set then.
void composeLine(const Timing& t, uint32_t background, const Layer* layers, int layerCount, uint32_t line,
                 dma2d::Memory& mem, uint32_t* out, bool& readError);

} // namespace twin::ltdc
