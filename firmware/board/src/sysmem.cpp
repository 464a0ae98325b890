// Heap for the C library's own buffers: from the end of static data up to the reserved stack.
#include <cerrno>

#include "board/syscalls.hpp"

#if defined(BOARD_TWIN) || !defined(__arm__)
namespace {
// On the host the heap region is a static block with the chip's heap rules.
alignas(8) unsigned char hostHeap[64 * 1024];
uintptr_t heapStart() { return reinterpret_cast<uintptr_t>(hostHeap); }
uintptr_t heapLimit() { return reinterpret_cast<uintptr_t>(hostHeap) + sizeof(hostHeap); }
} // namespace
#else
extern "C" {
extern unsigned char _end;            // end of zero-initialised data
extern unsigned char _estack;         // top of the AXI SRAM
extern unsigned char _Min_Stack_Size; // an absolute symbol: its address is the size
}
namespace {
uintptr_t heapStart() { return reinterpret_cast<uintptr_t>(&_end); }
uintptr_t heapLimit() {
    return reinterpret_cast<uintptr_t>(&_estack) - reinterpret_cast<uintptr_t>(&_Min_Stack_Size);
}
} // namespace
#endif

extern "C" {
uintptr_t __sbrk_heap_end = 0;
}

namespace board {
uintptr_t sbrkStep(uintptr_t& heapEnd, uintptr_t start, uintptr_t limit, ptrdiff_t incr) {
    if (heapEnd == 0u) {
        heapEnd = start;
    }
    const uintptr_t end = heapEnd;
    if (end < start || end > limit) {
        return 0;
    }
    if (incr >= 0) {
        if (static_cast<uintptr_t>(incr) > limit - end) {
            return 0;
        }
    } else if (uintptr_t(0) - static_cast<uintptr_t>(incr) > end - start) {
        return 0; // would give back more than was ever taken
    }
    heapEnd = end + static_cast<uintptr_t>(incr);
    return end;
}
} // namespace board

extern "C" void* BOARD_SYSCALL(_sbrk)(ptrdiff_t incr) {
    const uintptr_t old = board::sbrkStep(__sbrk_heap_end, heapStart(), heapLimit(), incr);
    if (old == 0u) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    return reinterpret_cast<void*>(old);
}
