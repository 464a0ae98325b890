// Glyph drawing: the hand-over of whole glyphs to the blit engine, and the processor path with its
// clipping, bit depths, opacity rule and the four text rotations.
#include <gtest/gtest.h>

#include <vector>

#include "Reference.hpp"
#include "RenderFixture.hpp"
#include "gui/text/Font.hpp"

namespace render_test {
namespace {

using gui::Rect;
using gui::TextRotation;

// A glyph with known pixel values, packed the way the fonts store them: rows top to bottom, pixels
// from the low bits of each byte upwards, rows optionally starting on a byte boundary.
struct TestGlyph {
    gui::GlyphNode node{};
    int width, height, bpp;
    // One raw pixel value per byte, row by row without padding. The reference picture in
    // expected() is built from these, while drawGlyph sees only the packed `data`, so the two must
    // describe the same pixels.
    std::vector<uint8_t> values;
    std::vector<uint8_t> data;

    TestGlyph(int w, int h, int bitsPerPixel, bool byteAligned, int left, uint32_t seed)
        : width(w), height(h), bpp(bitsPerPixel), values(static_cast<size_t>(w) * h)
    {
        // About a quarter of the pixels are forced to 0 and a quarter to the maximum, so the
        // skipped and the fully opaque cases turn up beside the blended ones even in a small glyph
        // at 8 bits per pixel.
        Random r(seed);
        const int maxValue = (1 << bpp) - 1;
        for (uint8_t& v : values) {
            const uint32_t k = r.next() % 4;
            v = static_cast<uint8_t>(k == 0 ? 0 : k == 1 ? maxValue : r.next() % (maxValue + 1));
        }
        // Row length in pixels, padding included. A width of 17 at 4 bits takes 68 bits, rounded
        // up to 72, which is 18 pixels; 13 at 1 bit becomes 16. Without alignment the next row
        // starts at the very next bit, possibly inside a byte.
        const int rowLength = byteAligned ? (w * bpp + 7) / 8 * 8 / bpp : w;
        data.assign(static_cast<size_t>((rowLength * h * bpp + 7) / 8), 0);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                // Every depth used here divides 8, so a pixel never straddles two bytes. At 4
                // bits, pixel 1 of the first row has bit 4 and lands in the high nibble of byte 0.
                // The OR relies on the zero fill above.
                const int bit = (y * rowLength + x) * bpp;
                data[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(values[static_cast<size_t>(y * w + x)] << (bit % 8));
            }
        }
        // The cast keeps the low eight bits of the width and height; the flags carry the ninth. A
        // width of 300 is stored as 44 plus the flag.
        node._width = static_cast<uint8_t>(w);
        node._height = static_cast<uint8_t>(h);
        node.flags = static_cast<uint8_t>((w > 255 ? gui::GLYPH_DATA_WIDTH_BIT8 : 0) |
                                          (h > 255 ? gui::GLYPH_DATA_HEIGHT_BIT8 : 0));
        node.left = static_cast<int8_t>(left);
        node._top = static_cast<uint8_t>(h);
        node._advance = static_cast<uint8_t>(w + 1);
    }

    uint8_t value(int x, int y) const { return values[static_cast<size_t>(y * width + x)]; }
    // Factor that stretches a raw value to 0..255, which is 255 divided by the largest value of
    // the depth: 3 x 85 and 15 x 17 both give 255.
    uint32_t scale() const { return bpp == 1 ? 255 : bpp == 2 ? 85 : bpp == 4 ? 17 : 1; }
};

// The text-rotation mapping of a text-coordinate point into the widget's absolute rectangle.
void realPoint(const Rect& a, int x, int y, TextRotation rot, int& rx, int& ry)
{
    // The -1 terms are there because the last column or row lies at size - 1. With the area (6, 4,
    // 30, 24), text point (4, 3) maps to (10, 7) unrotated, (32, 8) at 90, (31, 24) at 180 and (9,
    // 23) at 270 degrees.
    switch (rot) {
    case gui::TEXT_ROTATE_0:
        rx = a.x + x;
        ry = a.y + y;
        break;
    case gui::TEXT_ROTATE_90:
        rx = a.x + a.width - y - 1;
        ry = a.y + x;
        break;
    case gui::TEXT_ROTATE_180:
        rx = a.x + a.width - x - 1;
        ry = a.y + a.height - y - 1;
        break;
    case gui::TEXT_ROTATE_270:
        rx = a.x + y;
        ry = a.y + a.height - x - 1;
        break;
    }
}

class GlyphTest : public RenderTest {
protected:
    // The literal 48 in the expected addresses and step tables below is this frame width, so they
    // have to change together.
    GlyphTest() : RenderTest(48, 40) {}

    // Draws like the string drawing does: pen position `pen`, glyph top row `top`, clipped to `toDraw`.
    void drawClipped(const TestGlyph& g, const Rect& area, int pen, int top, const Rect& toDraw, uint16_t colour,
                     uint8_t alpha, TextRotation rot = gui::TEXT_ROTATE_0, uint16_t* buffer = nullptr)
    {
        // The columns skipped are counted from the pen, not from the glyph's first column, and the
        // pen moves right by the same amount. Pen 8 with a window starting at 10 passes x 10 and
        // offset 2, whatever `left` is.
        const int offsetX = toDraw.x > pen ? toDraw.x - pen : 0;
        int y = top;
        int offsetY = 0;
        // Rows above the window are skipped the same way: top 4 with a window starting at row 8
        // gives offset 4 and y 8.
        if (toDraw.y > y) {
            offsetY = toDraw.y - y;
            y = toDraw.y;
        }
        // Glyphs of 4 and 8 bits are always announced as byte aligned here; only 1 and 2 bits
        // follow alignedFlag. A 4-bit glyph of odd width packed without alignment would be read
        // with the wrong row length, so such glyphs have to be passed to drawGlyph directly.
        lcd.drawGlyph(buffer, area, static_cast<int16_t>(pen + offsetX), static_cast<int16_t>(y),
                      static_cast<uint16_t>(offsetX), static_cast<uint16_t>(offsetY), toDraw, &g.node, g.data.data(),
                      g.bpp == 4 || g.bpp == 8 ? 1 : alignedFlag, colour, static_cast<uint8_t>(g.bpp), alpha, rot);
    }

    // What drawing the glyph's pixels inside `clip` (text coordinates) must leave in the frame buffer.
    std::vector<uint16_t> expected(const std::vector<uint16_t>& before, const TestGlyph& g, const Rect& area, int pen,
                                   int top, const Rect& clip, uint16_t colour, uint8_t alpha,
                                   TextRotation rot = gui::TEXT_ROTATE_0) const
    {
        // Starting from the full earlier picture means that a comparison with the result also
        // catches writes outside the glyph or the clip.
        std::vector<uint16_t> out = before;
        const int gx = pen + g.node.left;
        for (int y = 0; y < g.height; y++) {
            for (int x = 0; x < g.width; x++) {
                // The clip is tested before the rotation, because it is given in text coordinates
                // and not in frame buffer coordinates.
                if (!clip.intersect(static_cast<int16_t>(gx + x), static_cast<int16_t>(top + y))) {
                    continue;
                }
                const uint32_t v = g.value(x, y) * g.scale();
                if (v == 0) {
                    continue;
                }
                int rx = 0, ry = 0;
                realPoint(area, gx + x, top + y, rot, rx, ry);
                uint16_t& d = out[static_cast<size_t>(ry) * gui::HAL::FRAME_BUFFER_WIDTH + rx];
                // The colour is stored unblended only if both the pixel and the overall alpha are
                // 255; otherwise the two are combined into one opacity and blended over the
                // background.
                d = (v == 255 && alpha == 255) ? colour : refBlend565(d, colour, refCombine(alpha, v));
            }
        }
        return out;
    }

    // Row layout that drawClipped announces for 1 and 2 bit glyphs. A test must set it to match
    // the `byteAligned` argument of its glyph; each test starts again at 1 because the framework
    // builds a new fixture for it.
    uint8_t alignedFlag = 1;
};

TEST_F(GlyphTest, EmptyOrUnreadableGlyphDrawsNothing)
{
    for (const auto& [w, h] : {std::pair{0, 12}, std::pair{5, 0}}) {
        // Built as a 1 x 1 glyph so that pixel data exists; only the size in the node is then set
        // to 0 in one direction. Both the engine and the processor setup have to leave the
        // background alone.
        TestGlyph g(1, 1, 4, true, 0, 1);
        g.node._width = static_cast<uint8_t>(w);
        g.node._height = static_cast<uint8_t>(h);
        for (const uint32_t caps : {SYSTEM_CAPS, 0u}) {
            setCaps(caps);
            fillNoise(2);
            const std::vector<uint16_t> before = snapshot();
            drawClipped(g, Rect(0, 0, W, H), 3, 3, Rect(0, 0, W, H), 0xFFFF, 255);
            EXPECT_EQ(snapshot(), before);
        }
    }
    // Pixel depths no font has.
    const TestGlyph g(5, 4, 4, true, 0, 2);
    // drawGlyph is called directly because drawClipped would pass the glyph's own depth of 4.
    for (const uint8_t bpp : {0, 3, 16}) {
        SCOPED_TRACE(static_cast<int>(bpp));
        setCaps(0);
        fillNoise(3);
        const std::vector<uint16_t> before = snapshot();
        lcd.drawGlyph(nullptr, Rect(0, 0, W, H), 3, 3, 0, 0, Rect(0, 0, W, H), &g.node, g.data.data(), 1, 0xFFFF, bpp,
                      255, gui::TEXT_ROTATE_0);
        EXPECT_EQ(snapshot(), before);
    }
    // These totals cover both loops above: no request was queued and the frame buffer was not
    // locked, even with the engine available.
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(hal.locks, 0);
}

TEST_F(GlyphTest, WholeGlyphGoesToTheEngineWithAnEvenWidth)
{
    setCaps(SYSTEM_CAPS);
    const TestGlyph g(17, 9, 4, true, 1, 3);
    const Rect area(4, 6, 40, 30);
    drawClipped(g, area, 2, 5, Rect(0, 0, 40, 30), 0x07E0, 200);
    finish();
    ASSERT_EQ(queued(), 1u);
    const gui::BlitOp& op = dma.started()[0];
    EXPECT_EQ(op.operation, gui::BLIT_OP_COPY_A4);
    // An odd width of 17 is widened to 18 because each 4-bit row ends on a byte boundary. The
    // extra column is the zero padding nibble, so it adds no visible pixel.
    EXPECT_EQ(op.nSteps, 18);
    EXPECT_EQ(op.srcLoopStride, 18);
    EXPECT_EQ(op.nLoops, 9);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(op.pSrc), g.data.data());
    // Row is area.y + top and column is area.x + pen + left, that is 11 and 7.
    EXPECT_EQ(op.pDst, fb() + (6 + 5) * 48 + (4 + 2 + 1));
    EXPECT_EQ(op.color.color, 0x07E0u);
    EXPECT_EQ(op.alpha, 200);
    EXPECT_EQ(hal.locks, 0);
}

TEST_F(GlyphTest, EightBitGlyphGoesToTheEngineAsA8)
{
    setCaps(SYSTEM_CAPS);
    const TestGlyph g(7, 5, 8, true, 0, 4);
    drawClipped(g, Rect(0, 0, 48, 40), 10, 10, Rect(0, 0, 48, 40), 0xFFFF, 255);
    finish();
    ASSERT_EQ(queued(), 1u);
    EXPECT_EQ(dma.started()[0].operation, gui::BLIT_OP_COPY_A8);
    // At 8 bits a pixel is a whole byte, so the odd width needs no padding and stays 7.
    EXPECT_EQ(dma.started()[0].nSteps, 7);
}

TEST_F(GlyphTest, PenLeftOfTheAreaButGlyphInsideStillGoesToTheEngine)
{
    // left 3, pen 2 pixels left of the area: the glyph's first column lies inside the area.
    setCaps(SYSTEM_CAPS);
    const TestGlyph g(6, 4, 4, true, 3, 5);
    const Rect toDraw(10, 0, 30, 40);
    drawClipped(g, Rect(0, 0, 48, 40), 8, 4, toDraw, 0xF800, 255);
    finish();
    ASSERT_EQ(queued(), 1u);
    // drawClipped passes x 10 and offset 2. Taking the offset back and adding `left` gives 10 - 2
    // + 3 = 11, so the whole glyph is drawn from its first column.
    EXPECT_EQ(dma.started()[0].pDst, fb() + 4 * 48 + 11);
}

TEST_F(GlyphTest, GlyphCutByTheAreaIsDrawnByTheProcessorAndOnlyInside)
{
    setCaps(SYSTEM_CAPS);
    const TestGlyph g(17, 9, 4, true, 0, 6);
    const Rect area(2, 3, 44, 34);
    struct Case {
        const char* what;
        Rect toDraw;
    };
    // The glyph covers text columns 5 to 21 and rows 4 to 12. The first window loses only column
    // 5, the second rows 9 to 12, the third rows 4 to 7, the fourth columns 15 to 21, and the last
    // one cuts all four sides.
    const Case cases[] = {
        {"one column outside on the left", Rect(6, 0, 40, 30)},
        {"rows below the area", Rect(0, 0, 40, 9)},
        {"rows above the area", Rect(0, 8, 40, 20)},
        {"right edge", Rect(0, 0, 15, 30)},
        {"inner window", Rect(7, 6, 6, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillNoise(9);
        const std::vector<uint16_t> before = snapshot();
        const size_t q0 = queued();
        drawClipped(g, area, 5, 4, c.toDraw, 0x1F, 255);
        EXPECT_EQ(snapshot(), expected(before, g, area, 5, 4, c.toDraw, 0x1F, 255));
        // The engine is enabled, so an unchanged count shows that the cut itself sent the glyph to
        // the processor.
        EXPECT_EQ(queued(), q0);
    }
}

TEST_F(GlyphTest, OpacityOfPixelValues)
{
    setCaps(0);
    TestGlyph g(3, 1, 4, true, 0, 1);
    // Values and packed bytes are replaced together and must agree. The low nibble comes first, so
    // 0x8F holds 15 and then 8; the second byte holds the 0 and the padding nibble.
    g.values = {15, 8, 0};
    g.data = {0x8F, 0x00};
    struct Case {
        uint8_t alpha;
        uint16_t v15; // value 15
        uint16_t v8;  // value 8
    };
    const uint16_t d = 0x0000, c = 0xFFFF;
    // Value 8 scales to 8 x 17 = 136. With alpha 128 the opacity becomes 128 x 136 / 255, which is
    // 68 in integers, while value 15 keeps the plain alpha of 128.
    const Case cases[] = {
        {255, c, refBlend565(d, c, 136)},
        {128, refBlend565(d, c, 128), refBlend565(d, c, 128 * 136 / 255)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.alpha));
        fillWith(d);
        drawClipped(g, Rect(0, 0, 48, 40), 1, 1, Rect(0, 0, 48, 40), c, k.alpha);
        finish();
        EXPECT_EQ(px(1, 1), k.v15);
        EXPECT_EQ(px(2, 1), k.v8);
        EXPECT_EQ(px(3, 1), d);
    }
    // 0x8430 unpacks to red 16, green 33 and blue 16, the whole parts of 31 x 136 / 255 and 63 x
    // 136 / 255.
    EXPECT_EQ(refBlend565(0, 0xFFFF, 136), 0x8430); // the value-8 example in numbers
}

TEST_F(GlyphTest, EveryBitDepthAndRowLayoutDecodes)
{
    setCaps(0);
    for (const int bpp : {1, 2, 4, 8}) {
        for (const uint8_t aligned : {1, 0}) {
            for (const uint8_t alpha : {255, 200}) {
                SCOPED_TRACE(bpp * 1000 + aligned * 100 + alpha);
                // Width 13 makes the layouts differ below 8 bits: an aligned row spans 16 pixels
                // at 1 and 2 bits and 14 at 4 bits, against 13 when unaligned.
                const TestGlyph g(13, 6, bpp, aligned != 0, 1, static_cast<uint32_t>(bpp + 7 * aligned));
                alignedFlag = aligned;
                fillNoise(static_cast<uint32_t>(bpp));
                const std::vector<uint16_t> before = snapshot();
                const Rect area(3, 2, 40, 30);
                lcd.drawGlyph(nullptr, area, 4, 5, 0, 0, Rect(0, 0, 40, 30), &g.node, g.data.data(), aligned, 0xC618,
                              static_cast<uint8_t>(bpp), alpha, gui::TEXT_ROTATE_0);
                EXPECT_EQ(snapshot(), expected(before, g, area, 4, 5, Rect(0, 0, 40, 30), 0xC618, alpha));
            }
        }
    }
}

TEST_F(GlyphTest, ClippedDrawsAgreeWithTheWholeGlyphInsideEveryWindow)
{
    setCaps(SYSTEM_CAPS);
    Random r(77);
    const Rect area(1, 2, 46, 36);
    // The 4-bit glyph has aligned rows and the 2-bit one has not: its rows take 30 bits, so the
    // second row starts at bit 6 of the fourth byte.
    for (const int bpp : {4, 2}) {
        for (const int left : {0, 2, -1}) {
            const uint8_t aligned = bpp == 4 ? 1 : 0;
            alignedFlag = aligned;
            const TestGlyph g(15, 11, bpp, aligned != 0, left, static_cast<uint32_t>(bpp * 10 + left + 5));
            const int pen = 12, top = 9;
            for (int i = 0; i < 40; i++) {
                // A window that overlaps the glyph somewhere.
                const int x0 = pen + left - 3 + static_cast<int>(r.next() % 16);
                // Windows start between 3 rows above the glyph and its ninth row, so cuts at the
                // top, at the bottom and at both ends occur.
                const int y0 = top - 3 + static_cast<int>(r.next() % 12);
                const Rect clip(static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                                static_cast<int16_t>(1 + r.next() % 18), static_cast<int16_t>(1 + r.next() % 14));
                SCOPED_TRACE(::testing::Message() << "bpp " << bpp << " left " << left << " clip " << clip.x << ","
                                                  << clip.y << " " << clip.width << "x" << clip.height);
                fillNoise(static_cast<uint32_t>(i + 1));
                const std::vector<uint16_t> before = snapshot();
                // Odd rounds draw with full alpha and even rounds blend at 100. A 4-bit glyph that
                // lies wholly inside its window may take the engine; the expected picture is the
                // same for both paths.
                drawClipped(g, area, pen, top, clip, 0x39E7, i % 2 ? 255 : 100);
                ASSERT_EQ(snapshot(), expected(before, g, area, pen, top, clip, 0x39E7, i % 2 ? 255 : 100));
            }
        }
    }
}

TEST_F(GlyphTest, FourTextRotationsMapGlyphPixelsLikeTheTextLayout)
{
    setCaps(SYSTEM_CAPS);
    const TestGlyph g(7, 5, 4, true, 1, 21);
    const Rect area(6, 4, 30, 24);
    for (const TextRotation rot :
         {gui::TEXT_ROTATE_0, gui::TEXT_ROTATE_90, gui::TEXT_ROTATE_180, gui::TEXT_ROTATE_270}) {
        SCOPED_TRACE(static_cast<int>(rot));
        const bool turned = rot == gui::TEXT_ROTATE_90 || rot == gui::TEXT_ROTATE_270;
        // Text coordinates swap width and height for quarter turns: the 30 x 24 area is laid out
        // as 24 x 30 at 90 and 270 degrees.
        const Rect text(0, 0, turned ? area.height : area.width, turned ? area.width : area.height);
        // A clip cutting the first column forces the processor path for every rotation.
        const Rect clip(4, 0, text.width, text.height);
        fillNoise(static_cast<uint32_t>(rot) + 40);
        const std::vector<uint16_t> before = snapshot();
        drawClipped(g, area, 2, 3, clip, 0xFFE0, 255, rot);
        EXPECT_EQ(snapshot(), expected(before, g, area, 2, 3, clip, 0xFFE0, 255, rot));
    }
}

TEST_F(GlyphTest, StepTables)
{
    const int w = 48;
    struct Case {
        TextRotation rot;
        int pixel, line, pixelRotated, lineRotated;
    };
    // Steps are in frame buffer pixels and agree with realPoint: at 90 degrees the next glyph
    // pixel lies one row down (+48) and the next glyph line one column left (-1). With the first
    // argument true, each pair equals the unrotated pair one quarter turn earlier, so 90 gives the
    // steps of 0 and 0 those of 270.
    const Case cases[] = {
        {gui::TEXT_ROTATE_0, 1, w, -w, 1},
        {gui::TEXT_ROTATE_90, w, -1, 1, w},
        {gui::TEXT_ROTATE_180, -1, -w, w, -1},
        {gui::TEXT_ROTATE_270, -w, 1, -1, -w},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rot));
        EXPECT_EQ(gui::LCD16bpp::nextPixel(false, c.rot), c.pixel);
        EXPECT_EQ(gui::LCD16bpp::nextLine(false, c.rot), c.line);
        EXPECT_EQ(gui::LCD16bpp::nextPixel(true, c.rot), c.pixelRotated);
        EXPECT_EQ(gui::LCD16bpp::nextLine(true, c.rot), c.lineRotated);
    }
}

TEST_F(GlyphTest, CallerBufferIsDrawnWithoutTakingTheFrameBuffer)
{
    setCaps(0);
    const TestGlyph g(5, 4, 4, true, 0, 8);
    // The buffer has the size of the whole frame because its rows are addressed with the frame
    // buffer's stride, as expected() does too.
    std::vector<uint16_t> buffer(static_cast<size_t>(48) * 40, 0);
    drawClipped(g, Rect(0, 0, 48, 40), 3, 2, Rect(0, 0, 48, 40), 0xFFFF, 255, gui::TEXT_ROTATE_0, buffer.data());
    EXPECT_EQ(hal.locks, 0);
    EXPECT_EQ(buffer, expected(std::vector<uint16_t>(buffer.size(), 0), g, Rect(0, 0, 48, 40), 3, 2,
                               Rect(0, 0, 48, 40), 0xFFFF, 255));
}

} // namespace
} // namespace render_test
