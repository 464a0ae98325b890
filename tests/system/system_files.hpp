#pragma once
// Reading what twin-run leaves behind: its pictures (8-bit RGB PNG) and its text files.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> px; // 0xRRGGBB
    uint32_t at(int x, int y) const { return px[size_t(y) * width + size_t(x)]; }
};

inline bool readPng(const std::string& path, Picture& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        out.width = png_get_image_width(png, info);
        out.height = png_get_image_height(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
            std::vector<png_byte> row(size_t(out.width) * 3);
            out.px.resize(size_t(out.width) * out.height);
            for (uint32_t y = 0; y < out.height; ++y) {
                png_read_row(png, row.data(), nullptr);
                for (uint32_t x = 0; x < out.width; ++x)
                    out.px[size_t(y) * out.width + x] =
                        uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
            }
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A drag with the touch bus's data line held high for 200 ms in its middle: every acknowledge in that
// time is missing. `pictureBeforeLift` adds a picture taken just before the finger lifts.
inline std::string stuckDataLineDrag(bool pictureBeforeLift = false) {
    return std::string("trace PF7 PF8 PD7\n"
                       "at 900ms\n"
                       "down 500 110\n"
                       "move 553 110 over 100ms\n"
                       "pin PF8 stuck high for 200ms\n"
                       "move 800 110 over 300ms\n") +
           (pictureBeforeLift ? "picture mid\n" : "") +
           "up\n"
           "run 200ms\n";
}
