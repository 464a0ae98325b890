#pragma once
// Small pictures in every format the painter takes, and L8 palettes of each kind.
#include <cstdint>
#include <cstring>

#include "RenderFixture.hpp"
#include "gui/render/Bitmap.hpp"

namespace render_test {

using gui::Bitmap;
using gui::Rect;

// A small database: an ARGB8888 picture, an RGB565 picture with an alpha plane and a solid centre, an
// opaque RGB565 picture, an A4 picture the painter must refuse, an RGB565 picture without its alpha plane.
struct Pictures {
    static constexpr int PW = 12;
    static constexpr int PH = 10;
    uint32_t argb[PW * PH];
    uint16_t rgb[PW * PH];
    uint8_t alpha[PW * PH];
    Bitmap::BitmapData rows[5];

    Pictures()
    {
        Random r(99);
        for (int i = 0; i < PW * PH; i++) {
            const int x = i % PW, y = i / PW;
            const uint32_t a = (x == 0 || y == 0) ? 0 : (x == PW - 1 ? 255 : (r.next() & 0xFF));
            argb[i] = (a << 24) | (r.next() & 0xF8FCF8);
            rgb[i] = static_cast<uint16_t>(r.next());
            // Solid centre (3, 2, 6, 5); translucent and transparent edges around it.
            const bool centre = x >= 3 && x < 9 && y >= 2 && y < 7;
            alpha[i] = centre ? 255 : static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : (r.next() & 0xFF));
        }
        rows[0] = row(reinterpret_cast<const uint8_t*>(argb), nullptr, Rect(1, 1, 10, 9), Bitmap::ARGB8888);
        rows[1] = row(reinterpret_cast<const uint8_t*>(rgb), alpha, Rect(3, 2, 6, 5), Bitmap::RGB565);
        rows[2] = row(reinterpret_cast<const uint8_t*>(rgb), nullptr, Rect(0, 0, PW, PH), Bitmap::RGB565);
        rows[3] = row(alpha, nullptr, Rect(0, 0, PW, PH), Bitmap::A4);
        // Claims transparent pixels but has no alpha plane to blend them with.
        rows[4] = row(reinterpret_cast<const uint8_t*>(rgb), nullptr, Rect(3, 2, 6, 5), Bitmap::RGB565);
    }

    static Bitmap::BitmapData row(const uint8_t* data, const uint8_t* extra, Rect solid, Bitmap::BitmapFormat f)
    {
        Bitmap::BitmapData d{};
        d.data = data;
        d.extraData = extra;
        d.width = PW;
        d.height = PH;
        d.solidRect_x = static_cast<uint16_t>(solid.x);
        d.solidRect_y = static_cast<uint16_t>(solid.y);
        d.solidRect_width = static_cast<uint16_t>(solid.width) & 0x1FFF;
        d.solidRect_height = static_cast<uint16_t>(solid.height) & 0x1FFF;
        d.format_hi = (f >> 3) & 7;
        d.format_lo = f & 7;
        return d;
    }
};

// L8 pictures with each palette kind.
struct Palettes {
    alignas(4) uint8_t argb[4 + 4 * 4];
    alignas(4) uint8_t rgb888[4 + 3 * 4];
    alignas(4) uint8_t rgb565[4 + 2 * 4];
    uint32_t entries[4] = {0x00FFFFFF, 0xFF108CB8, 0x80F8FC00, 0x40123456};

    Palettes()
    {
        std::memset(argb, 0, sizeof(argb));
        std::memset(rgb888, 0, sizeof(rgb888));
        std::memset(rgb565, 0, sizeof(rgb565));
        argb[0] = Bitmap::CLUT_FORMAT_L8_ARGB8888;
        rgb888[0] = Bitmap::CLUT_FORMAT_L8_RGB888;
        rgb565[0] = Bitmap::CLUT_FORMAT_L8_RGB565;
        for (int i = 0; i < 4; i++) {
            const uint32_t e = entries[i];
            std::memcpy(argb + 4 + 4 * i, &e, 4);
            rgb888[4 + 3 * i] = static_cast<uint8_t>(e);
            rgb888[4 + 3 * i + 1] = static_cast<uint8_t>(e >> 8);
            rgb888[4 + 3 * i + 2] = static_cast<uint8_t>(e >> 16);
            const uint16_t c = static_cast<uint16_t>(e);
            std::memcpy(rgb565 + 4 + 2 * i, &c, 2);
        }
    }
};

} // namespace render_test
