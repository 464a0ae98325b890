#pragma once
#include <cstdint>

namespace gui {

// Optional source of key codes, sampled once per frame.
class ButtonController {
public:
    virtual ~ButtonController() = default;
    virtual void init() = 0;
    virtual bool sample(uint8_t& key) = 0;
};

// Optional cycle counter for the MCU load figure.
class MCUInstrumentation {
public:
    virtual ~MCUInstrumentation() = default;
    virtual void init() = 0;
    virtual uint32_t getCPUCycles() = 0;
    virtual void setMCUActive(bool active) = 0;
    virtual uint32_t getCCConsumed() = 0;
    virtual void setCCConsumed(uint32_t value) = 0;
};

class FrameBufferAllocator;

} // namespace gui
