// Fixed-address host mappings for the chip's address space.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "twin/board.hpp"
#include "twin/sdram.hpp"

namespace twin {

const std::vector<ChipWindow>& chipWindows() {
    // The peripheral windows our register map uses, the core's private peripheral space and the SDRAM.
    static const std::vector<ChipWindow> windows = {
        {0x40000000, 0x20000, "APB1/APB2 peripherals (TIM2, USART1)", false, true},
        {0x50000000, 0x10000, "APB3 peripherals (LTDC)", false, true},
        {0x51000000, 0x10000, "AXI interconnect", false, true},
        {0x52000000, 0x10000, "AHB3 peripherals (DMA2D, FLASH, FMC)", false, true},
        {0x58000000, 0x30000, "APB4/AHB4 peripherals (EXTI, SYSCFG, GPIO, RCC, PWR)", false, true},
        {0x5C001000, 0x1000, "debug unit", false, true},
        {Sdram::kBase, Sdram::kSize, "SDRAM", true, false},
        {0xE0000000, 0x100000, "core private peripherals", true, true}, // priority bytes are kept there
    };
    return windows;
}

namespace {
constexpr unsigned kJournalPageBits = 10;
struct WriteJournal {
    std::vector<uint64_t> pages = std::vector<uint64_t>(Sdram::kSize >> kJournalPageBits, 0);
    uint64_t sequence = 0;
    bool complete = false;
};
WriteJournal& journal() {
    static WriteJournal j;
    return j;
}
} // namespace

void Sdram::wrote(uintptr_t address, size_t length) {
    if (length == 0 || address + length <= kBase || address >= kBase + kSize) return;
    WriteJournal& j = journal();
    const uintptr_t from = std::max(address, kBase) - kBase, to = std::min<uintptr_t>(address + length, kBase + kSize) - kBase;
    const uint64_t stamp = ++j.sequence;
    for (uintptr_t page = from >> kJournalPageBits; page <= (to - 1) >> kJournalPageBits; ++page) j.pages[page] = stamp;
}

uint64_t Sdram::lastWrite(uintptr_t address, size_t length) {
    const WriteJournal& j = journal();
    if (!j.complete || !contains(address, length)) return UINT64_MAX;
    if (length == 0) return 0;
    const uintptr_t from = address - kBase, to = from + length;
    uint64_t last = 0;
    for (uintptr_t page = from >> kJournalPageBits; page <= (to - 1) >> kJournalPageBits; ++page)
        last = std::max(last, j.pages[page]);
    return last;
}

uint64_t Sdram::writeSequence() { return journal().sequence; }

void Sdram::setJournalComplete(bool complete) { journal().complete = complete; }

void mapChipMemory() {
    static bool mapped = false;
    if (mapped) return;
    for (const ChipWindow& w : chipWindows()) {
        void* want = reinterpret_cast<void*>(w.base);
        // The SDRAM is filled with its power-on pattern at once: populating it in one call is cheaper
        // than a fault per page.
        const int populate = w.base == Sdram::kBase ? MAP_POPULATE : 0;
        void* got = ::mmap(want, w.size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | populate, -1, 0);
        if (got != want) {
            std::fprintf(stderr, "twin: cannot map %s at 0x%08lx: %s\n", w.what, static_cast<unsigned long>(w.base),
                         got == MAP_FAILED ? std::strerror(errno) : "placed elsewhere");
            if (got != MAP_FAILED) ::munmap(got, w.size);
            // A register window can stay unmapped (valgrind keeps its own code at 0x58000000, for
            // one): register cells only pass their address to the bus.
            if (w.required) std::abort();
        }
    }
    mapped = true;
}

} // namespace twin
