#pragma once
// What the image executed, as an lcov tracefile of source lines (genhtml renders it, `lcov -a`
// merges runs). Fed per translated block at the point where the image twin charges it; the blocks'
// execution counts become per-instruction counts, which the image's line table maps to lines.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace twin::image {

class Elf;
class DebugInfo;

class Coverage {
public:
    Coverage(const Elf& elf, const DebugInfo& lines) : elf_(elf), lines_(lines) {}

    // A block of `size` bytes at `address` ran (code outside flash is not counted: the image has none).
    void block(uint32_t address, uint32_t size) {
        const uint32_t i = (address - kFlashBase) / 2;
        if (i >= runs_.size()) return;
        ++runs_[i];
        sizes_[i] = uint16_t(std::max<uint32_t>(sizes_[i], std::min<uint32_t>(size, 0xFFFF)));
        last_ = i;
    }
    // The last block was stopped before it ran.
    void unblock() {
        if (last_ < runs_.size() && runs_[last_] != 0) --runs_[last_];
    }

    // The tracefile ("TN:" `test`, one "SF:" record per source file found on this machine), or ""
    // with `error` when the image has no line table. Source files not found are left out; those of the
    // image's own sources (recorded relative to the repository) are listed in `missing`.
    std::string tracefile(const std::string& test, std::string& error, std::vector<std::string>* missing = nullptr) const;

    static constexpr uint32_t kFlashBase = 0x08000000, kFlashSize = 0x200000;

private:
    const Elf& elf_;
    const DebugInfo& lines_;
    std::vector<uint32_t> runs_ = std::vector<uint32_t>(kFlashSize / 2, 0);  // block starts, per halfword
    std::vector<uint16_t> sizes_ = std::vector<uint16_t>(kFlashSize / 2, 0); // their longest size in bytes
    uint32_t last_ = ~0u;
};

} // namespace twin::image
