#pragma once
// Reference executor of queued blit records: runs one gui::BlitOp on the processor, straight into the
// memory its record points at, with the painter's blending rule. The DMA double runs queued records
// through it, and the blit engine's model is held against it (with the engine's widening of constant
// colours).
#include <cstdint>

#include "gui/core/BlitOp.hpp"

namespace gui::testing {

// How the record's constant colour (the colour of a fill or of an A4/A8 glyph) is widened from RGB565
// to 8 bits per channel before blending. Pixels read from memory are always widened by shifting.
enum class ConstantColourWidening {
    PainterShift, // red5 << 3, green6 << 2, blue5 << 3: the processor's paths
    EngineFullRange // red5 * 255 / 31, green6 * 255 / 63, blue5 * 255 / 31: the board's DMA2D colour word
};

// Executes `op` into its RGB565 destination. Returns false, touching nothing, for a record the blit
// engine rejects: an unknown operation, a copy with transparent pixels, a destination other than
// RGB565, or a source format the operation cannot read.
bool executeBlitOp(const BlitOp& op, ConstantColourWidening widening = ConstantColourWidening::PainterShift);

// The blending rule, exposed for tests: RGB565 destination `d` and an 8-bit-per-channel source at
// opacity `a` (channels of RGB565 values are widened by shifting).
uint16_t blendPixel(uint16_t d, uint32_t red8, uint32_t green8, uint32_t blue8, uint8_t a);

} // namespace gui::testing
