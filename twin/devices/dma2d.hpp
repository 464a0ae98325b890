#pragma once
// The DMA2D device model: the register block at 0x52001000, transfers that start on CR.START, move
// their lines one by one as virtual time passes (so the display can catch a transfer half done), and
// end with the transfer-complete flag; configuration and bus errors as flags; the interrupt line 90
// while an enabled flag is set.
#include <cstdint>
#include <functional>
#include <vector>

#include "dma2d_engine.hpp"
#include "dma2d_memory.hpp"
#include "twin/clock.hpp"
#include "twin/device.hpp"

namespace twin {

class Board;
class FmcModel;
class FlashModel;
class Ltdc;

class Dma2d : public Device {
public:
    static constexpr uintptr_t kBase = 0x52001000;
    static constexpr uint32_t kSize = 0x1000;

    explicit Dma2d(Board& board);

    uint32_t read(uint32_t offset) override;
    // Flags and the start bit change at a transfer's end, an event; the rest only by writes.
    Change change(uint32_t) const override { return Change::OnEvent; }
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;
    void connect(Board& board) override;

    // Observation for tests and reports.
    uint32_t reg(dma2d::RegOffset off) const { return regs_[off]; }
    bool busy() const { return busy_; }
    uint64_t transfersStarted() const { return started_; }
    uint64_t transfersCompleted() const { return completed_; }
    uint64_t pixelsWritten() const { return pixels_; }
    uint64_t configErrors() const { return configErrors_; }
    uint64_t busErrors() const { return busErrors_; }
    Time busyTime() const { return busyTime_; }
    // Runs `fn(now)` whenever the engine stops: a transfer completed, failed or was aborted.
    void onIdle(std::function<void(Time)> fn) { idleListeners_.push_back(std::move(fn)); }

private:
    void start();
    void runLine(uint32_t line);
    // When line `line`, begun at `start`, has moved: its SDRAM traffic (shared with the display's
    // scan-out) and its reads elsewhere on the AXI bus (flash with its wait states, or SRAM).
    Time lineEnd(uint32_t line, Time start) const;
    void finish(uint32_t flag);
    void updateIrq();

    Board& board_;
    Ltdc* ltdc_ = nullptr;
    FmcModel* fmc_ = nullptr;
    FlashModel* flash_ = nullptr;
    dma2d::Registers regs_;
    dma2d::Transfer transfer_;
    dma2d::HostMemory memory_;
    bool busy_ = false;
    Time startedAt_ = 0;
    EventId next_ = kNoEvent;
    uint64_t started_ = 0, completed_ = 0, pixels_ = 0, configErrors_ = 0, busErrors_ = 0;
    Time busyTime_ = 0;
    std::vector<std::function<void(Time)>> idleListeners_;
};

} // namespace twin
