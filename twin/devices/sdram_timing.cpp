#include "sdram_timing.hpp"

#include <algorithm>

namespace twin::sdram {

Timing Timing::decode(uint32_t sdcr1, uint32_t sdcr, uint32_t sdtr1, uint32_t sdtr, uint32_t sdrtr, double kernelHz,
                      bool enabled)
{
    Timing t;
    const uint32_t sdclk = (sdcr1 >> 10) & 3; // 2 or 3 kernel clocks per SDRAM clock; 0 and 1: off
    t.clockHz = enabled && sdclk >= 2 ? kernelHz / sdclk : 0;
    t.columnBits = 8 + (sdcr & 3);
    t.rowBits = 11 + ((sdcr >> 2) & 3);
    t.busBytes = 1u << ((sdcr >> 4) & 3); // 8, 16 or 32 bits
    t.banks = (sdcr & (1u << 6)) ? 4 : 2;
    t.cas = std::max(1u, (sdcr >> 7) & 3);
    t.readPipe = (sdcr1 >> 13) & 3;
    t.trc = ((sdtr1 >> 12) & 0xF) + 1;
    t.trp = ((sdtr1 >> 20) & 0xF) + 1;
    t.tras = ((sdtr >> 8) & 0xF) + 1;
    t.twr = ((sdtr >> 16) & 0xF) + 1;
    t.trcd = ((sdtr >> 24) & 0xF) + 1;
    const uint32_t count = (sdrtr >> 1) & 0x1FFF;
    t.refreshPeriod = count != 0 ? count + 1 : 0;
    return t;
}

Time Timing::withRefresh(Time work) const
{
    if (refreshPeriod <= refreshCost()) {
        return work; // no refresh programmed (or one that leaves no time): nothing to share
    }
    // Of every refresh period, refreshCost() clocks belong to the refresh: work runs in the rest.
    const unsigned __int128 w = work;
    return Time(w * refreshPeriod / (refreshPeriod - refreshCost()));
}

uint64_t Banks::access(uint32_t offset, uint32_t bytes, bool write)
{
    if (bytes == 0) {
        return 0;
    }
    const uint32_t rowBytes = t_.rowBytes();
    const uint32_t rowsPerBank = 1u << t_.rowBits;
    uint64_t cycles = 0;
    uint64_t at = offset;
    const uint64_t end = uint64_t(offset) + bytes;
    while (at < end) {
        const uint64_t rowIndex = at / rowBytes; // banks above rows: bank | row | column
        const uint64_t rowEnd = std::min<uint64_t>(end, (rowIndex + 1) * rowBytes);
        const uint32_t bank = uint32_t((rowIndex / rowsPerBank) % t_.banks);
        const uint32_t row = uint32_t(rowIndex % rowsPerBank);
        if (open_[bank] != row) {
            // Precharge the row open there (another master's, when this sequence has not opened one),
            // after write recovery when it was last written; then activate.
            cycles += t_.trp + (written_[bank] ? t_.twr : 0) + t_.trcd;
            open_[bank] = row;
            ++activations_;
        }
        const uint64_t beats = (rowEnd - 1) / t_.busBytes - at / t_.busBytes + 1;
        cycles += beats;
        beats_ += beats;
        if (!write) {
            cycles += t_.cas + t_.readPipe; // first data after the read command; the rest pipelined
        }
        written_[bank] = write;
        at = rowEnd;
    }
    return cycles;
}

} // namespace twin::sdram
