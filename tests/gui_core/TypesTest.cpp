/*
 * Exercises the value types and static helpers at the base of the GUI: rectangles, the
 * fixed-capacity vector, colour conversion, display rotation and touch calibration. Inputs and
 * expected results sit mostly in tables that a loop walks, and failure messages print the inputs.
 * The rectangle and vector tests need no HAL, and one colour test requires that none exists. The
 * other tests run on CoreFixture, because conversion goes through the HAL's active painter and
 * rotation reads static display settings of the HAL that the test sets first.
 */
#include <gtest/gtest.h>

#include "CoreFixture.hpp"
#include "gui/core/Color.hpp"
#include "gui/core/Rect.hpp"
#include "gui/core/Vector.hpp"

namespace gui::testing {
namespace {

// A rectangle is empty as soon as its width or height is zero or negative, wherever it lies.
// Containment is half-open: Rect(0, 0, 10, 10) covers 0 to 9 on both axes, so (9, 9) is inside and
// (10, 5) is not.
TEST(RectTest, EmptinessAndPointContainment)
{
    struct Case {
        Rect r;
        bool empty;
    } cases[] = {
        {Rect(0, 0, 0, 0), true},   {Rect(5, 5, 10, 0), true}, {Rect(5, 5, -3, 10), true},
        {Rect(0, 0, 1, 1), false},  {Rect(-5, -5, 2, 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.isEmpty(), c.empty) << c.r;
    }

    const Rect r(0, 0, 10, 10);
    struct PointCase {
        int16_t x, y;
        bool inside;
    } points[] = {{0, 0, true}, {9, 9, true}, {10, 5, false}, {5, 10, false}, {-1, 0, false}, {0, -1, false}};
    for (const PointCase& p : points) {
        EXPECT_EQ(r.intersect(p.x, p.y), p.inside) << p.x << "," << p.y;
    }
}

// The common part runs from the larger left and top to the smaller right and bottom. For (0, 0,
// 10, 10) and (5, -5, 10, 10) that is x from 5 to 10 and y from 0 to 5, hence Rect(5, 0, 5, 5).
// Rectangles that do not meet must give exactly Rect(), not one with a negative size.
TEST(RectTest, IntersectionTable)
{
    struct Case {
        Rect a, b;
        bool intersects;
        Rect common;
    } cases[] = {
        // Only an edge in common: the right edge lies outside.
        {Rect(0, 0, 10, 10), Rect(10, 0, 10, 10), false, Rect()},
        {Rect(0, 0, 10, 10), Rect(0, 10, 10, 10), false, Rect()},
        {Rect(0, 0, 10, 10), Rect(5, -5, 10, 10), true, Rect(5, 0, 5, 5)},
        {Rect(0, 0, 10, 10), Rect(2, 3, 4, 5), true, Rect(2, 3, 4, 5)},
        {Rect(-20, -20, 30, 30), Rect(0, 0, 1024, 600), true, Rect(0, 0, 10, 10)},
        // intersect does not look at emptiness.
        {Rect(5, 5, 0, 10), Rect(0, 0, 10, 10), true, Rect(5, 5, 0, 5)},
        {Rect(0, 0, 10, 10), Rect(100, 100, 5, 5), false, Rect()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersect(c.b), c.intersects) << c.a << " vs " << c.b;
        // Intersection has to be symmetric, so each pair is asked both ways round.
        EXPECT_EQ(c.b.intersect(c.a), c.intersects) << c.b << " vs " << c.a;
        EXPECT_EQ(c.a & c.b, c.common) << c.a << " & " << c.b;
        Rect inPlace = c.a;
        inPlace &= c.b;
        EXPECT_EQ(inPlace, c.common);
    }
}

TEST(RectTest, EdgesAreSixteenBit)
{
    // The right edge wraps, so the rectangle lies "left" of everything and meets nothing.
    const Rect wide(32000, 0, 1000, 10);
    // 32000 + 1000 = 33000 does not fit in int16_t; less 65536 it becomes -32536.
    EXPECT_EQ(wide.right(), static_cast<int16_t>(-32536));
    EXPECT_FALSE(wide.intersect(Rect(0, 0, 10, 10)));
    // 32500 would lie between 32000 and 33000, but it is compared with the wrapped edge and
    // misses. A rectangle can be hit as expected only while x + width stays at or below 32767.
    EXPECT_FALSE(wide.intersect(static_cast<int16_t>(32500), 5));
}

// A rectangle includes itself, and one that merely overlaps is not included. Expanding by an empty
// rectangle changes nothing, while an empty start is replaced instead of joined: (5, 5, -1, 5) by
// (1, 1, 1, 1) gives (1, 1, 1, 1). Otherwise the result is the bounding box, so a far corner at 20
// + 5 = 25 stretches (0, 0, 10, 10) to 25 by 25.
TEST(RectTest, IncludesAndExpandToFit)
{
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.includes(r));
    EXPECT_TRUE(r.includes(Rect(2, 2, 3, 3)));
    EXPECT_FALSE(r.includes(Rect(5, 5, 10, 10)));
    EXPECT_FALSE(Rect(2, 2, 3, 3).includes(r));

    struct Case {
        Rect start, by, result;
    } cases[] = {
        {Rect(0, 0, 0, 0), Rect(3, 4, 5, 6), Rect(3, 4, 5, 6)},
        {Rect(0, 0, 10, 10), Rect(7, 7, 0, 5), Rect(0, 0, 10, 10)},
        {Rect(0, 0, 10, 10), Rect(20, 20, 5, 5), Rect(0, 0, 25, 25)},
        {Rect(5, 5, 5, 5), Rect(0, 0, 2, 2), Rect(0, 0, 10, 10)},
        {Rect(5, 5, -1, 5), Rect(1, 1, 1, 1), Rect(1, 1, 1, 1)},
    };
    for (const Case& c : cases) {
        Rect x = c.start;
        x.expandToFit(c.by);
        EXPECT_EQ(x, c.result) << c.start << " by " << c.by;
    }
    // The area of a full screen is beyond 16 bits, so it must not be computed in the type of the
    // edges.
    EXPECT_EQ(Rect(0, 0, 1024, 600).area(), 614400u);
}

TEST(VectorTest, CapacityAndQuickRemove)
{
    Vector<Rect, 8> v;
    for (int16_t i = 0; i < 8; ++i) {
        v.add(Rect(i, 0, 1, 1));
    }
    EXPECT_EQ(v.size(), 8);
    EXPECT_GUI_ASSERT(v.add(Rect(9, 9, 1, 1)), "Vector capacity exceeded");
    // The refused element must leave the size as it was.
    EXPECT_EQ(v.size(), 8);

    Vector<Rect, 8> three;
    three.add(Rect(0, 0, 1, 1));
    three.add(Rect(1, 0, 1, 1));
    three.add(Rect(2, 0, 1, 1));
    // An index past the end removes nothing and returns a default-constructed element.
    EXPECT_EQ(three.quickRemoveAt(5), Rect());
    EXPECT_EQ(three.size(), 3);
    EXPECT_EQ(three.quickRemoveAt(1), Rect(1, 0, 1, 1));
    ASSERT_EQ(three.size(), 2);
    EXPECT_EQ(three[0], Rect(0, 0, 1, 1));
    EXPECT_EQ(three[1], Rect(2, 0, 1, 1)); // the former last element fills the gap
    // Removing the last element leaves no gap, so nothing moves. Since removal elsewhere pulls the
    // last element forward, callers must not rely on the order after quickRemoveAt.
    EXPECT_EQ(three.quickRemoveAt(1), Rect(2, 0, 1, 1));
    EXPECT_EQ(three.size(), 1);
    EXPECT_EQ(three[0], Rect(0, 0, 1, 1));
    three.clear();
    EXPECT_EQ(three.size(), 0);
}

// Answers every conversion with one fixed colour, so a result of 0xABCD proves that this painter
// was asked and not the main one.
class SentinelLCD : public RecordingLCD {
public:
    colortype getColorFrom24BitRGB(uint8_t, uint8_t, uint8_t) const override { return colortype(0xABCD); }
};

// A plain TEST without the fixture, because the assertion under test fires only while no HAL
// instance exists. The ASSERT stops the test early if one is still registered.
TEST(ColorTest, ConversionNeedsTheHal)
{
    ASSERT_EQ(HAL::getInstance(), nullptr);
    EXPECT_GUI_ASSERT(Color::getColorFrom24BitRGB(1, 2, 3), "Cannot set color before HAL is initialized");
}

TEST_F(CoreFixture, ColorGoesThroughTheActivePainter)
{
    // The painter packs RGB565: 97 >> 3 = 12, 65 >> 2 = 16 and 207 >> 3 = 25, so (12 << 11) | (16
    // << 5) | 25 = 0x6219.
    EXPECT_EQ(Color::getColorFrom24BitRGB(97, 65, 207).color, 0x6219u);
    EXPECT_EQ(Color::getColorFrom24BitRGB(255, 255, 255).color, 0xFFFFu);
    // Going back, the low bits stay zero: five set bits become 31 << 3 = 0xF8 and six become 63 <<
    // 2 = 0xFC, not 0xFF.
    EXPECT_EQ(Color::getRedColor(0xFFFF), 0xF8);
    EXPECT_EQ(Color::getGreenColor(0xFFFF), 0xFC);
    EXPECT_EQ(Color::getBlueColor(0xFFFF), 0xF8);

    SentinelLCD aux;
    // The auxiliary painter takes over only when it is both set and enabled; enabling it with a
    // null pointer falls back to the main painter.
    struct Case {
        LCD* aux;
        bool use;
        uint32_t expected;
    } cases[] = {{nullptr, true, 0x6219}, {&aux, false, 0x6219}, {&aux, true, 0xABCD}};
    for (const Case& c : cases) {
        hal.setAuxiliaryLCD(c.aux);
        hal.enableAuxiliaryLCD(c.use);
        EXPECT_EQ(Color::getColorFrom24BitRGB(97, 65, 207).color, c.expected);
    }
    // The auxiliary painter is a local that dies before the fixture's HAL, so it has to be
    // detached here.
    hal.enableAuxiliaryLCD(false);
    hal.setAuxiliaryLCD(nullptr);
}

TEST_F(CoreFixture, RotatedTransformationsMapPixelsConsistently)
{
    // A portrait display of 600 by 1024 on a landscape frame buffer of 1024 by 600. The
    // transformations read these statics, so they must be set before the first call.
    HAL::DISPLAY_ROTATION = rotate90;
    HAL::FRAME_BUFFER_WIDTH = 1024;
    HAL::FRAME_BUFFER_HEIGHT = 600;
    HAL::DISPLAY_WIDTH = 600;
    HAL::DISPLAY_HEIGHT = 1024;

    const Rect rects[] = {Rect(10, 20, 30, 40), Rect(0, 0, 600, 1024), Rect(599, 1023, 1, 1), Rect(0, 500, 7, 3)};
    for (const Rect& display : rects) {
        Rect fb = display;
        DisplayTransformation::transformDisplayToFrameBuffer(fb);
        // Every display pixel of the rectangle lands inside the frame-buffer rectangle, and the sizes swap.
        EXPECT_EQ(fb.width, display.height);
        EXPECT_EQ(fb.height, display.width);
        // Right and bottom lie outside the rectangle, so its last pixel is one less: for (10, 20,
        // 30, 40) the far corner is (39, 59).
        const int16_t corners[4][2] = {{display.x, display.y},
                                       {static_cast<int16_t>(display.right() - 1), display.y},
                                       {display.x, static_cast<int16_t>(display.bottom() - 1)},
                                       {static_cast<int16_t>(display.right() - 1),
                                        static_cast<int16_t>(display.bottom() - 1)}};
        for (const auto& c : corners) {
            int16_t x = c[0];
            int16_t y = c[1];
            DisplayTransformation::transformDisplayToFrameBuffer(x, y);
            EXPECT_TRUE(fb.intersect(x, y)) << display << " corner " << c[0] << "," << c[1];
            EXPECT_TRUE(Rect(0, 0, 1024, 600).intersect(x, y));
            // The inverse must give back the very same pixel, with no offset by one at the far
            // edges.
            DisplayTransformation::transformFrameBufferToDisplay(x, y);
            EXPECT_EQ(x, c[0]);
            EXPECT_EQ(y, c[1]);
        }
        DisplayTransformation::transformFrameBufferToDisplay(fb);
        EXPECT_EQ(fb, display);
    }

    // Back to the unrotated geometry, where the transformation must leave a rectangle untouched.
    HAL::DISPLAY_ROTATION = rotate0;
    HAL::DISPLAY_WIDTH = 1024;
    HAL::DISPLAY_HEIGHT = 600;
    Rect same(1, 2, 3, 4);
    DisplayTransformation::transformDisplayToFrameBuffer(same);
    EXPECT_EQ(same, Rect(1, 2, 3, 4));
}

TEST_F(CoreFixture, TouchCalibrationMatchesTheAffineFormula)
{
    Point p{123, 456};
    // Must come before the first setCalibrationMatrix call, which replaces the initial matrix.
    TouchCalibration::translatePoint(p); // all-zero matrix: no calibration
    EXPECT_EQ(p.x, 123);
    EXPECT_EQ(p.y, 456);

    struct Matrix {
        int32_t k1, k2, k3, k4, k5, k6, d;
    } matrices[] = {
        {68813, 655, 20000, 300, 62259, 983040, 65536},
        {1, 0, 0, 0, 1, 0, 1},
        {3, 1, 7, 2, 5, 11, 4},
        {1024, 0, 0, 0, 600, 0, 4096},
    };
    for (const Matrix& m : matrices) {
        TouchCalibration::setCalibrationMatrix(m.k1, m.k2, m.k3, m.k4, m.k5, m.k6, m.d);
        for (int32_t x = 0; x < 1100; x += 37) {
            for (int32_t y = 0; y < 700; y += 41) {
                Point q{x, y};
                TouchCalibration::translatePoint(q);
                // Adding half the divisor before dividing rounds to the nearest pixel. With the
                // third matrix, x = 37 and y = 41 give (111 + 41 + 7 + 2) / 4 = 40 for x and (74 +
                // 205 + 11 + 2) / 4 = 73 for y.
                const int64_t ex = (int64_t{m.k1} * x + int64_t{m.k2} * y + m.k3 + m.d / 2) / m.d;
                const int64_t ey = (int64_t{m.k4} * x + int64_t{m.k5} * y + m.k6 + m.d / 2) / m.d;
                ASSERT_EQ(q.x, ex) << "k1=" << m.k1 << " x=" << x << " y=" << y;
                ASSERT_EQ(q.y, ey) << "k4=" << m.k4 << " x=" << x << " y=" << y;
            }
        }
    }
}

} // namespace
} // namespace gui::testing
