#pragma once
// The largest fully opaque rectangle of a picture. Being the largest, it cannot be grown by a row or a
// column on any side; among equal areas the first found (topmost bottom row, then leftmost) is taken.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imageconvert {

struct SolidRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// pixels: 0xAARRGGBB, row by row.
SolidRect largestOpaqueRect(const std::vector<uint32_t>& pixels, int width, int height);

} // namespace imageconvert
