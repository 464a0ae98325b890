/*
 * Pixel geometry for the GUI: point hits, overlap, containment, clipping and bounding boxes, plus
 * a plain 32-bit point. A rectangle is stored as origin and size; its far edges are derived on
 * demand and lie just outside it. Clipping and growing therefore work out all four new edges first
 * and turn them back into a size last.
 */
#pragma once
#include <cstdint>

namespace gui {

// A pixel rectangle. Edges are evaluated in 16-bit arithmetic on purpose: every comparison works on the
// same wrapped values the rest of the GUI stores, so nothing here widens silently.
class Rect {
public:
    constexpr Rect() = default;
    constexpr Rect(int16_t x_, int16_t y_, int16_t width_, int16_t height_)
        : x(x_), y(y_), width(width_), height(height_) {}

    constexpr int16_t right() const { return static_cast<int16_t>(x + width); }
    constexpr int16_t bottom() const { return static_cast<int16_t>(y + height); }

    constexpr bool intersect(int16_t px, int16_t py) const
    {
        return px >= x && px < right() && py >= y && py < bottom();
    }

    // The comparisons are strict, so rectangles that merely share an edge do not overlap: x 0,
    // width 10 misses x 10.
    constexpr bool intersect(const Rect& o) const
    {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }

    constexpr bool includes(const Rect& o) const
    {
        return o.x >= x && o.y >= y && right() >= o.right() && bottom() >= o.bottom();
    }

    constexpr Rect& operator&=(const Rect& o)
    {
        if (intersect(o)) {
            // All four edges are taken before x and y change, because right() and bottom() read
            // them. Clipping x 0, width 10 with x 6, width 10 gives nx 6, r 10 and width 4.
            const int16_t nx = x > o.x ? x : o.x;
            const int16_t ny = y > o.y ? y : o.y;
            const int16_t r = right() < o.right() ? right() : o.right();
            const int16_t b = bottom() < o.bottom() ? bottom() : o.bottom();
            x = nx;
            y = ny;
            width = static_cast<int16_t>(r - nx);
            height = static_cast<int16_t>(b - ny);
        } else {
            x = y = width = height = 0;
        }
        return *this;
    }

    constexpr Rect operator&(const Rect& o) const
    {
        Rect r = *this;
        r &= o;
        return r;
    }

    constexpr void expandToFit(const Rect& o)
    {
        // An empty rectangle would otherwise still stretch the box to its origin.
        if (o.isEmpty()) {
            return;
        }
        if (isEmpty()) {
            *this = o;
            return;
        }
        // The box also covers any gap: x 0, width 10 grown by x 20, width 5 becomes width 25.
        const int16_t nx = x < o.x ? x : o.x;
        const int16_t ny = y < o.y ? y : o.y;
        const int16_t r = right() > o.right() ? right() : o.right();
        const int16_t b = bottom() > o.bottom() ? bottom() : o.bottom();
        x = nx;
        y = ny;
        width = static_cast<int16_t>(r - nx);
        height = static_cast<int16_t>(b - ny);
    }

    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }

    constexpr uint32_t area() const { return static_cast<uint32_t>(width * height); }

    constexpr bool operator==(const Rect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }

    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
};

// A raw touch sample on its way through calibration.
struct Point {
    int32_t x;
    int32_t y;
};

} // namespace gui
