#pragma once
// The FMC model and the SDRAM behind it: the command sequence, its timing and the refresh rate.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sdram_timing.hpp"
#include "twin/board.hpp"

namespace twin {

class FmcModel final : public Sdram, public Device {
public:
    explicit FmcModel(Board& board);
    uint32_t read(uint32_t offset) override;
    Change change(uint32_t offset) const override; // SDSR busy ends with time
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;

    const std::vector<SdramCommand>& commands() const override { return log_; }
    bool ready() const override;
    uint32_t modeRegister() const override { return mode_; }
    uint32_t refreshCount() const override { return (sdrtr_ >> 1) & 0x1FFF; }
    double sdramClockHz() const override;
    std::string sequenceProblem() const override;

    void fillPowerOnPattern(uint64_t seed);
    // The device's timing as the controller is programmed now (bank 2, the board's SDRAM).
    sdram::Timing timing() const;

private:
    void command(uint32_t value);
    void problem(std::string text);
    Board& board_;
    std::array<uint32_t, 0x100> regs_{};
    uint32_t sdrtr_ = 0;
    std::vector<SdramCommand> log_;
    std::string problem_;
    enum class Stage { PowerUp, ClockOn, Precharged, ModeLoaded } stage_ = Stage::PowerUp;
    Time clockOnAt_ = 0;
    uint32_t refreshes_ = 0;
    uint32_t mode_ = 0;
    Time busyUntil_ = 0;
};

} // namespace twin
