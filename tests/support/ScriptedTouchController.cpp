/*
 * Plays scripted touches in order; x and y change only for an entry with the finger down.
 */
#include "ScriptedTouchController.hpp"

namespace gui::testing {

bool ScriptedTouchController::sampleTouch(int32_t& x, int32_t& y)
{
    ++sampleCount;
    if (next >= count) {
        return false;
    }
    const TouchSample s = samples[next++];
    if (s.down) {
        x = s.x;
        y = s.y;
    }
    return s.down;
}

void ScriptedTouchController::script(std::initializer_list<TouchSample> list)
{
    for (const TouchSample& s : list) {
        // Calls append to the script; entries beyond MAX_SAMPLES are dropped.
        if (count < MAX_SAMPLES) {
            samples[count++] = s;
        }
    }
}

} // namespace gui::testing
