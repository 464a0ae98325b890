#pragma once
// What the twin's bus masters (DMA2D, LTDC) may read and write. Firmware addresses are host addresses
// (SDRAM mapped at its chip address, constant data below 4 GiB in the non-PIE build), so an access is
// a plain pointer once the range is known to be mapped: SDRAM always; elsewhere below the peripheral
// space, a host mapping with the right permission. Anything else is a bus error, not a host crash.
#include <cstdint>
#include <vector>

#include "dma2d_engine.hpp"

namespace twin::dma2d {

class HostMemory : public Memory {
public:
    const uint8_t* readable(uint32_t address, uint32_t bytes) override;
    uint8_t* writable(uint32_t address, uint32_t bytes) override;

private:
    struct Range {
        uint64_t begin, end;
        bool read, write;
    };
    bool allowed(uint32_t address, uint32_t bytes, bool write);
    const Range* lookup(uint64_t begin, uint64_t end) const;
    void reloadMaps();
    std::vector<Range> ranges_;
};

} // namespace twin::dma2d
