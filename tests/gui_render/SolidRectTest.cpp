// The converter's solid rectangle: the largest fully opaque rectangle, checked against a brute-force
// search over small random masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SolidRect.hpp"

namespace {

using imageconvert::largestOpaqueRect;

// Rows are appended one after another without padding, so they must all have the same length. '#'
// becomes alpha 255, '+' alpha 254 and anything else alpha 0; the colour bits stay 0.
std::vector<uint32_t> mask(const std::vector<const char*>& rows)
{
    std::vector<uint32_t> px;
    for (const char* r : rows) {
        for (const char* c = r; *c; ++c) {
            px.push_back(*c == '#' ? 0xFF000000u : *c == '+' ? 0xFE000000u : 0u);
        }
    }
    return px;
}

// The rectangle must lie inside the picture, as nothing here checks bounds. An empty rectangle
// counts as opaque, which lets a mask without opaque pixels pass the random test.
bool opaque(const std::vector<uint32_t>& px, int w, int x0, int y0, int rw, int rh)
{
    for (int y = y0; y < y0 + rh; y++) {
        for (int x = x0; x < x0 + rw; x++) {
            if ((px[static_cast<size_t>(y) * w + x] >> 24) != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

TEST(SolidRect, HandMadeShapes)
{
    struct Case {
        const char* what;
        std::vector<const char*> rows;
        int x, y, w, h;
    };
    // The expected rectangle has the largest area, not the greatest width. In the pill, columns 1
    // to 4 over all four rows give 16 pixels, more than the 6 x 2 = 12 of the two full rows. Of
    // two equal areas the left one is expected.
    const std::vector<Case> cases = {
        {"all transparent", {"...", "..."}, 0, 0, 0, 0},
        {"all opaque", {"###", "###"}, 0, 0, 3, 2},
        {"nearly opaque is not opaque", {"+++", "+++"}, 0, 0, 0, 0},
        {"pill", {".####.", "######", "######", ".####."}, 1, 0, 4, 4},
        {"wide row", {"......", "######", ".#..#."}, 0, 1, 6, 1},
        {"tall beats wide", {"##...", "##...", "#####", "##..."}, 0, 0, 2, 4},
        {"first of equal areas", {"##..##", "##..##"}, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int w = static_cast<int>(std::char_traits<char>::length(c.rows[0]));
        const int h = static_cast<int>(c.rows.size());
        const imageconvert::SolidRect r = largestOpaqueRect(mask(c.rows), w, h);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
    }
}

TEST(SolidRect, LargestOfAllRectanglesOnRandomMasks)
{
    uint32_t s = 2024;
    for (int n = 0; n < 300; n++) {
        // Widths run from 1 to 9 and heights from 1 to 7, so every size comes up within the first
        // 63 masks.
        const int w = 1 + static_cast<int>(n % 9), h = 1 + static_cast<int>((n / 9) % 7);
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (uint32_t& p : px) {
            s = s * 1664525u + 1013904223u;
            // Roughly four pixels in five are opaque, the rest half transparent.
            p = ((s >> 24) % 5 != 0) ? 0xFF000000u : 0x80000000u;
        }
        long best = 0;
        for (int y0 = 0; y0 < h; y0++) {
            for (int x0 = 0; x0 < w; x0++) {
                for (int rh = 1; y0 + rh <= h; rh++) {
                    for (int rw = 1; x0 + rw <= w; rw++) {
                        // Comparing the area first spares the pixel scan for rectangles that
                        // cannot improve the result.
                        if (rw * rh > best && opaque(px, w, x0, y0, rw, rh)) {
                            best = rw * rh;
                        }
                    }
                }
            }
        }
        const imageconvert::SolidRect r = largestOpaqueRect(px, w, h);
        // Only the area is compared, since several rectangles can share the largest one. The next
        // check makes sure that the returned one is opaque.
        ASSERT_EQ(static_cast<long>(r.width) * r.height, best) << "mask " << n;
        ASSERT_TRUE(opaque(px, w, r.x, r.y, r.width, r.height)) << "mask " << n;
    }
}

} // namespace
