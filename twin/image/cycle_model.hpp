#pragma once
// The image twin's clock: core cycles per translated block and per memory access, from the Cortex-M7's
// published timing as measured on silicon (figures and their sources in docs/ARCHITECTURE.md, "The
// image twin").
//
// A translated block is decoded once (BlockCosts caches it by address and size) and scheduled on the
// core's in-order dual-issue pipeline: which instruction classes may share a cycle, the slot some must
// take, the early ALU's forwarding into the late one, result latencies by consumer (a load into an
// address, a multiply, a shifted operand), flags not forwarded within a cycle, and the multi-cycle
// instructions that issue alone. Each block starts on a fresh cycle: pairs and latencies across a block
// boundary are not seen. What only run time knows is charged at run time: a branch's outcome against the
// predictor (BranchPredictor), divides by their operands' size (a code hook on each divide), accesses to
// the SDRAM at its controller's timing, register accesses at the board's access cost, exception entry
// and return with their stacking.
//
// Assumed where the published timing is silent: loads through different base registers go to the same
// 32-bit bank (they issue one a cycle; through one base register the offsets decide); every instruction
// fetch and every load or store to flash, DTCM and AXI SRAM hits (instruction cache, data cache,
// tightly coupled memory: no wait states).
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace twin::image {

namespace cycles {
inline constexpr uint32_t kDivideMin = 2;    // SDIV/UDIV: 2..12 by the quotient's size (early termination)
inline constexpr uint32_t kDivideMax = 12;
inline constexpr uint32_t kMispredict = 8;   // a branch predicted wrongly
inline constexpr uint32_t kMispredictEarlyFlags = 6; // ... whose flags were set three cycles or more before
inline constexpr uint32_t kExceptionEntry = 12;  // stacking eight words and fetching the vector
inline constexpr uint32_t kExceptionReturn = 12; // unstacking and the return
inline constexpr uint32_t kExtendedFrame = 9;    // 18 more words (S0-S15, FPSCR, reserved), two per cycle
inline constexpr uint32_t kSdramRead = 4;    // FMC clocks: CAS latency 2, the beat, the controller's turn
inline constexpr uint32_t kSdramWrite = 2;   // FMC clocks: the write FIFO takes the word, one beat out
} // namespace cycles

// A load/store multiple of `registers` registers: two per cycle on the 64-bit bus, issued alone.
constexpr uint32_t multipleCycles(uint32_t registers) { return registers < 2 ? 1 : (registers + 1) / 2; }

// SDIV/UDIV of `dividend` by `divisor` (magnitudes): the quotient's significant bits, three a cycle.
uint32_t divideCycles(uint32_t dividend, uint32_t divisor);

// How the block's last instruction leaves it.
enum class Exit : uint8_t {
    FallThrough, // no branch
    Direct,      // B, BL: always taken, the target in the instruction (predicted)
    Conditional, // B<cond>, CBZ/CBNZ: the predictor's counter
    Indirect,    // BX, BLX, POP/LDM/LDR to the PC, MOV/ADD to the PC, TBB/TBH: the last target seen
};

// A load or store of a block that may reach a register window or the SDRAM: where in the block's
// schedule it issues and its address from registers, so that an access can be placed at its
// instruction. Not for the PC-relative ones (the literal pool is in flash).
struct MemoryAccess {
    uint16_t cycle = 0;  // the instruction's issue cycle, counted from the block's start
    int8_t base = -1;    // the base register
    int8_t index = -1;   // the index register (register offset), -1 none
    uint8_t shift = 0;   // the index's shift
    bool down = false;   // a decrement-before multiple: the bytes end at the base
    uint16_t span = 0;   // bytes moved
    int32_t offset = 0;  // added to the base (0 for post-indexed forms: the base itself)
};

struct BlockCost {
    uint16_t instructions = 0;
    uint16_t cycles = 0;     // issue cycles, the branch (if any) predicted rightly
    uint16_t branchAt = 0;   // the last instruction's offset in the block
    Exit exit = Exit::FallThrough;
    uint8_t mispredict = 0;  // cycles when the branch is predicted wrongly
    bool backward = false;   // a conditional branch to a lower address
    bool usesFp = false;     // holds a floating-point instruction
    uint16_t accessCount = 0; // its MemoryAccess records (BlockCosts::accesses)
    uint32_t accessFirst = 0;
};

// Decodes and schedules the Thumb code of one block (`size` bytes at `code`); its data accesses, in
// order, appended to `accesses` when given (accessCount of them).
BlockCost decodeBlock(const uint16_t* code, uint32_t size, std::vector<MemoryAccess>* accesses = nullptr);

// The branch predictor, by branch address: a two-bit saturating counter per conditional branch,
// starting weakly taken for a backward branch and weakly not taken for a forward one; an indirect
// branch predicts the target it last went to (none at first). Direct branches are always predicted.
class BranchPredictor {
public:
    explicit BranchPredictor(uint32_t flashBase) : flashBase_(flashBase) {}
    // A table over `size` bytes of flash from its base (the image's code), a map elsewhere.
    void cover(uint32_t size) { flash_.assign(size / 2 + 1, State{}); }
    // The block at `address` left by its branch (`taken` or not) for `next`: the cycles a wrong
    // prediction costs (0 when right). The predictor learns the outcome.
    uint32_t resolve(const BlockCost& cost, uint32_t address, bool taken, uint32_t next);

private:
    struct State {
        uint32_t predicted = 0; // conditional: the counter, >= 2 taken; indirect: the last target
        bool trained = false;
    };
    State& at(uint32_t address) {
        const uint32_t i = (address - flashBase_) / 2;
        return i < flash_.size() ? flash_[i] : other_[address];
    }
    uint32_t flashBase_;
    std::vector<State> flash_;
    std::unordered_map<uint32_t, State> other_;
};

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
    // The data accesses of a block's cost (valid until the next decode).
    const MemoryAccess* accesses(const BlockCost& c) const { return accesses_.data() + c.accessFirst; }

private:
    struct Entry {
        uint16_t size = 0;
        BlockCost cost;
    };
    void fill(Entry& e, uint32_t address, uint32_t size);
    uint32_t flashBase_;
    std::vector<Entry> flash_;
    std::unordered_map<uint64_t, Entry> other_;
    std::vector<MemoryAccess> accesses_;
    uint64_t decoded_ = 0;
};

} // namespace twin::image
