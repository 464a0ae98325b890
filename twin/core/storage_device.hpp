#pragma once
// A device whose registers are plain storage (reads return what was written).
#include <cstdint>
#include <string>
#include <vector>

#include "twin/board.hpp"

namespace twin {

class StorageDevice : public Device {
public:
    StorageDevice(std::string name, uintptr_t base, uint32_t size, Board* board = nullptr, int gate = -1)
        : Device(std::move(name), base, size), regs_(size / 4, 0), board_(board), gate_(gate) {}
    uint32_t read(uint32_t offset) override { return regs_[offset / 4]; }
    void write(uint32_t offset, uint32_t value) override { regs_[offset / 4] = value; }
    Change change(uint32_t) const override { return Change::Fixed; }
    bool clocked() const override;

protected:
    std::vector<uint32_t> regs_;
    Board* board_;
    int gate_; // PeriphClock, or -1 when always clocked
};

} // namespace twin
