#pragma once
// A GPIO port's register window, forwarded to the board's pins.
#include <cstdint>

#include "twin/board.hpp"

namespace twin {

class GpioPortDevice final : public Device {
public:
    GpioPortDevice(Board& board, int port);
    uint32_t read(uint32_t offset) override;
    // Input levels change when a pin's driver changes: an event of an agent or a write.
    Change change(uint32_t) const override { return Change::OnEvent; }
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;

private:
    Board& board_;
    int port_;
};

} // namespace twin
