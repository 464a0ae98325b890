#pragma once
// Time-based delays on the core's cycle counter (DWT CYCCNT): the same length on the chip for any
// compiler and clock, in the twin and in the image twin, which both model the counter from their time.
#include <cstdint>

#include "chip/regs.hpp"

namespace chip {

// The counter counts only once trace is enabled in the debug unit (DEMCR.TRCENA) and, the unit having
// a software lock, once that lock is opened; then it is started from zero.
inline void enableCycleCounter() {
    CoreDebug->DEMCR |= CoreDebug_DEMCR_TRCENA;
    DWT->LAR = DWT_LAR_KEY;
    DWT->CYCCNT = 0u;
    DWT->CTRL |= DWT_CTRL_CYCCNTENA;
}

// Busy-waits until `cycles` core cycles (below 2^31) have passed since the counter read `start`
// (unsigned differences: the counter's wrap-around is harmless).
inline void waitCyclesSince(uint32_t start, uint32_t cycles) {
#if defined(BOARD_TWIN)
    // The loop below, run by the twin pass by pass (or skipped exactly to where it ends).
    twin::waitCycles(start, cycles);
#elif defined(__arm__)
    // Written out so its shape is fixed whatever the compiler makes of the rest: the image twin
    // recognises this loop and knows where it ends.
    uint32_t elapsed;
    __asm volatile("1: ldr %[e], [%[dwt], #4]\n"
                   "   subs %[e], %[e], %[start]\n"
                   "   cmp %[e], %[cycles]\n"
                   "   bcc 1b\n"
                   : [e] "=&l"(elapsed)
                   : [dwt] "l"(chip::addr::kDwt), [start] "l"(start), [cycles] "l"(cycles)
                   : "cc", "memory");
#else
    (void)start; // unit tests: the faked chip calls carry their own time
    (void)cycles;
#endif
}

// The counter now; 0 in the unit-test world, where no counter exists.
inline uint32_t cycleCount() {
#if defined(BOARD_TWIN) || defined(__arm__)
    return DWT->CYCCNT;
#else
    return 0u;
#endif
}

// Busy-waits until `cycles` core cycles (below 2^31) have passed.
inline void delayCycles(uint32_t cycles) { waitCyclesSince(cycleCount(), cycles); }

} // namespace chip
