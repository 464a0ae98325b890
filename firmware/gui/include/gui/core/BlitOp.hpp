#pragma once
#include <cstdint>

#include "gui/core/Color.hpp"

namespace gui {

// One bit per operation, so that a set of operations is a capability mask.
enum BlitOperations : uint32_t {
    BLIT_OP_COPY = 1 << 0,
    BLIT_OP_FILL = 1 << 1,
    BLIT_OP_COPY_WITH_ALPHA = 1 << 2,
    BLIT_OP_FILL_WITH_ALPHA = 1 << 3,
    BLIT_OP_COPY_WITH_TRANSPARENT_PIXELS = 1 << 4,
    BLIT_OP_COPY_ARGB8888 = 1 << 5,
    BLIT_OP_COPY_ARGB8888_WITH_ALPHA = 1 << 6,
    BLIT_OP_COPY_A4 = 1 << 7,
    BLIT_OP_COPY_A8 = 1 << 8,
};

// One queued piece of pixel work. Formats are Bitmap::BitmapFormat values.
struct BlitOp {
    uint32_t operation = 0;
    const uint16_t* pSrc = nullptr;
    const uint8_t* pClut = nullptr;
    uint16_t* pDst = nullptr;
    uint16_t nSteps = 0;
    uint16_t nLoops = 0;
    uint16_t srcLoopStride = 0;
    uint16_t dstLoopStride = 0;
    colortype color;
    uint8_t alpha = 0;
    uint8_t srcFormat = 0;
    uint8_t dstFormat = 0;
};

} // namespace gui
