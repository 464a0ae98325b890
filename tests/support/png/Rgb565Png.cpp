/*
 * Writes RGB565 pixels as a PNG through libpng. The public function checks its input and owns the
 * file handle, while encode() converts and writes one row at a time and reports libpng errors as
 * false. A failure after opening leads to the file being removed, so that no partial picture stays
 * behind.
 */
#include "Rgb565Png.hpp"

#include <png.h>

#include <cstdio>
#include <vector>

namespace testpng {

namespace {

// The rows go through this separate function so that nothing set before setjmp is read after a longjmp.
bool encode(FILE* f, const uint16_t* pixels, int width, int height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    // A libpng error jumps back here with a nonzero result. The row buffer is built before this
    // point, so returning still frees it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint16_t c = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            const uint32_t r5 = (c >> 11) & 0x1F;
            const uint32_t g6 = (c >> 5) & 0x3F;
            const uint32_t b5 = c & 0x1F;
            // Repeating the top bits lets 31 reach 255 while 0 stays 0; red 16 becomes 128 | 4 =
            // 132.
            row[static_cast<size_t>(x) * 3 + 0] = static_cast<png_byte>((r5 << 3) | (r5 >> 2));
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>((g6 << 2) | (g6 >> 4));
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>((b5 << 3) | (b5 >> 2));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeRgb565Png(const std::string& path, const uint16_t* pixels, int width, int height)
{
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = encode(f, pixels, width, height);
    // The call stands before `&& ok` so that flushing and closing happen even when encoding
    // failed.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(path.c_str());
    }
    return ok;
}

} // namespace testpng
