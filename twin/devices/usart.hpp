#pragma once
// The USART1 model: baud rate, frames on the line and the transmit FIFO.
#include <cstdint>
#include <deque>

#include "twin/board.hpp"

namespace twin {

class UsartModel final : public Usart, public Device {
public:
    explicit UsartModel(Board& board);
    uint32_t read(uint32_t offset) override;
    Change change(uint32_t) const override { return Change::OnEvent; } // status: frame events
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;

    double baud() const override;
    double frameBits() const override;
    bool transmitterEnabled() const override { return (cr1_ & 1) && (cr1_ & 8); }
    uint64_t bytesSent() const override { return sent_; }

private:
    bool fifo() const { return cr1_ & (1u << 29); }
    size_t depth() const { return fifo() ? 16 : 1; }
    void startNext();
    void frameDone();
    uint32_t isr() const;
    Board& board_;
    uint32_t cr1_ = 0, cr2_ = 0, cr3_ = 0, brr_ = 0, gtpr_ = 0, rtor_ = 0, presc_ = 0;
    bool tc_ = true, teack_ = false, reack_ = false;
    std::deque<uint8_t> queue_;  // TDR or the transmit FIFO
    bool shifting_ = false;
    uint8_t shifter_ = 0;
    EventId frameEvent_ = kNoEvent, ackEvent_ = kNoEvent;
    uint64_t sent_ = 0;
};

} // namespace twin
