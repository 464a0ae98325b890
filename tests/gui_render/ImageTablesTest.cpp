// The generated bitmap database: sizes, formats and solid rectangles of the five pictures, and the
// properties of the pixels the painter relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "BitmapDatabase.hpp"
#include "TestAssert.hpp"
#include "gui/render/Bitmap.hpp"

namespace {

using gui::Bitmap;
using gui::Rect;

class ImageTablesTest : public ::testing::Test {
protected:
    ImageTablesTest()
    {
        // The reset has to come first: registration is ignored while a database is already
        // present, and the tests would then read rows left by another one.
        Bitmap::resetForTest();
        Bitmap::registerBitmapDatabase(BitmapDatabase::getInstance(), BitmapDatabase::getInstanceSize());
    }
    ~ImageTablesTest() override { Bitmap::resetForTest(); }

    static uint32_t pixel(const Bitmap& b, int x, int y)
    {
        // Copying the four bytes avoids any demand on the alignment of the table. Pixel (10, 2) of
        // a 360 wide picture starts at byte 4 x (2 x 360 + 10) = 2920. Coordinates are not
        // checked, so callers must stay inside the picture.
        uint32_t p;
        std::memcpy(&p, b.getData() + 4 * (static_cast<size_t>(y) * b.getWidth() + x), 4);
        return p;
    }
};

struct Expected {
    uint16_t id;
    uint16_t width, height;
    Rect solid;
};

// Rows stand in id order, which the first test checks. The margins around a solid rectangle can be
// uneven: the button keeps 22 columns on both sides, but 5 rows above and 60 - 5 - 48 = 7 below.
const Expected expectedRows[] = {
    {BITMAP_BLUE_BUTTONS_ROUND_LARGE_ID, 360, 60, Rect(22, 5, 316, 48)},
    {BITMAP_BLUE_BUTTONS_ROUND_LARGE_PRESSED_ID, 360, 60, Rect(22, 5, 316, 48)},
    {BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_INDICATORS_SLIDER_ROUND_NOB_ID, 58, 58, Rect(10, 9, 38, 38)},
    {BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_BACK_ID, 672, 15, Rect(7, 1, 658, 12)},
    {BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_FILL_ID, 672, 15, Rect(7, 0, 658, 14)},
};

TEST_F(ImageTablesTest, RowsHaveTheSizesFormatsAndSolidRectanglesOfTheScreen)
{
    ASSERT_EQ(BitmapDatabase::getInstanceSize(), 5);
    for (uint16_t i = 0; i < 5; i++) {
        EXPECT_EQ(expectedRows[i].id, i);
    }
    for (const Expected& e : expectedRows) {
        SCOPED_TRACE(e.id);
        const Bitmap b(e.id);
        EXPECT_EQ(b.getWidth(), e.width);
        EXPECT_EQ(b.getHeight(), e.height);
        EXPECT_EQ(b.getFormat(), Bitmap::ARGB8888);
        EXPECT_EQ(b.getSolidRect(), e.solid);
        EXPECT_TRUE(b.hasTransparentPixels());
        EXPECT_NE(b.getData(), nullptr);
        EXPECT_EQ(b.getExtraData(), nullptr);
    }
}

TEST_F(ImageTablesTest, SolidRectanglesAreOpaqueAndCannotGrow)
{
    for (const Expected& e : expectedRows) {
        SCOPED_TRACE(e.id);
        const Bitmap b(e.id);
        const Rect s = b.getSolidRect();
        // bottom() and right() are exclusive: a rectangle at y 5 with height 48 is scanned up to
        // row 52.
        for (int y = s.y; y < s.bottom(); y++) {
            for (int x = s.x; x < s.right(); x++) {
                ASSERT_EQ(pixel(b, x, y) >> 24, 0xFFu) << x << "," << y;
            }
        }
        // Each neighbouring row and column (inside the picture) has a pixel that is not opaque.
        auto lineOpaque = [&](int x0, int y0, int dx, int dy, int n) {
            // Walks n pixels from (x0, y0) in steps of (dx, dy), so one helper serves both rows
            // and columns.
            for (int i = 0; i < n; i++) {
                if ((pixel(b, x0 + i * dx, y0 + i * dy) >> 24) != 0xFF) {
                    return false;
                }
            }
            return true;
        };
        // Testing the four adjacent lines is enough, since any larger rectangle around this one
        // would contain at least one of them. The guards skip a side where the solid part touches
        // the picture's edge, as the slider fill does at y 0.
        if (s.y > 0) {
            EXPECT_FALSE(lineOpaque(s.x, s.y - 1, 1, 0, s.width)) << "grows upwards";
        }
        if (s.bottom() < b.getHeight()) {
            EXPECT_FALSE(lineOpaque(s.x, s.bottom(), 1, 0, s.width)) << "grows downwards";
        }
        if (s.x > 0) {
            EXPECT_FALSE(lineOpaque(s.x - 1, s.y, 0, 1, s.height)) << "grows left";
        }
        if (s.right() < b.getWidth()) {
            EXPECT_FALSE(lineOpaque(s.right(), s.y, 0, 1, s.height)) << "grows right";
        }
    }
}

TEST_F(ImageTablesTest, PixelsAreReducedToTheFrameBufferPrecisionAndEdgesAreAntiAliased)
{
    for (const Expected& e : expectedRows) {
        SCOPED_TRACE(e.id);
        const Bitmap b(e.id);
        std::set<uint32_t> alphas;
        for (int y = 0; y < e.height; y++) {
            for (int x = 0; x < e.width; x++) {
                const uint32_t p = pixel(b, x, y);
                // The mask covers the low 3 bits of red and blue and the low 2 of green, the bits
                // that RGB565 drops. As they are zero, conversion to the frame buffer format loses
                // nothing.
                ASSERT_EQ(p & 0x070307u, 0u) << x << "," << y;
                if ((p >> 24) == 0) {
                    ASSERT_EQ(p, 0u) << "transparent pixel with colour at " << x << "," << y;
                }
                alphas.insert(p >> 24);
            }
        }
        // Transparent, opaque and a range of partial coverages in between.
        EXPECT_TRUE(alphas.count(0) && alphas.count(255));
        // With 0 and 255 among them, eight distinct values leave at least six partial coverages.
        EXPECT_GE(alphas.size(), 8u);
    }
}

TEST_F(ImageTablesTest, ButtonStatesShareTheirShapeAndDifferInColour)
{
    const Bitmap released(BITMAP_BLUE_BUTTONS_ROUND_LARGE_ID);
    const Bitmap pressed(BITMAP_BLUE_BUTTONS_ROUND_LARGE_PRESSED_ID);
    uint64_t releasedLight = 0, pressedLight = 0;
    for (int y = 0; y < 60; y++) {
        for (int x = 0; x < 360; x++) {
            const uint32_t a = pixel(released, x, y), b = pixel(pressed, x, y);
            // Equal alpha at every pixel keeps the outline still when the button changes state,
            // and is why both rows can share one solid rectangle.
            ASSERT_EQ(a >> 24, b >> 24) << x << "," << y;
            // Colour channels are summed without weighting by alpha; the shapes being identical,
            // the totals compare like with like. The pressed picture has to be darker overall, not
            // at each pixel.
            releasedLight += (a & 0xFF) + ((a >> 8) & 0xFF) + ((a >> 16) & 0xFF);
            pressedLight += (b & 0xFF) + ((b >> 8) & 0xFF) + ((b >> 16) & 0xFF);
        }
    }
    EXPECT_LT(pressedLight, releasedLight);
}

} // namespace
