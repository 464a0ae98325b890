#pragma once
// The texture-mapping facility's types as far as the painter interface names them. The screen uses no
// texture mapping; the painter only keeps the drawer pointers (all null) and the enable switch.
#include <cstdint>

namespace gui {

// Source of a texture-mapped draw.
struct TextureSurface {
    const uint16_t* data;
    const uint8_t* extraData;
    int32_t width;
    int32_t height;
    int32_t stride;
};

// Destination of a texture-mapped draw.
struct DrawingSurface {
    uint16_t* address;
    int32_t stride;
};

// Combinations of source opacity, filter and global alpha; one scan-line drawer per combination.
enum RenderingVariant : uint8_t {
    RenderingVariant_NotAlpha = 0,
    RenderingVariant_Alpha = 1,
    RenderingVariant_Bilinear = 2,
    RenderingVariant_PixelAlpha = 4,
};

// One scan-line drawer of the texture mappers.
class DrawTextureMapScanLineBase {
public:
    virtual ~DrawTextureMapScanLineBase() = default;
    virtual void drawTextureMapScanLine(const DrawingSurface& dest, const TextureSurface& texture, int16_t x,
                                        int16_t y, int16_t width, uint8_t alpha) = 0;
};

} // namespace gui
