#pragma once
#include <cstdint>

namespace gui {

// A colour in the frame buffer's format: RGB565 in the low 16 bits on this system.
struct colortype {
    constexpr colortype() : color(0) {}
    constexpr colortype(uint32_t c) : color(c) {}
    constexpr operator uint32_t() const { return color; }

    uint32_t color;
};

// Conversions go through the active painter, which alone knows the frame-buffer format.
class Color {
public:
    static colortype getColorFrom24BitRGB(uint8_t red, uint8_t green, uint8_t blue);
    static uint8_t getRedColor(colortype color);
    static uint8_t getGreenColor(colortype color);
    static uint8_t getBlueColor(colortype color);
};

} // namespace gui
