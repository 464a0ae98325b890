#pragma once
// Bitmap handle and the bitmap database. A Bitmap carries only its id; every question about it is
// answered from the database registered once at start-up (static tables in flash), the optional
// dynamic-bitmap area, or the reserved ids.
#include <cstdint>

#include "gui/core/Types.hpp"

namespace gui {

using BitmapId = uint16_t;

constexpr BitmapId BITMAP_INVALID = 0xFFFF;
constexpr BitmapId BITMAP_ANIMATION_STORAGE = 0xFFFE;

class Bitmap {
public:
    enum BitmapFormat : uint8_t {
        RGB565 = 0,
        RGB888 = 1,
        ARGB8888 = 2,
        BW = 3,
        BW_RLE = 4,
        GRAY2 = 5,
        GRAY4 = 6,
        ARGB2222 = 7,
        ABGR2222 = 8,
        RGBA2222 = 9,
        BGRA2222 = 10,
        L8 = 11,
        A4 = 12
    };

    // Palette kind of an L8 bitmap: the first 16-bit word of its palette.
    enum ClutFormat : uint8_t {
        CLUT_FORMAT_L8_ARGB8888 = 0,
        CLUT_FORMAT_L8_RGB888 = 1,
        CLUT_FORMAT_L8_RGB565 = 2
    };

    // One row of the static database (20 bytes on the target).
    struct BitmapData {
        const uint8_t* data;      // first byte of the pixels
        const uint8_t* extraData; // RGB565: alpha plane; L8: palette; otherwise null
        uint16_t width;
        uint16_t height;
        uint16_t solidRect_x;
        uint16_t solidRect_y;
        uint16_t solidRect_width : 13;
        uint16_t format_hi : 3;
        uint16_t solidRect_height : 13;
        uint16_t format_lo : 3;

        BitmapFormat getFormat() const { return static_cast<BitmapFormat>(format_lo + 8 * format_hi); }
    };
    static_assert(sizeof(void*) != 4 || sizeof(BitmapData) == 20, "database rows are 20 bytes on the target");

    // One dynamic bitmap, kept inside the cache memory.
    struct DynamicBitmapData {
        Rect solid;
        uint16_t width;
        uint16_t height;
        uint8_t format : 5;
        uint8_t inuse : 1;
        uint8_t extra : 2;
    };
    static_assert(sizeof(DynamicBitmapData) == 14, "dynamic bitmap records are 14 bytes");

    struct CacheTableEntry {
        uint8_t* data; // pixels in RAM, null when not cached
    };

    Bitmap(BitmapId id = BITMAP_INVALID) : bitmapId(id) {}

    BitmapId getId() const;
    uint16_t getWidth() const;
    uint16_t getHeight() const;
    Rect getSolidRect() const;
    bool hasTransparentPixels() const;
    const uint8_t* getData() const;
    const uint8_t* getExtraData() const;
    BitmapFormat getFormat() const;

    bool operator==(const Bitmap& other) const { return bitmapId == other.bitmapId; }
    bool operator!=(const Bitmap& other) const { return bitmapId != other.bitmapId; }

    static void registerBitmapDatabase(const BitmapData* data, uint16_t n, uint16_t* cachep = nullptr,
                                       uint32_t csize = 0, uint32_t numberOfDynamicBitmaps = 0);
    static void setCache(uint16_t* cachep, uint32_t csize, uint32_t numberOfDynamicBitmaps = 0);
    static void clearCache();
    static uint8_t* dynamicBitmapGetAddress(BitmapId id);

    // Forgets the registered database and cache (host tests only: each test starts unregistered).
    static void resetForTest();

private:
    BitmapId bitmapId;

    static const BitmapData* bitmaps;
    static uint16_t numberOfBitmaps;
    static uint16_t numberOfDynamicBitmaps;
    static DynamicBitmapData* dynBitmaps;
    static CacheTableEntry* cacheTable;
    static BitmapId* allocationTable;
    static uint8_t* nextFreeData;
    static uint16_t nextAllocationIndex;
    static uint32_t memoryRemaining;
    static uint32_t totalMemory;
    static uint16_t uncachedCount;
};

} // namespace gui
