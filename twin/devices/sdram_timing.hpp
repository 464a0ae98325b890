#pragma once
// The SDRAM's time, shared by every bus master the twin models (DMA2D, LTDC; the image twin's processor
// through the same calls): beats at the SDRAM clock, one per clock on the device's data bus, a row
// activation (precharge of the bank's open row, activate) whenever an access leaves the bank's open row,
// the CAS latency of each read burst, write recovery before a written row is precharged, auto-refresh at
// the rate the controller is programmed with. All figures come from the FMC's registers as the firmware
// programs them; nothing here knows the board's values.
#include <array>
#include <cstdint>

#include "twin/time.hpp"

namespace twin::sdram {

struct Timing {
    double clockHz = 0;     // SDCLK: FMC kernel clock / SDCLK divider; 0 while the controller is off
    uint32_t columnBits = 8, rowBits = 12, banks = 4, busBytes = 2;
    // In SDRAM clock cycles, as the registers hold them plus one.
    uint32_t cas = 3, readPipe = 0, trp = 2, trcd = 2, tras = 4, trc = 6, twr = 2;
    uint32_t refreshPeriod = 0; // SDRAM clocks from one auto-refresh to the next (COUNT + 1), 0: none

    // From the controller's registers: SDCR1 (clock, read pipe), the bank's SDCR (geometry, CAS),
    // SDTR1 (TRC, TRP), the bank's SDTR (the rest), SDRTR (refresh count) and the FMC kernel clock.
    static Timing decode(uint32_t sdcr1, uint32_t sdcr, uint32_t sdtr1, uint32_t sdtr, uint32_t sdrtr, double kernelHz,
                         bool enabled);

    uint32_t rowBytes() const { return (1u << columnBits) * busBytes; }
    // Clocks an auto-refresh takes the device away: precharge all, the refresh itself (TRC), and the
    // activation of the row that was open.
    uint32_t refreshCost() const { return trp + trc + trcd; }
    Time cycles(uint64_t n) const { return clockHz > 0 ? cyclesToTime(n, clockHz) : 0; }
    // `work` of SDRAM time stretched by the share auto-refresh takes.
    Time withRefresh(Time work) const;
};

// Which row each bank holds open, and what it last did: the state an access sequence runs through.
class Banks {
public:
    // Every bank starts with some other row open (another master's, or the refresh's precharge).
    explicit Banks(const Timing& t) : t_(t) { open_.fill(kOther); }
    // Clocks to carry `bytes` bytes at SDRAM offset `offset` (from the memory's start), reading or
    // writing, given the rows open now; leaves the rows this access opened open.
    uint64_t access(uint32_t offset, uint32_t bytes, bool write);
    uint64_t activations() const { return activations_; }
    uint64_t beats() const { return beats_; }

private:
    static constexpr uint32_t kOther = UINT32_MAX;
    const Timing& t_;
    std::array<uint32_t, 4> open_{};
    std::array<bool, 4> written_{};
    uint64_t activations_ = 0, beats_ = 0;
};

} // namespace twin::sdram
