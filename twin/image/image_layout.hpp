#pragma once
// Where an image's contents and its stack and heap lie, checked against the memories the image twin holds
// at the chip's addresses before the host reads or writes any of them: no value in an image may make the
// host touch memory outside those memories.
#include <cstdint>
#include <string>
#include <vector>

#include "elf.hpp"

namespace twin::image {

struct MemoryRange {
    uint32_t base = 0, size = 0;
    bool loadable = false; // segments may be placed here (not the SDRAM: the board fills it at power-on)
};

// True when [address, address + size) lies inside one of `memories`.
bool inMemories(const std::vector<MemoryRange>& memories, uint64_t address, uint64_t size);

struct Layout {
    uint32_t stackTop = 0, stackBottom = 0;  // the stack's reserved range
    uint32_t heapStart = 0, heapLimit = 0;   // 0, 0: no heap
    uint32_t heapEndVariable = 0;            // the address of __sbrk_heap_end (0: none)
    bool filled = false;                     // heapStart .. stackTop is one memory: the fill pattern goes there
};

// Checks every loadable segment (each inside one loadable memory) and lays out the stack and the heap from
// the linker script's symbols (`defaultStackTop` without _estack): the stack in one memory, the heap's
// start (_end, when the image has one) in RAM from `ramStart` up to the stack's reserved bottom. False
// with `error` (one line).
bool layOut(const Elf& elf, const std::vector<MemoryRange>& memories, uint32_t defaultStackTop, uint32_t ramStart,
            Layout& out, std::string& error);

} // namespace twin::image
