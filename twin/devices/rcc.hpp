#pragma once
// The RCC model: oscillators, PLLs, bus and kernel clocks computed from its registers.
#include <array>
#include <cstdint>

#include "twin/board.hpp"

namespace twin {

class RccModel final : public Rcc, public Device {
public:
    explicit RccModel(Board& board);
    uint32_t read(uint32_t offset) override;
    Change change(uint32_t) const override { return Change::OnEvent; } // ready flags: start-up events
    void write(uint32_t offset, uint32_t value) override;
    double hz(ClockId id) const override;
    bool enabled(PeriphClock p) const override;

    // A PLL's set-up as its registers hold it (pll 0..2): reference after DIVM, VCO, the input range
    // and VCO range selected, and whether it is locked.
    struct PllState {
        double inputHz = 0, vcoHz = 0;
        uint32_t inputRange = 0, vcoRange = 0;
        bool locked = false;
    };
    PllState pll(int pll) const;

private:
    enum Osc { kHsi, kCsi, kHsi48, kHse, kPll1, kPll2, kPll3, kOscCount };
    void writeCr(uint32_t value);
    void oscReadyLater(Osc o, bool on);
    bool oscReady(Osc o) const;
    bool sourceReady(uint32_t sw) const;
    void trySwitch();
    double pllOut(int pll, int output) const; // output 0 P, 1 Q, 2 R
    double pllSource() const;
    double pllInput(int pll) const; // reference after DIVM
    double pllVco(int pll) const;
    double sysclk() const;
    double computeHz(ClockId id) const;
    void changed();
    // Every change of a register goes through here: the derived clocks are recomputed on next use.
    uint32_t& reg(uint32_t offset) {
        hzKnown_ = 0;
        return regs_[offset / 4];
    }
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

    Board& board_;
    std::array<uint32_t, 0x100> regs_{};
    std::array<EventId, kOscCount> oscEvent_{};
    EventId switchEvent_ = kNoEvent;
    // The clocks are asked for at every timed access but change only with the registers.
    static constexpr size_t kClockIds = size_t(ClockId::Usart16Kernel) + 1;
    mutable std::array<double, kClockIds> hz_{};
    mutable uint32_t hzKnown_ = 0; // bit per ClockId
    static_assert(kClockIds <= 32);
};

} // namespace twin
