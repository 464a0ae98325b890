#pragma once
#include <cstdint>

namespace gui {

class TouchController {
public:
    virtual ~TouchController() = default;
    virtual void init() = 0;
    // True when a finger is down; x and y are then written.
    virtual bool sampleTouch(int32_t& x, int32_t& y) = 0;
};

} // namespace gui
