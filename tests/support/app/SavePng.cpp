#include <png.h>

#include <cstdio>
#include <vector>

#include "AppHarness.hpp"

namespace harness {

bool savePng(const std::string& path, const uint16_t* pixels, int width, int height)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint16_t c = pixels[static_cast<size_t>(y) * width + x];
            // Widened by shifting, as the painter widens channels.
            const uint32_t r5 = (c >> 11) & 0x1F;
            const uint32_t g6 = (c >> 5) & 0x3F;
            const uint32_t b5 = c & 0x1F;
            row[static_cast<size_t>(x) * 3 + 0] = static_cast<png_byte>((r5 << 3) | (r5 >> 2));
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>((g6 << 2) | (g6 >> 4));
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>((b5 << 3) | (b5 >> 2));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

} // namespace harness
