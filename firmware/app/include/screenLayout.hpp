#pragma once
// The main screen's layout: where its widgets stand and the slider's range. The view is built from it,
// and tools that read the screen from outside (the twin's runner) find the widgets with it.
namespace screenLayout {

constexpr int kWidth = 1024, kHeight = 600;

constexpr int kTextX = 260, kTextY = 262;

// The slider: its box at (kSliderX, kSliderY); the track drawn at kTrackX, kTrackY inside it; the knob's
// left edge moves from kKnobMinX to kKnobMaxX (inside the box) as the value goes from kSliderMin to
// kSliderMax. Row kKnobRow of the box is crossed by the knob alone (the track lies below it).
constexpr int kSliderX = 213, kSliderY = 82;
constexpr int kTrackX = 2, kTrackY = 22;
constexpr int kKnobY = 0, kKnobMinX = 0, kKnobMaxX = 621;
constexpr int kSliderMin = 0, kSliderMax = 100;
constexpr int kKnobRow = 10;
constexpr int kKnobFirstColumn = 7; // the knob bitmap's first column drawn on that row (it is round)

// The button: kButtonWidth x kButtonHeight (its bitmap's size) at (kButtonX, kButtonY).
constexpr int kButtonX = 332, kButtonY = 418, kButtonWidth = 360, kButtonHeight = 60;

} // namespace screenLayout
