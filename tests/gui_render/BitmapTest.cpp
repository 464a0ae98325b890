// The bitmap database: id classes, decoding of the packed rows, registration, cache layout operations
// and the assertions of the getters.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "ScriptedTouchController.hpp"
#include "SoftwareDMA.hpp"
#include "TestAssert.hpp"
#include "TestHAL.hpp"
#include "gui/render/Bitmap.hpp"
#include "gui/render/LCD16bpp.hpp"

namespace {

using gui::Bitmap;
using gui::Rect;

const uint8_t pixelsA[4] = {};
const uint8_t pixelsB[4] = {};
const uint8_t paletteB[8] = {};

// Builds a row from its two packed words, exactly as they lie in the table.
Bitmap::BitmapData row(const uint8_t* data, const uint8_t* extra, uint16_t w, uint16_t h, uint16_t sx, uint16_t sy,
                       uint16_t word16, uint16_t word18)
{
    Bitmap::BitmapData r{};
    r.data = data;
    r.extraData = extra;
    r.width = w;
    r.height = h;
    r.solidRect_x = sx;
    r.solidRect_y = sy;
    const uint16_t words[2] = {word16, word18};
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + offsetof(Bitmap::BitmapData, solidRect_y) + 2, words, 4);
    return r;
}

const Bitmap::BitmapData table[] = {
    row(pixelsA, nullptr, 360, 60, 22, 5, 0x013C, 0x4030),  // ARGB8888 with transparent pixels
    row(pixelsB, paletteB, 40, 20, 0, 0, 0x2000, 0x6000),   // L8, empty solid rectangle
    row(pixelsA, nullptr, 16, 8, 0, 0, 0x0010, 0x0008),     // RGB565, fully opaque
    row(pixelsA, nullptr, 16, 8, 0xFFFF, 3, 0x0010, 0x0004), // solid x read as signed
};
constexpr uint16_t N = 4;

class BitmapTest : public ::testing::Test {
protected:
    BitmapTest() { Bitmap::resetForTest(); }
    ~BitmapTest() override { Bitmap::resetForTest(); }
};

TEST_F(BitmapTest, GettersBeforeRegistrationStopAtTheirAssertion)
{
    const Bitmap b(0);
    EXPECT_GUI_ASSERT(b.getWidth(), "bitmaps != 0 && \"Bitmap database has not been initialized.\"");
    EXPECT_GUI_ASSERT(b.getHeight(), "Bitmap database has not been initialized.");
    EXPECT_GUI_ASSERT(b.getSolidRect(), "Bitmap database has not been initialized.");
    EXPECT_GUI_ASSERT(b.getData(), "Bitmap database has not been initialized.");
    EXPECT_GUI_ASSERT(b.getId(), "Bitmap database has not been initialized.");
    // These answer without a database.
    EXPECT_FALSE(b.hasTransparentPixels());
    EXPECT_EQ(b.getFormat(), Bitmap::RGB565);
    EXPECT_EQ(b.getExtraData(), nullptr);
}

TEST_F(BitmapTest, StaticRowsDecodeThePackedWords)
{
    Bitmap::registerBitmapDatabase(table, N);
    struct Case {
        uint16_t id;
        uint16_t w, h;
        Rect solid;
        Bitmap::BitmapFormat format;
        bool transparent;
        const uint8_t* data;
        const uint8_t* extra;
    };
    const Case cases[] = {
        {0, 360, 60, Rect(22, 5, 316, 48), Bitmap::ARGB8888, true, pixelsA, nullptr},
        {1, 40, 20, Rect(0, 0, 0, 0), Bitmap::L8, true, pixelsB, paletteB},
        {2, 16, 8, Rect(0, 0, 16, 8), Bitmap::RGB565, false, pixelsA, nullptr},
        {3, 16, 8, Rect(-1, 3, 16, 4), Bitmap::RGB565, true, pixelsA, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Bitmap b(c.id);
        EXPECT_EQ(b.getId(), c.id);
        EXPECT_EQ(b.getWidth(), c.w);
        EXPECT_EQ(b.getHeight(), c.h);
        EXPECT_EQ(b.getSolidRect(), c.solid);
        EXPECT_EQ(b.getFormat(), c.format);
        EXPECT_EQ(b.hasTransparentPixels(), c.transparent);
        EXPECT_EQ(b.getData(), c.data);
        EXPECT_EQ(b.getExtraData(), c.extra);
    }
}

TEST_F(BitmapTest, InvalidAndUnknownIdsAnswerEmpty)
{
    Bitmap::registerBitmapDatabase(table, N);
    for (const uint16_t id : {gui::BITMAP_INVALID, N, static_cast<uint16_t>(N + 1), static_cast<uint16_t>(0x1234)}) {
        SCOPED_TRACE(id);
        const Bitmap b(id);
        EXPECT_EQ(b.getWidth(), 0);
        EXPECT_EQ(b.getHeight(), 0);
        EXPECT_EQ(b.getSolidRect(), Rect(0, 0, 0, 0));
        EXPECT_FALSE(b.hasTransparentPixels());
        EXPECT_EQ(b.getFormat(), Bitmap::RGB565);
        EXPECT_EQ(b.getData(), nullptr);
        EXPECT_EQ(b.getExtraData(), nullptr);
    }
}

TEST_F(BitmapTest, AnimationStorageIsTheDisplaySizedFrameBufferOfThePainter)
{
    gui::testing::SoftwareDMA dma;
    gui::LCD16bpp lcd;
    gui::testing::ScriptedTouchController touch;
    std::vector<uint16_t> storage(1024 * 600);
    gui::testing::TestHAL hal(dma, lcd, touch, 1024, 600);
    hal.setFrameBufferStartAddresses(hal.frameBufferStart(), nullptr, storage.data());
    Bitmap::registerBitmapDatabase(table, N);

    const Bitmap b(gui::BITMAP_ANIMATION_STORAGE);
    EXPECT_EQ(b.getWidth(), 1024);
    EXPECT_EQ(b.getHeight(), 600);
    EXPECT_EQ(b.getSolidRect(), Rect(0, 0, 1024, 600));
    EXPECT_EQ(b.getFormat(), Bitmap::RGB565);
    EXPECT_FALSE(b.hasTransparentPixels());
    EXPECT_EQ(b.getData(), reinterpret_cast<const uint8_t*>(storage.data()));
    EXPECT_EQ(b.getExtraData(), nullptr);
}

TEST_F(BitmapTest, SecondRegistrationIsIgnored)
{
    Bitmap::registerBitmapDatabase(table, 1);
    Bitmap::registerBitmapDatabase(table + 2, 2);
    EXPECT_EQ(Bitmap(0).getWidth(), 360);
    EXPECT_EQ(Bitmap(1).getWidth(), 0);
}

TEST_F(BitmapTest, CacheSizeZeroConfiguresNothing)
{
    uint16_t memory[64] = {};
    Bitmap::registerBitmapDatabase(table, N, memory, 0, 5);
    // Dynamic ids would start at N; with no dynamic bitmaps N is unknown.
    EXPECT_EQ(Bitmap(N).getWidth(), 0);
    EXPECT_EQ(Bitmap::dynamicBitmapGetAddress(N), nullptr);
    EXPECT_EQ(Bitmap(0).getData(), pixelsA);
}

TEST_F(BitmapTest, TooSmallCacheStopsAtItsAssertion)
{
    uint16_t memory[64] = {};
    // 6 x (4 + 2) + 14 x 2 = 64 bytes are needed and the size must exceed them.
    EXPECT_GUI_ASSERT(Bitmap::registerBitmapDatabase(table, N, memory, 64, 2),
                      "(csize > (size_cache_tables + size_dynamic_bitmap_data)) && \"Insufficient cache storage\"");
}

TEST_F(BitmapTest, ConfiguredCacheClearsItsTablesAndServesDynamicIds)
{
    // Garbage that the layout must overwrite where it matters.
    std::vector<uint16_t> memory(512, 0xAAAA);
    Bitmap::registerBitmapDatabase(table, N, memory.data(), 1024, 2);

    // Every id has an allocation entry, all set to the invalid id.
    size_t invalidEntries = 0;
    for (uint16_t w : memory) {
        invalidEntries += w == 0xFFFF ? 1 : 0;
    }
    EXPECT_EQ(invalidEntries, N + 2u);

    // Cache entries are null: static rows answer from the table.
    EXPECT_EQ(Bitmap(0).getData(), pixelsA);
    EXPECT_EQ(Bitmap(1).getExtraData(), paletteB);
    // Dynamic ids answer from their records in the cache memory, and have no pixels yet.
    for (const uint16_t id : {N, static_cast<uint16_t>(N + 1)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Bitmap(id).getWidth(), 0xAAAA);
        EXPECT_EQ(Bitmap(id).getData(), nullptr);
        EXPECT_EQ(Bitmap::dynamicBitmapGetAddress(id), nullptr);
    }
    // Past the dynamic range: unknown again; a static id is not a dynamic one.
    EXPECT_EQ(Bitmap(N + 2).getWidth(), 0);
    EXPECT_EQ(Bitmap::dynamicBitmapGetAddress(0), nullptr);

    // A second cache is ignored.
    std::vector<uint16_t> other(512, 0x5555);
    Bitmap::setCache(other.data(), 1024, 2);
    EXPECT_EQ(other, std::vector<uint16_t>(512, 0x5555));
}

} // namespace
