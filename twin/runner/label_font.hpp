#pragma once
// A 5 x 7 pixel font for the few labels the runner paints into pictures (upper-case letters, digits and
// a little punctuation; anything else is a blank).
#include <cstdint>
#include <string>
#include <vector>

namespace twin::runner {

constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// Paints `text` into `px` (row-major, `width` wide) with its top left at (x, y), each font pixel a
// `scale` x `scale` square of `colour`; pixels off the picture are left out.
void paintLabel(std::vector<uint32_t>& px, uint32_t width, uint32_t height, int x, int y, const std::string& text,
                uint32_t colour, int scale);

} // namespace twin::runner
