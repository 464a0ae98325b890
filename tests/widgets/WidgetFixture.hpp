#pragma once
// Widgets over a small hand-made bitmap table, a painter that records its calls, and an application that
// records every area that reaches it.
#include <gtest/gtest.h>

#include <vector>

#include "RecordingLCD.hpp"
#include "ScriptedTouchController.hpp"
#include "SoftwareDMA.hpp"
#include "TestAssert.hpp"
#include "TestHAL.hpp"
#include "gui/mvp/MVPApplication.hpp"
#include "gui/render/Bitmap.hpp"

namespace widgettest {

using gui::Rect;

enum : gui::BitmapId {
    UP = 0,         // 360 x 60, solid (10, 0, 340, 60)
    DOWN = 1,       // 360 x 60, solid everywhere
    KNOB = 2,       // 58 x 58, solid (9, 9, 40, 40)
    TRACK = 3,      // 672 x 15, no solid part
    FILL = 4,       // 672 x 15
    FILL_SHORT = 5, // 672 x 14
    SMALL_UP = 6,   // 200 x 40, solid everywhere
    TALL_TRACK = 7, // 15 x 300, for vertical sliders
    TALL_FILL = 8,  // 15 x 300
    BITMAP_COUNT = 9
};

inline gui::Bitmap::BitmapData row(uint16_t w, uint16_t h, Rect solid)
{
    static const uint8_t pixels[4] = {};
    gui::Bitmap::BitmapData d{};
    d.data = pixels;
    d.extraData = nullptr;
    d.width = w;
    d.height = h;
    d.solidRect_x = static_cast<uint16_t>(solid.x);
    d.solidRect_y = static_cast<uint16_t>(solid.y);
    d.solidRect_width = static_cast<uint16_t>(solid.width) & 0x1FFF;
    d.solidRect_height = static_cast<uint16_t>(solid.height) & 0x1FFF;
    d.format_hi = 0;
    d.format_lo = gui::Bitmap::ARGB8888;
    return d;
}

inline const gui::Bitmap::BitmapData* table()
{
    static const gui::Bitmap::BitmapData rows[BITMAP_COUNT] = {
        row(360, 60, Rect(10, 0, 340, 60)), row(360, 60, Rect(0, 0, 360, 60)), row(58, 58, Rect(9, 9, 40, 40)),
        row(672, 15, Rect()),               row(672, 15, Rect()),               row(672, 14, Rect()),
        row(200, 40, Rect(0, 0, 200, 40)),  row(15, 300, Rect()),               row(15, 300, Rect()),
    };
    return rows;
}

// Receives the areas that widgets invalidate.
class RecordingApp : public gui::MVPApplication {
public:
    using gui::MVPApplication::draw;
    void draw(Rect& rect) override { invalidated.push_back(rect); }
    std::vector<Rect> invalidated;
};

class WidgetTest : public ::testing::Test {
protected:
    WidgetTest() { gui::Bitmap::registerBitmapDatabase(table(), BITMAP_COUNT); }
    ~WidgetTest() override { gui::Bitmap::resetForTest(); }

    using Kind = gui::testing::RecordingLCD::Kind;

    // The bitmap draws recorded so far: (absolute x, absolute y) in `source`, the part in `rect`.
    std::vector<gui::testing::RecordingLCD::Call> callsOf(Kind kind) const
    {
        std::vector<gui::testing::RecordingLCD::Call> out;
        for (const auto& c : lcd.getCalls()) {
            if (c.kind == kind) {
                out.push_back(c);
            }
        }
        return out;
    }

    gui::testing::SoftwareDMA dma;
    gui::testing::RecordingLCD lcd;
    gui::testing::ScriptedTouchController touch;
    gui::testing::TestHAL hal{dma, lcd, touch};
    RecordingApp app;
};

} // namespace widgettest
