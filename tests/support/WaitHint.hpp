#pragma once
// Busy-waits in the GUI call OSWrappers::waitHint(). In unit tests that is where simulated hardware (the
// DMA engine, the display) gets to make progress, and where a wait that can never end is caught.
#include <cstdint>

namespace gui::testing {

class WaitAgent {
public:
    virtual ~WaitAgent() = default;
    // Called on every wait hint and every task delay, unless interrupts are masked for the agent.
    virtual void onWaitHint() = 0;
};

void addWaitAgent(WaitAgent& agent);
void removeWaitAgent(WaitAgent& agent);

// Interrupt masking as the test HAL sees it; simulated interrupt sources stay quiet while masked.
void setInterruptsMasked(bool masked);
bool interruptsMasked();

uint64_t waitHintCount();
uint64_t taskDelayCount();
uint64_t taskDelayMilliseconds();
void resetWaitCounters();

// More wait hints than this since the last reset means a wait that never ends: WaitLimitExceeded is thrown.
void setWaitHintLimit(uint64_t hints);

struct WaitLimitExceeded {
    uint64_t hints;
};

} // namespace gui::testing
