#pragma once
// Reference executor of queued blit records: runs one gui::BlitOp on the processor, straight into the
// memory its record points at, with the painter's blending rule. The DMA double runs queued records
// through it, and the blit engine's model is held against it.
#include <cstdint>

#include "gui/core/BlitOp.hpp"

namespace gui::testing {

// Executes `op` into its RGB565 destination. Returns false, touching nothing, for a record the blit
// engine rejects: an unknown operation, a copy with transparent pixels, a destination other than
// RGB565, or a source format the operation cannot read.
bool executeBlitOp(const BlitOp& op);

// The blending rule, exposed for tests: RGB565 destination `d` and an 8-bit-per-channel source at
// opacity `a` (channels of RGB565 values are widened by shifting).
uint16_t blendPixel(uint16_t d, uint32_t red8, uint32_t green8, uint32_t blue8, uint8_t a);

} // namespace gui::testing
