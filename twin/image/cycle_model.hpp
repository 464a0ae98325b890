#pragma once
// The image twin's clock: core cycles per Thumb instruction class and per memory access, from the
// Cortex-M7's published timing (figures and their sources in docs/ARCHITECTURE.md, "The image twin").
//
// A translated block is decoded once (BlockCosts caches it by address and size) into its issue cycles
// with the last branch not taken, and the extra cycles when it is taken (known when the next block
// starts). What depends on data is charged where it happens: divides by their operands' size (a code
// hook on each divide), accesses to the SDRAM (Device memory, uncached) at the FMC's timing, register
// accesses through the board's access cost, exception entry and return with their stacking.
//
// Assumed where the core would be cheaper or dearer: no dual issue (every instruction issues on its own,
// at least one cycle: an upper bound on straight ALU code); every instruction fetch and every load or
// store to flash, DTCM and AXI SRAM hits (instruction cache, data cache, tightly coupled memory: no wait
// states); taken branches predicted (one refill cycle, no mispredict penalty).
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace twin::image {

namespace cycles {
inline constexpr uint32_t kAlu = 1;          // data processing, moves, compares, shifts, extends
inline constexpr uint32_t kMultiply = 1;     // MUL/MLA/MLS and the long multiplies: pipelined, one issue
inline constexpr uint32_t kDivideMin = 2;    // SDIV/UDIV: 2..12 by the quotient's size (early termination)
inline constexpr uint32_t kDivideMax = 12;
inline constexpr uint32_t kLoadStore = 1;    // single load or store, memory without wait states
inline constexpr uint32_t kBranchTaken = 1;  // on top of the issue cycle: the pipeline's refill
inline constexpr uint32_t kFpDivide = 14;    // VDIV.F32 / VSQRT.F32
inline constexpr uint32_t kExceptionEntry = 12;  // stacking eight words and fetching the vector
inline constexpr uint32_t kExceptionReturn = 12; // unstacking and the return
inline constexpr uint32_t kExtendedFrame = 9;    // 18 more words (S0-S15, FPSCR, reserved), two per cycle
inline constexpr uint32_t kSdramRead = 4;    // FMC clocks: CAS latency 2, the beat, the controller's turn
inline constexpr uint32_t kSdramWrite = 2;   // FMC clocks: the write FIFO takes the word, one beat out
} // namespace cycles

// A load/store multiple of `registers` registers: two per cycle on the 64-bit bus, after the issue.
constexpr uint32_t multipleCycles(uint32_t registers) { return 1 + (registers + 1) / 2; }

// SDIV/UDIV of `dividend` by `divisor` (magnitudes): the quotient's significant bits, three a cycle.
uint32_t divideCycles(uint32_t dividend, uint32_t divisor);

struct BlockCost {
    uint16_t instructions = 0;
    uint16_t cycles = 0;       // the last instruction's branch (if any) not taken
    uint8_t takenExtra = 0;    // more when the block leaves other than by falling through
    bool branchAlways = false; // the last instruction always branches (B, BL, BX, POP {pc}, ...)
};

// Decodes the Thumb code of one block (`size` bytes at `code`).
BlockCost decodeBlock(const uint16_t* code, uint32_t size);

// True for a 32-bit SDIV/UDIV (first halfword, second halfword); the registers through rn/rm.
bool isDivide(uint16_t h1, uint16_t h2, int& rn, int& rm, bool& isSigned);

// Block costs by start address, decoded on first use. A table over flash (where the code runs), a map
// elsewhere; an entry is kept with its block's size (the engine may cut a block short when stopped).
class BlockCosts {
public:
    explicit BlockCosts(uint32_t flashBase) : flashBase_(flashBase) {}
    // The table covers `size` bytes from the flash's base (the image's code); costs kept so far are dropped.
    void cover(uint32_t size) { flash_.assign(size / 2 + 1, Entry{}); }
    const BlockCost& at(uint32_t address, uint32_t size) {
        const uint32_t i = (address - flashBase_) / 2;
        if (i < flash_.size()) {
            Entry& e = flash_[i];
            if (e.size != size) fill(e, address, size);
            return e.cost;
        }
        Entry& e = other_[uint64_t(address) << 32 | size];
        if (e.size != size) fill(e, address, size);
        return e.cost;
    }
    uint64_t decoded() const { return decoded_; }

private:
    struct Entry {
        uint16_t size = 0;
        BlockCost cost;
    };
    void fill(Entry& e, uint32_t address, uint32_t size);
    uint32_t flashBase_;
    std::vector<Entry> flash_;
    std::unordered_map<uint64_t, Entry> other_;
    uint64_t decoded_ = 0;
};

} // namespace twin::image
