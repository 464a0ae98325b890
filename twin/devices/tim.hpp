#pragma once
// The TIM2 model: the counter, PWM outputs and the backlight level.
#include <array>
#include <cstdint>

#include "twin/board.hpp"

namespace twin {

class TimModel final : public Pwm, public Device {
public:
    explicit TimModel(Board& board);
    uint32_t read(uint32_t offset) override;
    Change change(uint32_t offset) const override; // CNT counts with time
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;

    double frequencyHz() const override;
    double duty(int channel) const override;
    bool outputEnabled(int channel) const override;
    double backlight() const override;

private:
    double tickHz() const; // counter clock (timer clock / (PSC+1)) with the active prescaler
    uint32_t counter() const;
    void update(); // update event: preloaded values become active, counter restarts
    void schedule();
    bool running() const { return regs_[0] & 1; }
    uint32_t& reg(uint32_t offset) { return regs_[offset / 4]; }
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }
    Board& board_;
    std::array<uint32_t, 0x100> regs_{};
    uint32_t psc_ = 0, arr_ = 0xFFFFFFFF;
    std::array<uint32_t, 4> ccr_{};
    Time anchor_ = 0;     // time at which the counter was `anchorCount_`
    uint32_t anchorCount_ = 0;
    EventId updateEvent_ = kNoEvent;
};

} // namespace twin
