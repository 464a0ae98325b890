/*
 * Checks the addresses an ELF image names against the chip's memories and derives its stack and
 * heap bounds from them. The steps run in order: segments, stack, heap end variable, heap, whose
 * limit is the stack's bottom. The first failure ends the work with `out` untouched.
 */
#include "image_layout.hpp"

#include <cstdio>

namespace twin::image {

bool inMemories(const std::vector<MemoryRange>& memories, uint64_t address, uint64_t size) {
    // Subtracting only after the comparisons keeps the test from wrapping. With base 0x20000000
    // and size 0x20000, 4 bytes at 0x2001FFFC fit (0x1FFFC <= 0x1FFFC), 8 do not.
    for (const MemoryRange& m : memories)
        if (address >= m.base && size <= m.size && address - m.base <= m.size - size) return true;
    return false;
}

bool layOut(const Elf& elf, const std::vector<MemoryRange>& memories, uint32_t defaultStackTop, uint32_t ramStart,
            Layout& out, std::string& error) {
    char buf[160];
    std::vector<MemoryRange> loadable;
    for (const MemoryRange& m : memories)
        if (m.loadable) loadable.push_back(m);
    // Data longer than the segment's memory size is refused too: the loader zeroes the difference,
    // which would wrap.
    for (const Segment& s : elf.segments())
        if (s.data.size() > s.memorySize || !inMemories(loadable, s.address, s.memorySize)) {
            std::snprintf(buf, sizeof buf, "a loadable segment at 0x%08x (%u bytes) lies outside flash and RAM",
                          s.address, s.memorySize);
            error = buf;
            return false;
        }
    Layout l;
    l.stackTop = elf.symbol("_estack", defaultStackTop);
    const uint32_t stackSize = elf.symbol("_Min_Stack_Size", 0x1000);
    // The size is compared first so that the subtraction cannot wrap. The top word is tested by
    // itself because a reserve of 0 bytes would pass at a memory's very base.
    if (stackSize > l.stackTop || l.stackTop < 4 || !inMemories(memories, l.stackTop - stackSize, stackSize) ||
        !inMemories(memories, l.stackTop - 4, 4)) {
        std::snprintf(buf, sizeof buf, "the stack (_estack 0x%08x, %u bytes reserved) lies outside the chip's RAM",
                      l.stackTop, stackSize);
        error = buf;
        return false;
    }
    l.stackBottom = l.stackTop - stackSize;
    l.heapEndVariable = elf.symbol("__sbrk_heap_end", 0);
    if (l.heapEndVariable != 0 && (l.heapEndVariable < ramStart || !inMemories(memories, l.heapEndVariable, 4))) {
        std::snprintf(buf, sizeof buf, "__sbrk_heap_end at 0x%08x is not a variable in the chip's RAM",
                      l.heapEndVariable);
        error = buf;
        return false;
    }
    l.heapStart = elf.symbol("_end", elf.symbol("end", 0));
    // The heap runs from _end up to the stack's reserved bottom, in the RAM the stack is in.
    if (l.heapStart != 0 && (l.heapStart < ramStart || l.heapStart > l.stackBottom ||
                             !inMemories(memories, l.heapStart, l.stackTop - l.heapStart))) {
        std::snprintf(buf, sizeof buf,
                      "_end 0x%08x (the heap's start) lies outside the chip's RAM below the stack's reserved bottom "
                      "0x%08x",
                      l.heapStart, l.stackBottom);
        error = buf;
        return false;
    }
    l.heapLimit = l.stackBottom;
    // A heap start equal to the stack's bottom passes the checks but leaves no room, so it counts
    // as no heap.
    l.filled = l.heapStart != 0 && l.heapStart < l.stackBottom;
    if (!l.filled) l.heapStart = l.heapLimit = 0; // no heap in this image
    out = l;
    return true;
}

} // namespace twin::image
