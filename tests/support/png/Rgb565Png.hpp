#pragma once
// RGB565 pixels saved as an 8-bit RGB PNG, for a person to look at what a test drew. Channels are widened
// by repeating their top bits, as the display controller scans them out to the panel.
#include <cstdint>
#include <string>

namespace testpng {

// False (and no file left under `path`) when the file cannot be written.
bool writeRgb565Png(const std::string& path, const uint16_t* pixels, int width, int height);

} // namespace testpng
