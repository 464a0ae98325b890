/*
 * Matches four Thumb halfwords against one fixed loop shape and extracts its register numbers and
 * counter offset.
 */
#include "wait_recognition.hpp"

namespace twin::image {

// `loop` is filled along the way, so it is meaningful only when true is returned.
bool decodeCycleWait(const uint16_t code[4], uint32_t address, CycleWaitLoop& loop) {
    const uint16_t ldr = code[0], subs = code[1], cmp = code[2], bcc = code[3];
    if ((ldr >> 11) != 0b01101) return false; // LDR (immediate), T1
    const int e = ldr & 7;
    loop.base = (ldr >> 3) & 7;
    loop.offset = ((ldr >> 6) & 0x1Fu) * 4;
    if ((subs >> 9) != 0b0001101) return false; // SUBS (register), T1: Rd = Rn - Rm
    if ((subs & 7) != e || ((subs >> 3) & 7) != e) return false;
    loop.start = (subs >> 6) & 7;
    if ((cmp >> 6) != 0b0100001010) return false; // CMP (register), T1: Rn - Rm
    if ((cmp & 7) != e) return false;
    loop.cycles = (cmp >> 3) & 7;
    if ((bcc >> 8) != 0xD3) return false; // B<CC>, T1
    const int32_t offset = int32_t(int8_t(bcc & 0xFF)) * 2;
    // The branch sits at address + 6 and PC reads 4 further, so only an offset of -10 (0xD3FB)
    // matches.
    const uint32_t target = address + 6 + 4 + uint32_t(offset);
    if (target != address) return false;
    loop.elapsed = e;
    // A shared register would be overwritten during the pass, changing the next one's inputs.
    return e != loop.base && e != loop.start && e != loop.cycles;
}

} // namespace twin::image
