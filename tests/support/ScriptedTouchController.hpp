#pragma once
// A touch controller fed from a script: each sample takes the next entry; an exhausted script reports no
// finger.
#include <cstdint>
#include <initializer_list>

#include "gui/core/TouchController.hpp"

namespace gui::testing {

struct TouchSample {
    bool down;
    int32_t x;
    int32_t y;
};

inline TouchSample fingerAt(int32_t x, int32_t y)
{
    return TouchSample{true, x, y};
}

inline TouchSample noFinger()
{
    return TouchSample{false, 0, 0};
}

class ScriptedTouchController : public TouchController {
public:
    static constexpr int MAX_SAMPLES = 256;

    void init() override { ++initCount; }
    bool sampleTouch(int32_t& x, int32_t& y) override;

    void script(std::initializer_list<TouchSample> samples);
    int remaining() const { return count - next; }
    int sampled() const { return sampleCount; }

    int initCount = 0;

private:
    TouchSample samples[MAX_SAMPLES] = {};
    int count = 0;
    int next = 0;
    int sampleCount = 0;
};

} // namespace gui::testing
