/*
 * Forwards a texture-mapped scan line to the installed mapper, and draws nothing when none is
 * installed or the rectangle is empty.
 */
#include "gui/render/LCD.hpp"

namespace gui {

colortype LCD::defaultColor = 0;

void LCD::drawTextureMapScanLine(const DrawingSurface& dest, const TextureSurface& texture, const Rect& toDraw,
                                 RenderingVariant, uint8_t alpha)
{
    if (textureMapperClass != nullptr && !toDraw.isEmpty()) {
        textureMapperClass->drawTextureMapScanLine(dest, texture, toDraw.x, toDraw.y, toDraw.width, alpha);
    }
}

} // namespace gui
