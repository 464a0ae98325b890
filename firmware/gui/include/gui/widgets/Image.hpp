#pragma once
#include <cstdint>

#include "gui/render/Bitmap.hpp"
#include "gui/tree/Widget.hpp"

namespace gui {

// One bitmap with its top-left corner at the widget's top-left corner.
class Image : public Widget {
public:
    Image(const Bitmap& bmp = Bitmap());
    ~Image() override {}

    void draw(const Rect& invalidatedArea) override;
    Rect getSolidRect() override;
    // Stores the bitmap and takes its size; does not invalidate.
    virtual void setBitmap(const Bitmap& bmp);

    BitmapId getBitmap() const { return bitmap.getId(); }
    void setAlpha(uint8_t a) { alpha = a; }
    uint8_t getAlpha() const { return alpha; }

protected:
    Bitmap bitmap;
    uint8_t alpha;
};

} // namespace gui
