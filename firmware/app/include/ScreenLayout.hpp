#pragma once
// Where the main screen's widgets are, for the view that places them and for tools that need to know
// what lies under a point of the panel (the twin's window names the widget under the mouse, and a
// recorded session names the widget each press landed on). Drawing order: the last one is on top.
//
// The view places each widget at its x, y; the sizes are what the widgets take from their bitmaps and
// text (the app's tests hold them to the widgets as built).
#include <cstddef>
#include <cstdint>

namespace layout {

struct WidgetPlace {
    const char* name; // the view's member
    const char* kind; // what it is, for people
    int16_t x, y, width, height;
    bool touchable;   // takes a finger (the background and the text let it through)

    constexpr bool contains(int px, int py) const
    {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

inline constexpr WidgetPlace kBackground{"box1", "background", 0, 0, 1024, 600, false};
inline constexpr WidgetPlace kText{"textArea2", "text", 260, 262, 518, 41, false};
// The slider: its track 2 px in and 22 px down, the knob's left edge from 0 to 621 px.
inline constexpr WidgetPlace kSlider{"slider1", "slider", 213, 82, 679, 58, true};
inline constexpr WidgetPlace kButton{"button1", "button", 332, 418, 360, 60, true};

// The slider's parts inside its place: the track drawn at (kTrackX, kTrackY); the knob at kKnobY, its
// left edge from kKnobMinX to kKnobMaxX as the value goes from kSliderMin to kSliderMax. Row kKnobRow of
// the slider is crossed by the knob alone (the track lies below it), whose first drawn column on that
// row is kKnobFirstColumn (it is round): where tools read the knob's position off the panel.
inline constexpr int kTrackX = 2, kTrackY = 22;
inline constexpr int kKnobY = 0, kKnobMinX = 0, kKnobMaxX = 621;
inline constexpr int kSliderMin = 0, kSliderMax = 100;
inline constexpr int kKnobRow = 10, kKnobFirstColumn = 7;

inline constexpr WidgetPlace kMainScreen[] = {kBackground, kText, kSlider, kButton};

// The topmost widget at a panel point, or nullptr off the panel.
constexpr const WidgetPlace* widgetAt(int px, int py)
{
    for (size_t i = sizeof kMainScreen / sizeof kMainScreen[0]; i-- > 0;)
        if (kMainScreen[i].contains(px, py)) return &kMainScreen[i];
    return nullptr;
}

} // namespace layout
