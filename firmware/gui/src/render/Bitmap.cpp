/*
 * Answers questions about a bitmap from its id and divides the cache memory among its tables and
 * pixels. Ids below numberOfBitmaps index the fixed database, the next numberOfDynamicBitmaps
 * index dynBitmaps, and BITMAP_ANIMATION_STORAGE stands for the HAL's storage buffer.
 * registerBitmapDatabase() comes first; it calls setCache(), which calls clearCache() to lay out
 * the tables. These tables are static, so all Bitmap objects share them and a change affects
 * existing objects too.
 */
#include "gui/render/Bitmap.hpp"

#include "gui/common/Assert.hpp"
#include "gui/core/HAL.hpp"
#include "gui/render/LCD.hpp"

namespace gui {

const Bitmap::BitmapData* Bitmap::bitmaps = nullptr;
uint16_t Bitmap::numberOfBitmaps = 0;
uint16_t Bitmap::numberOfDynamicBitmaps = 0;
Bitmap::DynamicBitmapData* Bitmap::dynBitmaps = nullptr;
Bitmap::CacheTableEntry* Bitmap::cacheTable = nullptr;
BitmapId* Bitmap::allocationTable = nullptr;
// Non-null once a cache has been set up, which setCache() uses to refuse a second one.
uint8_t* Bitmap::nextFreeData = nullptr;
uint16_t Bitmap::nextAllocationIndex = 0;
uint32_t Bitmap::memoryRemaining = 0;
uint32_t Bitmap::totalMemory = 0;
uint16_t Bitmap::uncachedCount = 0;

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr uint32_t roundUp4(uint32_t n)
{
    return (n + 3u) & ~3u;
}

// The HAL keeps its animation-storage buffer to itself; a member pointer taken through a derived
// class reads it without widening the HAL's interface.
struct AnimationStorageOf : HAL {
    static uint16_t* get(const HAL& h) { return h.*(&AnimationStorageOf::frameBuffer2); }
};

} // namespace

void Bitmap::registerBitmapDatabase(const BitmapData* data, uint16_t n, uint16_t* cachep, uint32_t csize,
                                    uint32_t numberOfDynamicBitmaps_)
{
    if (bitmaps != nullptr) {
        return; // registered once, for good
    }
    bitmaps = data;
    numberOfBitmaps = n;
    setCache(cachep, csize, numberOfDynamicBitmaps_);
}

// Takes effect once and only with a non-zero size; later calls return without change.
// numberOfBitmaps must be set already, as the tables have one entry per fixed and dynamic id.
void Bitmap::setCache(uint16_t* cachep, uint32_t csize, uint32_t numberOfDynamicBitmaps_)
{
    if (nextFreeData != nullptr || csize == 0) {
        return;
    }
    numberOfDynamicBitmaps = static_cast<uint16_t>(numberOfDynamicBitmaps_);
    const uint32_t size_cache_tables = 6u * (numberOfBitmaps + numberOfDynamicBitmaps);
    const uint32_t size_dynamic_bitmap_data = 14u * numberOfDynamicBitmaps;
    GUI_ASSERT((csize > (size_cache_tables + size_dynamic_bitmap_data)) && "Insufficient cache storage");
    totalMemory = csize;
    cacheTable = reinterpret_cast<CacheTableEntry*>(cachep);
    clearCache();
}

// Lays out the memory as cache table, allocation table, dynamic bitmap rows, then pixel data, and
// empties it. Cached and dynamic bitmaps are lost, so pointers into the cache fetched earlier must
// not be used again.
void Bitmap::clearCache()
{
    if (cacheTable == nullptr) {
        return;
    }
    const uint32_t ids = static_cast<uint32_t>(numberOfBitmaps) + numberOfDynamicBitmaps;
    uint8_t* const base = reinterpret_cast<uint8_t*>(cacheTable);
    uint32_t used = ids * static_cast<uint32_t>(sizeof(CacheTableEntry));
    allocationTable = reinterpret_cast<BitmapId*>(base + used);
    // Rounded to an even number of ids, 5 becoming 6, so that the rows after it start aligned.
    used += ((ids + 1u) & ~1u) * static_cast<uint32_t>(sizeof(BitmapId));
    dynBitmaps = reinterpret_cast<DynamicBitmapData*>(base + used);
    used += roundUp4(numberOfDynamicBitmaps * static_cast<uint32_t>(sizeof(DynamicBitmapData)));
    nextFreeData = base + used;
    // The size check allows for the tables but not their alignment padding: never wrap below zero.
    memoryRemaining = totalMemory > used ? totalMemory - used : 0;

    nextAllocationIndex = 0;
    uncachedCount = 0;
    for (uint32_t i = 0; i < ids; i++) {
        cacheTable[i].data = nullptr;
        allocationTable[i] = BITMAP_INVALID;
    }
    for (uint32_t i = 0; i < numberOfDynamicBitmaps; i++) {
        dynBitmaps[i].inuse = 0;
    }
}

// Null for a fixed or unknown id, without a cache, and for a dynamic id that has no pixels yet.
uint8_t* Bitmap::dynamicBitmapGetAddress(BitmapId id)
{
    if (id < numberOfBitmaps || id >= numberOfBitmaps + numberOfDynamicBitmaps || cacheTable == nullptr) {
        return nullptr;
    }
    return cacheTable[id].data;
}

void Bitmap::resetForTest()
{
    bitmaps = nullptr;
    numberOfBitmaps = 0;
    numberOfDynamicBitmaps = 0;
    dynBitmaps = nullptr;
    cacheTable = nullptr;
    allocationTable = nullptr;
    nextFreeData = nullptr;
    nextAllocationIndex = 0;
    memoryRemaining = 0;
    totalMemory = 0;
    uncachedCount = 0;
}

BitmapId Bitmap::getId() const
{
    GUI_ASSERT(bitmaps != 0 && "Bitmap database has not been initialized.");
    return bitmapId;
}

// An unknown id has width 0. The animation storage reports the display size, so the answer changes
// with rotation.
uint16_t Bitmap::getWidth() const
{
    GUI_ASSERT(bitmaps != 0 && "Bitmap database has not been initialized.");
    if (bitmapId < numberOfBitmaps) {
        return bitmaps[bitmapId].width;
    }
    if (bitmapId < numberOfBitmaps + numberOfDynamicBitmaps) {
        return dynBitmaps[bitmapId - numberOfBitmaps].width;
    }
    if (bitmapId == BITMAP_ANIMATION_STORAGE) {
        return HAL::DISPLAY_WIDTH;
    }
    return 0;
}

uint16_t Bitmap::getHeight() const
{
    GUI_ASSERT(bitmaps != 0 && "Bitmap database has not been initialized.");
    if (bitmapId < numberOfBitmaps) {
        return bitmaps[bitmapId].height;
    }
    if (bitmapId < numberOfBitmaps + numberOfDynamicBitmaps) {
        return dynBitmaps[bitmapId - numberOfBitmaps].height;
    }
    if (bitmapId == BITMAP_ANIMATION_STORAGE) {
        return HAL::DISPLAY_HEIGHT;
    }
    return 0;
}

Rect Bitmap::getSolidRect() const
{
    GUI_ASSERT(bitmaps != 0 && "Bitmap database has not been initialized.");
    if (bitmapId < numberOfBitmaps) {
        const BitmapData& b = bitmaps[bitmapId];
        return Rect(static_cast<int16_t>(b.solidRect_x), static_cast<int16_t>(b.solidRect_y),
                    static_cast<int16_t>(b.solidRect_width), static_cast<int16_t>(b.solidRect_height));
    }
    if (bitmapId < numberOfBitmaps + numberOfDynamicBitmaps) {
        return dynBitmaps[bitmapId - numberOfBitmaps].solid;
    }
    if (bitmapId == BITMAP_ANIMATION_STORAGE) {
        return Rect(0, 0, static_cast<int16_t>(HAL::DISPLAY_WIDTH), static_cast<int16_t>(HAL::DISPLAY_HEIGHT));
    }
    return Rect(0, 0, 0, 0);
}

// A solid rectangle smaller than the bitmap means transparent pixels: 100x50 with a 100x40 solid
// part gives true. Special and unknown ids count as opaque.
bool Bitmap::hasTransparentPixels() const
{
    if (bitmaps == nullptr) {
        return false;
    }
    if (bitmapId < numberOfBitmaps) {
        const BitmapData& b = bitmaps[bitmapId];
        return b.solidRect_width < b.width || b.solidRect_height < b.height;
    }
    if (bitmapId < numberOfBitmaps + numberOfDynamicBitmaps) {
        const DynamicBitmapData& d = dynBitmaps[bitmapId - numberOfBitmaps];
        return d.solid.width < d.width || d.solid.height < d.height;
    }
    return false;
}

// A cached copy wins over the database row, so fixed bitmaps are read from the cache too once they
// are in it.
const uint8_t* Bitmap::getData() const
{
    GUI_ASSERT(bitmaps != 0 && "Bitmap database has not been initialized.");
    if (bitmapId == BITMAP_INVALID) {
        return nullptr;
    }
    if (bitmapId == BITMAP_ANIMATION_STORAGE) {
        HAL* hal = HAL::getInstance();
        return hal ? reinterpret_cast<const uint8_t*>(AnimationStorageOf::get(*hal)) : nullptr;
    }
    if (cacheTable != nullptr && bitmapId < numberOfBitmaps + numberOfDynamicBitmaps &&
        cacheTable[bitmapId].data != nullptr) {
        return cacheTable[bitmapId].data;
    }
    // Only database rows have data of their own; an uncached dynamic or unknown id has none.
    return bitmapId < numberOfBitmaps ? bitmaps[bitmapId].data : nullptr;
}

// Extra data is the palette of an L8 bitmap or the alpha plane of an RGB565 one, as
// LCD16bpp::drawPartialBitmap() uses it.
const uint8_t* Bitmap::getExtraData() const
{
    if (bitmapId > 0xFFFD) {
        return nullptr;
    }
    if (bitmapId < numberOfBitmaps) {
        const BitmapData& b = bitmaps[bitmapId];
        if (b.extraData != nullptr && cacheTable != nullptr && cacheTable[bitmapId].data != nullptr) {
            // In the cache it follows the pixels at the next multiple of 4: a 5x3 RGB565 bitmap
            // takes 30 bytes, so it starts at 32; as L8 it takes 15 and starts at 16.
            const uint32_t bytesPerPixel = b.getFormat() == L8 ? 1u : 2u;
            return cacheTable[bitmapId].data + roundUp4(static_cast<uint32_t>(b.width) * b.height * bytesPerPixel);
        }
        return b.extraData;
    }
    if (bitmapId < numberOfBitmaps + numberOfDynamicBitmaps) {
        const DynamicBitmapData& d = dynBitmaps[bitmapId - numberOfBitmaps];
        // Of the dynamic bitmaps only L8 ones have extra data, and only once they have memory in
        // the cache.
        if (d.format != L8 || cacheTable == nullptr || cacheTable[bitmapId].data == nullptr) {
            return nullptr;
        }
        return cacheTable[bitmapId].data + roundUp4(static_cast<uint32_t>(d.width) * d.height);
    }
    return nullptr;
}

// Unknown ids report RGB565 rather than failing, and so does the animation storage when there is
// no HAL.
Bitmap::BitmapFormat Bitmap::getFormat() const
{
    if (bitmapId < numberOfBitmaps) {
        return bitmaps[bitmapId].getFormat();
    }
    if (bitmapId < numberOfBitmaps + numberOfDynamicBitmaps) {
        return static_cast<BitmapFormat>(dynBitmaps[bitmapId - numberOfBitmaps].format);
    }
    if (bitmapId == BITMAP_ANIMATION_STORAGE) {
        HAL* hal = HAL::getInstance();
        return hal ? hal->lcd().framebufferFormat() : RGB565;
    }
    return RGB565;
}

} // namespace gui
