#pragma once
// The only calls the firmware makes into the board twin. They exist in the twin build only; on the
// target the same places are plain memory accesses or single instructions.
#if defined(BOARD_TWIN)
#include <cstdint>

namespace twin {
// Every peripheral register access of the firmware ends here. `address` is the register's real
// address on the chip; the twin maps its peripheral windows there, so the register blocks of the
// register map sit at the same addresses in both worlds.
uint32_t busRead(uintptr_t address);
void busWrite(uintptr_t address, uint32_t value);

// A busy-wait that touches no register: let virtual time pass, run due device events and enter
// pending interrupts.
void waitHint();
// `while (DWT->CYCCNT - start < cycles) {}`: the twin runs it pass by pass, or skips the passes that
// would still read too little before the next event.
void waitCycles(uint32_t start, uint32_t cycles);

// Core state that is not memory mapped.
void setPrimask(uint32_t value);
uint32_t getPrimask();
} // namespace twin
#endif
