#pragma once
// Shared pieces of the GUI core tests: an application that can be given a screen and a transition, a
// screen that records what it is asked to paint, and a fixture wiring the doubles to a HAL.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "RecordingLCD.hpp"
#include "ScriptedTouchController.hpp"
#include "SoftwareDMA.hpp"
#include "TestAssert.hpp"
#include "TestHAL.hpp"
#include "gui/core/Application.hpp"
#include "gui/core/DisplayTransformation.hpp"
#include "gui/mvp/Transition.hpp"
#include "gui/tree/Screen.hpp"

namespace gui::testing {

class CoreTestApplication : public Application {
public:
    CoreTestApplication() { instance = this; }
    ~CoreTestApplication() override
    {
        currentScreen = nullptr;
        currentTransition = nullptr;
    }
    void setScreen(Screen* s) { currentScreen = s; }
    void setTransition(Transition* t) { currentTransition = t; }
    const Vector<Rect, 8>& dirty() const { return cachedDirtyAreas; }
    const Vector<Rect, 8>& previousRects() const { return lastRects; }
};

class RecordingScreen : public Screen {
public:
    void draw(Rect& rect) override { drawn.push_back(rect); }
    void afterTransition() override { log.push_back("afterTransition"); }
    void handleTickEvent() override { log.push_back("screenTick"); }
    void setupScreen() override { log.push_back("setupScreen"); }
    void tearDownScreen() override { log.push_back("tearDownScreen"); }

    std::vector<Rect> drawn;
    std::vector<std::string> log;
};

class CountingTransition : public Transition {
public:
    void handleTickEvent() override { ++ticks; }
    void tearDown() override { ++tearDowns; }
    void finish() { done = true; }
    int ticks = 0;
    int tearDowns = 0;
};

struct CoreFixture : ::testing::Test {
    SoftwareDMA dma;
    RecordingLCD lcd;
    ScriptedTouchController touch;
    TestHAL hal{dma, lcd, touch};
    CoreTestApplication app;

    ~CoreFixture() override { TouchCalibration::setCalibrationMatrix(0, 0, 0, 0, 0, 0, 0); }
};

} // namespace gui::testing

namespace gui {
inline std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
} // namespace gui
