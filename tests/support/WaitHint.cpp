/*
 * Links the GUI's waiting calls to the simulated hardware: a wait hint or task delay is counted,
 * then the registered agents get a turn. The agent table, interrupt mask and counters are shared
 * by all doubles. The mask is only stored here, so agents must check it themselves.
 */
#include "WaitHint.hpp"

#include "gui/core/OSWrappers.hpp"

namespace gui::testing {

namespace {
constexpr int MAX_AGENTS = 8;
WaitAgent* agents[MAX_AGENTS] = {};
bool masked = false;
uint64_t hints = 0;
uint64_t delays = 0;
uint64_t delayMs = 0;
uint64_t hintLimit = 1000000;

void runAgents()
{
    for (WaitAgent* a : agents) {
        if (a != nullptr) {
            a->onWaitHint();
        }
    }
}
} // namespace

void addWaitAgent(WaitAgent& agent)
{
    for (WaitAgent*& slot : agents) {
        if (slot == nullptr) {
            // The table keeps a bare pointer, so an agent must be removed before it is destroyed.
            slot = &agent;
            return;
        }
    }
}

void removeWaitAgent(WaitAgent& agent)
{
    for (WaitAgent*& slot : agents) {
        if (slot == &agent) {
            slot = nullptr;
        }
    }
}

void setInterruptsMasked(bool m)
{
    masked = m;
}

bool interruptsMasked()
{
    return masked;
}

uint64_t waitHintCount()
{
    return hints;
}

uint64_t taskDelayCount()
{
    return delays;
}

uint64_t taskDelayMilliseconds()
{
    return delayMs;
}

void resetWaitCounters()
{
    hints = 0;
    delays = 0;
    delayMs = 0;
}

void setWaitHintLimit(uint64_t limit)
{
    hintLimit = limit;
}

} // namespace gui::testing

namespace gui {

void OSWrappers::waitHint()
{
    ++testing::hints;
    // With the default limit of 1000000, hint 1000001 throws before agents run; task delays do not
    // count towards it.
    if (testing::hints > testing::hintLimit) {
        throw testing::WaitLimitExceeded{testing::hints};
    }
    testing::runAgents();
}

void OSWrappers::taskDelay(uint16_t ms)
{
    ++testing::delays;
    testing::delayMs += ms;
    testing::runAgents();
}

} // namespace gui
