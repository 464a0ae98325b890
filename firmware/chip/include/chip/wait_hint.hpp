#pragma once
// Every busy-wait loop that touches no register calls waitHint() once per iteration. On the chip it is
// a single no-op instruction; in the twin it lets virtual time pass (see twin_hooks.hpp).
//
// A busy loop that measures time by counting passes uses countedLoop() instead: on the chip it is that
// loop (a no-op per pass); the twin lets the loop's modelled duration pass in one step.
#include <cstdint>

#if defined(BOARD_TWIN)
#include "chip/twin_hooks.hpp"
namespace chip {
inline void waitHint() { twin::waitHint(); }
inline void countedLoop(uint32_t passes, uint32_t nsPerPass) { twin::waitFor(uint64_t(passes) * nsPerPass); }
}
#else
namespace chip {
inline void waitHint() { __asm volatile("nop"); }
inline void countedLoop(uint32_t passes, uint32_t nsPerPass) {
    (void)nsPerPass; // the loop itself takes the time
    while (passes != 0) {
        --passes;
        __asm volatile("nop");
    }
}
}
#endif
