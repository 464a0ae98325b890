#pragma once
// Waits the image twin recognises in the instructions themselves, so that it can skip them exactly.
#include <cstdint>

namespace twin::image {

// The firmware's delay on the core's cycle counter (chip::delayCycles), four Thumb instructions:
//   1: ldr  Re, [Rb, #imm]      the counter
//      subs Re, Re, Rs          minus the start
//      cmp  Re, Rc              against the cycles to wait
//      bcc  1b                  again while lower (unsigned)
// It ends at the first read with (count - start) >= cycles; nothing else in it changes state that
// lives beyond the pass (Re and the flags are written before they are read).
struct CycleWaitLoop {
    int base = 0, elapsed = 0, start = 0, cycles = 0; // register numbers
    uint32_t offset = 0;                              // of the counter from Rb
};

// Decodes the four halfwords at the loop's first instruction (`address`); false for any other code.
bool decodeCycleWait(const uint16_t code[4], uint32_t address, CycleWaitLoop& loop);

} // namespace twin::image
