/*
 * Converts between packed 0xAARRGGBB words and the R, G, B, A byte order that libpng's simplified
 * API exchanges with PNG files, through a temporary byte buffer in both directions.
 */
#include "PngIo.hpp"

#include <png.h>

#include <cstdio>

namespace png {

bool writeArgb(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels)
{
    // The cast makes the product a size_t rather than an int; a mismatch is refused before the
    // file is touched.
    if (pixels.size() != static_cast<size_t>(width) * height) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        const uint32_t p = pixels[i];
        // 0x80FF4020 becomes the bytes FF 40 20 80, whatever the host's byte order.
        rgba[4 * i + 0] = static_cast<uint8_t>(p >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(p);
        rgba[4 * i + 3] = static_cast<uint8_t>(p >> 24);
    }
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool readArgb(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
        return false;
    }
    // Must follow the begin call, which stores the file's own format here, and precede
    // PNG_IMAGE_SIZE, which derives the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
        png_image_free(&image);
        return false;
    }
    // The outputs are assigned only now, so a failed read leaves the caller's values alone.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = (static_cast<uint32_t>(rgba[4 * i + 3]) << 24) | (static_cast<uint32_t>(rgba[4 * i + 0]) << 16) |
                    (static_cast<uint32_t>(rgba[4 * i + 1]) << 8) | rgba[4 * i + 2];
    }
    return true;
}

} // namespace png
