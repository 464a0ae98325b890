#pragma once
// PNG reading and writing of straight (not premultiplied) 32-bit pixels 0xAARRGGBB.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace png {

// Writes an 8-bit RGBA PNG with no time or text chunks, so equal pixels give equal files.
bool writeArgb(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);

// Reads any PNG, expanded to 8-bit RGBA (opaque when it has no alpha).
bool readArgb(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels);

} // namespace png
