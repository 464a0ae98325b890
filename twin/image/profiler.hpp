#pragma once
// Where the image's processor time goes: cycles per function, exclusive and inclusive, with call
// counts and call edges, written in callgrind's file format (callgrind_annotate, kcachegrind).
//
// Fed at the single point where the image twin charges cycles (one call per translated block), so
// the program total is the run's cycle count whatever the cycle model. Calls are inferred from the
// blocks: a block at a function's first address enters it (a call from the function below), a block
// in a function further down the shadow stack returns to it, any other change of function replaces the
// top. Each exception entry opens a stack of its own: interrupt handlers are roots, and the cycles of
// a handler never count towards the code it interrupted.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace twin::image {

class Elf;
class DebugInfo;

// Function symbols of the image by address, with a direct table over flash for the hot path.
class FunctionMap {
public:
    explicit FunctionMap(const Elf& elf);
    // The function containing `address` (index into names()); 0 when none does.
    uint32_t at(uint32_t address) const {
        const uint32_t i = (address - kFlashBase) / 2;
        return i < flash_.size() ? flash_[i] : search(address);
    }
    uint32_t entry(uint32_t f) const { return starts_[f]; }
    const std::string& name(uint32_t f) const { return names_[f]; }   // as in the symbol table
    size_t size() const { return names_.size(); }

    static constexpr uint32_t kFlashBase = 0x08000000, kFlashSize = 0x200000;

private:
    uint32_t search(uint32_t address) const;
    std::vector<std::string> names_;
    std::vector<uint32_t> starts_, sizes_;
    std::vector<uint32_t> flash_; // per halfword of flash
};

class Profiler {
public:
    Profiler(const Elf& elf, const DebugInfo& lines);

    // A block at `address` ran and was charged `cycles`.
    void block(uint32_t address, uint64_t cycles) {
        const uint32_t f = functions_.at(address);
        Context& c = contexts_.back();
        if (c.stack.empty() || c.stack.back().function != f) transfer(c, f, address);
        c.cycles += cycles;
        self_[f] += cycles;
        total_ += cycles;
        last_ = f;
    }
    // The last block was stopped before it ran: its charge is taken back.
    void unblock(uint64_t cycles) {
        contexts_.back().cycles -= cycles;
        self_[last_] -= cycles;
        total_ -= cycles;
    }
    // Passes of a wait that the twin skipped instead of running them: they are the waiting function's,
    // the one of the last block, so the total stays the run's cycle count.
    void waited(uint64_t cycles) {
        contexts_.back().cycles += cycles;
        self_[last_] += cycles;
        total_ += cycles;
    }
    void exceptionEntered() { contexts_.emplace_back(); }
    void exceptionReturned();

    uint64_t total() const { return total_; }

    // Per display frame: the cycles since the last cut belong to the frame opened then.
    struct FrameShare {
        uint64_t frame = 0;
        uint64_t cycles = 0;
        std::vector<std::pair<std::string, uint64_t>> top; // demangled name, exclusive cycles; most first
    };
    static constexpr size_t kTopPerFrame = 5;
    void cut(uint64_t nextFrame);
    // The frames closed so far and the one still open (up to now).
    std::vector<FrameShare> frames() const;

    // The profile in callgrind's format; `command` names the program profiled.
    std::string callgrind(const std::string& command) const;

private:
    struct Frame {
        uint32_t function;
        uint64_t entry; // the context's cycles when it was entered
    };
    struct Context {
        std::vector<Frame> stack;
        uint64_t cycles = 0;
    };
    struct Edge {
        uint64_t calls = 0, inclusive = 0;
    };
    static uint64_t key(uint32_t caller, uint32_t callee) { return uint64_t(caller) << 32 | callee; }
    void transfer(Context& c, uint32_t f, uint32_t address);
    void leave(Context& c); // pops the top frame, charging its edge
    FrameShare share(uint64_t frame) const;

    FunctionMap functions_;
    const DebugInfo& lines_;
    std::vector<uint64_t> self_;
    std::unordered_map<uint64_t, Edge> edges_;
    std::vector<Context> contexts_{1};
    uint64_t total_ = 0;
    uint32_t last_ = 0;
    // Frames
    bool frameOpen_ = false;
    uint64_t frame_ = 0, frameTotal_ = 0;
    std::vector<uint64_t> frameSelf_;
    std::vector<FrameShare> frames_;
};

} // namespace twin::image
