// The image twin's ELF reader and image layout on arbitrary bytes (seeded with the real firmware.elf).
// Besides the sanitizers' checks: a read either fails with one line naming the file, or gives segments
// whose bytes lie inside the file and inside their memory size, at most the reader's caps; a layout
// either fails, or keeps every segment, the stack, the heap and the heap's end variable inside the
// memories the twin holds (no value in an image may reach host memory outside them); names described
// are printable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "chip/regs.hpp"
#include "elf.hpp"
#include "image_layout.hpp"

using namespace twin::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    Elf elf;
    std::string error;
    if (!elf.parse(bytes, "f.elf", error)) {
        FUZZ_CHECK(error.rfind("f.elf: ", 0) == 0 && error.find('\n') == std::string::npos, "%s", error.c_str());
        return 0;
    }
    FUZZ_CHECK(!elf.segments().empty() && elf.segments().size() <= Elf::kMaxSegments, "%zu segments",
               elf.segments().size());
    for (const Segment& s : elf.segments()) {
        FUZZ_CHECK(s.data.size() <= s.memorySize && s.data.size() <= size, "segment of %zu file bytes", s.data.size());
        const std::string d = elf.describe(s.address) + elf.describe(s.address + s.memorySize / 2);
        for (const char c : d) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "name shown as '%s'", d.c_str());
    }

    // The memories as the image twin holds them: flash, DTCM, AXI SRAM (loadable) and the SDRAM.
    const std::vector<MemoryRange> memories = {{uint32_t(chip::addr::kFlash), 0x200000, true},
                                               {0x20000000, 0x20000, true},
                                               {uint32_t(chip::addr::kAxiSram), uint32_t(chip::addr::kAxiSramSize), true},
                                               {0xD0000000, 8u << 20, false}};
    Layout l;
    if (!layOut(elf, memories, uint32_t(chip::addr::kInitialStack), uint32_t(chip::addr::kAxiSram), l, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos, "%s", error.c_str());
        return 0;
    }
    for (const Segment& s : elf.segments())
        FUZZ_CHECK(inMemories(memories, s.address, s.memorySize), "segment at 0x%08x", s.address);
    FUZZ_CHECK(l.stackBottom <= l.stackTop && inMemories(memories, l.stackBottom, l.stackTop - l.stackBottom) &&
                   inMemories(memories, l.stackTop - 4, 4),
               "stack 0x%08x..0x%08x", l.stackBottom, l.stackTop);
    FUZZ_CHECK(l.heapEndVariable == 0 || inMemories(memories, l.heapEndVariable, 4), "heap end variable 0x%08x",
               l.heapEndVariable);
    FUZZ_CHECK(!l.filled || (l.heapStart < l.stackTop && inMemories(memories, l.heapStart, l.stackTop - l.heapStart)),
               "fill 0x%08x..0x%08x", l.heapStart, l.stackTop);
    return 0;
}
