/*
 * Hands the GT911 driver's samples to the GUI as touch points.
 */
#include "TargetTouchController.hpp"

#include "touch/GT911.hpp"

void TargetTouchController::init() { GT911_Init(); }

bool TargetTouchController::sampleTouch(int32_t& x, int32_t& y) {
    // Must start at 0: GT911_Sample has returns that leave it unwritten.
    int8_t onOff = 0;
    int32_t x0 = 0;
    int32_t y0 = 0;
    GT911_Sample(&x0, &y0, &onOff);
    if (onOff != 1) return false;
    x = x0;
    y = y0;
    return true;
}
