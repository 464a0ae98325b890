#pragma once
// Memory for the DMA2D engine in host tests: a few buffers placed at chosen 32-bit bus addresses.
#include <cstdint>
#include <map>
#include <vector>

#include "dma2d_engine.hpp"

namespace display_test {

class FakeBusMemory : public twin::dma2d::Memory {
public:
    // A zeroed region of `bytes` bytes at bus address `base`.
    std::vector<uint8_t>& region(uint32_t base, uint32_t bytes)
    {
        auto& r = regions_[base];
        r.assign(bytes, 0);
        return r;
    }
    std::vector<uint8_t>& at(uint32_t base) { return regions_.at(base); }

    const uint8_t* readable(uint32_t address, uint32_t bytes) override { return find(address, bytes); }
    uint8_t* writable(uint32_t address, uint32_t bytes) override { return find(address, bytes); }

private:
    uint8_t* find(uint32_t address, uint32_t bytes)
    {
        for (auto& [base, mem] : regions_) {
            if (address >= base && uint64_t(address) + bytes <= uint64_t(base) + mem.size()) {
                return mem.data() + (address - base);
            }
        }
        return nullptr;
    }
    std::map<uint32_t, std::vector<uint8_t>> regions_;
};

} // namespace display_test
