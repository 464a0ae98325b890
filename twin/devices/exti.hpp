#pragma once
// The EXTI model: edge detection on the GPIO lines and their interrupt lines.
#include <array>
#include <cstdint>

#include "twin/board.hpp"
#include "devices/syscfg.hpp"

namespace twin {

class ExtiModel final : public Device {
public:
    explicit ExtiModel(Board& board) : Device("exti", 0x58000000, 0x400), board_(board) {}
    uint32_t read(uint32_t offset) override;
    Change change(uint32_t) const override { return Change::OnEvent; } // pending bits: pin edges
    void write(uint32_t offset, uint32_t value) override;
    void pinEdge(int port, int index, bool rising);
    uint32_t pending1() const { return pr1_; }
    SyscfgModel* syscfg = nullptr;

private:
    void updateLines();
    Board& board_;
    uint32_t rtsr1_ = 0, ftsr1_ = 0, imr1_ = 0, emr1_ = 0, pr1_ = 0;
    std::array<uint32_t, 0x100> other_{};
};

} // namespace twin
