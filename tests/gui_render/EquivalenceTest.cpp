// The processor and the blit engine draw the same pixels: every request is drawn once with all blit
// capabilities (queued records run by the software executor) and once with none (processor loops),
// over the same background.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "RenderFixture.hpp"
#include "TestPictures.hpp"
#include "gui/text/Font.hpp"

namespace render_test {
namespace {

constexpr uint32_t ALL_CAPS = gui::testing::SoftwareDMA::ALL_CAPS;

class EquivalenceTest : public RenderTest, public ::testing::WithParamInterface<int> {
protected:
    EquivalenceTest()
    {
        Bitmap::resetForTest();
        Bitmap::registerBitmapDatabase(pics.rows, 3);
        glyph._width = 17;
        glyph._height = 11;
        glyph.left = 1;
        glyph._top = 11;
        Random r(5);
        for (uint8_t& b : glyphData) {
            b = static_cast<uint8_t>(r.next());
        }
        // Each row is 9 bytes; the unused high nibble of its last byte is 0, as in the fonts.
        for (int row = 0; row < 11; row++) {
            glyphData[row * 9 + 8] &= 0x0F;
        }
    }
    ~EquivalenceTest() override { Bitmap::resetForTest(); }

    uint8_t alpha() const { return static_cast<uint8_t>(GetParam()); }

    // Draws with the engine, then with the processor, over the same noise; returns both pictures.
    void compare(const std::function<void()>& draw, bool engineExpected)
    {
        setCaps(ALL_CAPS);
        fillNoise(123);
        const size_t q0 = queued();
        const int locks0 = hal.locks;
        draw();
        const std::vector<uint16_t> engine = snapshot();
        if (engineExpected && alpha() != 0) {
            EXPECT_GT(queued(), q0) << "nothing went to the engine";
            EXPECT_EQ(hal.locks, locks0) << "the processor drew";
        }
        EXPECT_EQ(dma.rejectedByExecutor, 0);

        setCaps(0);
        fillNoise(123);
        const size_t q1 = queued();
        draw();
        const std::vector<uint16_t> processor = snapshot();
        EXPECT_EQ(queued(), q1) << "the engine was used without capabilities";

        ASSERT_EQ(engine.size(), processor.size());
        for (size_t i = 0; i < engine.size(); i++) {
            ASSERT_EQ(engine[i], processor[i]) << "pixel " << i % W << "," << i / W;
        }
    }

    Pictures pics;
    Palettes pal;
    gui::GlyphNode glyph{};
    uint8_t glyphData[9 * 11];
};

TEST_P(EquivalenceTest, Fill)
{
    compare([&] { lcd.fillRect(Rect(3, 2, 30, 21), 0xA5C3, alpha()); }, true);
}

TEST_P(EquivalenceTest, Rgb565Copy)
{
    compare([&] { lcd.blitCopy(pics.rgb, Rect(20, 9, Pictures::PW, Pictures::PH), Rect(1, 2, 10, 7), alpha(), false); },
            true);
}

TEST_P(EquivalenceTest, Rgb565WithAlphaPlane)
{
    // The opaque centre goes to the engine; the edges are always the processor's.
    compare([&] { lcd.drawPartialBitmap(Bitmap(1), 5, 6, Rect(0, 0, Pictures::PW, Pictures::PH), alpha()); }, false);
}

TEST_P(EquivalenceTest, Argb8888)
{
    compare(
        [&] {
            lcd.drawPartialBitmap(Bitmap(0), 2, 3, Rect(0, 0, Pictures::PW, Pictures::PH), alpha());
            gui::LCD16bpp::blitCopyARGB8888(pics.argb, Rect(30, 15, Pictures::PW, Pictures::PH), Rect(2, 1, 9, 8),
                                            alpha());
        },
        true);
}

TEST_P(EquivalenceTest, L8EachPalette)
{
    uint8_t indices[Pictures::PW * Pictures::PH];
    for (int i = 0; i < Pictures::PW * Pictures::PH; i++) {
        indices[i] = static_cast<uint8_t>(pics.rgb[i] % 4);
    }
    compare(
        [&] {
            const Rect source(1, 1, Pictures::PW, Pictures::PH);
            gui::LCD16bpp::blitCopyL8(indices, pal.argb, source, Rect(0, 0, 12, 10), alpha());
            gui::LCD16bpp::blitCopyL8(indices, pal.rgb888, Rect(15, 3, Pictures::PW, Pictures::PH),
                                      Rect(1, 1, 10, 8), alpha());
            gui::LCD16bpp::blitCopyL8(indices, pal.rgb565, Rect(30, 18, Pictures::PW, Pictures::PH),
                                      Rect(0, 0, 12, 10), alpha());
        },
        false);
}

TEST_P(EquivalenceTest, A4Glyph)
{
    compare(
        [&] {
            lcd.drawGlyph(nullptr, Rect(4, 5, 40, 25), 3, 2, 0, 0, Rect(0, 0, 40, 25), &glyph, glyphData, 1, 0xFFE0,
                          4, alpha(), gui::TEXT_ROTATE_0);
        },
        true);
}

INSTANTIATE_TEST_SUITE_P(Alphas, EquivalenceTest, ::testing::Values(0, 1, 128, 254, 255),
                         [](const ::testing::TestParamInfo<int>& info) { return "alpha" + std::to_string(info.param); });

} // namespace
} // namespace render_test
