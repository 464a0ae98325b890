#pragma once
// The GUI's touch controller on this board: the touch controller driver behind gui::TouchController.
#include <cstdint>

#include "gui/core/TouchController.hpp"

class TargetTouchController : public gui::TouchController {
public:
    TargetTouchController() = default;
    ~TargetTouchController() override = default;

    // Resets and identifies the controller (prints its identity on the console).
    void init() override;
    // True with the first point when the controller reported one since the last call.
    bool sampleTouch(int32_t& x, int32_t& y) override;
};
