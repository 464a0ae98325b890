// The C++ runtime's deleting operators on the board. Nothing is ever allocated with new (the GUI has no
// heap), but every class with a virtual destructor has a deleting destructor in its table, and the
// library's operator delete would link free() and the allocator's entry points for them. A delete here
// is a fault: it stops the core on an undefined instruction (HardFault) where it happens.
#if !defined(BOARD_TWIN) && defined(__arm__)
#include <cstddef>
#include <new>

void operator delete(void*) noexcept { __builtin_trap(); }
void operator delete(void*, std::size_t) noexcept { __builtin_trap(); }
#endif
