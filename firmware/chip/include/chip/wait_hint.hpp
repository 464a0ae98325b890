#pragma once
// Every busy-wait loop that touches no register calls waitHint() once per iteration. On the chip it is
// a single no-op instruction; in the twin it lets virtual time pass (see twin_hooks.hpp).
// Time-based delays use the core's cycle counter (cycle_counter.hpp), never a count of passes.
#include <cstdint>

#if defined(BOARD_TWIN)
#include "chip/twin_hooks.hpp"
namespace chip {
inline void waitHint() { twin::waitHint(); }
}
#else
namespace chip {
inline void waitHint() { __asm volatile("nop"); }
}
#endif
