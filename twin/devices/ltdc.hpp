#pragma once
// The LTDC device model: the register block at 0x50001000 with its two layers, the beam running on the
// RCC model's pixel clock once the controller is enabled, the position register, the line interrupt
// (IRQ 88), shadow registers reloaded at once (IMR) or in vertical blanking (VBR), and the panel image
// built line by line as the beam passes each visible line: what the panel shows is what memory held when
// that line was scanned.
//
// For tearing checks each refresh keeps the time at which each visible line was scanned, and the model
// keeps the times at which bus masters (the DMA2D) wrote each line of the first layer's frame buffer.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "dma2d_memory.hpp"
#include "ltdc_scan.hpp"
#include "twin/clock.hpp"
#include "twin/device.hpp"

namespace twin {

class Board;
class FmcModel;

class Ltdc : public Device {
public:
    static constexpr uintptr_t kBase = 0x50001000;
    static constexpr uint32_t kSize = 0x1000;
    static constexpr uint32_t kRegsSize = 0x200; // registers past the second layer are not modelled

    static constexpr uint32_t kNoRow = UINT32_MAX;
    struct Refresh {
        uint64_t index = 0;
        Time start = 0;                // beam at line 0
        std::vector<Time> lineScanned; // per visible line (display row), 0 if not scanned
        // Panel rows whose pixels this refresh changed (kNoRow: none).
        uint32_t firstChanged = kNoRow, lastChanged = kNoRow;
    };

    explicit Ltdc(Board& board);

    uint32_t read(uint32_t offset) override;
    Change change(uint32_t offset) const override; // CPSR, CDSR follow the beam
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;
    void connect(Board& board) override;

    // A bus master wrote `bytes` bytes at `address` at time `t`.
    void noteWrite(uint32_t address, uint32_t bytes, Time t);
    // When another master's `work` of SDRAM time, begun at `start`, is done: during each visible line
    // the scan-out's FIFO reads take their share of the SDRAM first.
    Time sdramFinish(Time start, Time work) const;
    // SDRAM time the scan-out takes per visible line: its enabled layers' line reads, and the other
    // master's row opened again after each row the scan-out visits.
    Time sdramPerLine() const;

    // Observation.
    bool running() const { return running_; }
    ltdc::Timing timing() const { return timing_; }
    double pixelClockHz() const { return pixelHz_; }
    double refreshHz() const { return running_ ? timing_.refreshHz(pixelHz_) : 0.0; }
    ltdc::Beam beam() const;
    uint64_t refreshes() const { return refreshCount_; }
    uint64_t lineInterrupts() const { return lineIrqs_; }
    // Line interrupts raised (flag set while enabled), and the lines of the last 1024, oldest first.
    const std::deque<uint32_t>& lineInterruptLines() const { return lineIrqLines_; }
    ltdc::Layer layer(int index) const; // active (shadow) state
    uint32_t width() const { return timing_.activeWidth(); }
    uint32_t height() const { return timing_.activeHeight(); }
    // Panel pixels 0x00RRGGBB, row-major, width() x height().
    const std::vector<uint32_t>& panel() const { return panel_; }
    // The last few refreshes, oldest first; the last one may still be in progress.
    const std::deque<Refresh>& recentRefreshes() const { return refreshLog_; }
    // True when, in `r`, rows first..last show a mix of content written during their scan: some row was
    // written shortly before the beam reached it and another one shortly after (a torn picture).
    bool torn(const Refresh& r, uint32_t firstRow, uint32_t lastRow) const;
    uint64_t readErrors() const { return readErrors_; }
    // Refreshes whose whole visible area was torn (checked as each visible area ends).
    uint64_t tornRefreshes() const { return tornRefreshes_; }
    // Runs `fn(refresh, now)` as each refresh starts (beam at line 0), after the previous one was logged.
    void onRefreshStart(std::function<void(uint64_t, Time)> fn) { refreshListeners_.push_back(std::move(fn)); }
    // Rows composed (their source bytes or the layer set-up changed since the row was last built) and
    // rows whose pixels changed by it; a row whose source is unchanged is not composed again.
    uint64_t rowsComposed() const { return rowsComposed_; }
    uint64_t rowsChanged() const { return rowsChanged_; }
    // Writes the panel image as an 8-bit RGB PNG; false if it cannot (no PNG support, file error).
    bool writePng(const std::string& path) const;

private:
    void reanchor();
    void scheduleLine();
    void onLine();
    void reloadShadow();
    void updateIrq();
    // Whether visible row `row` (beam line `line`) must be composed: true unless its source bytes and
    // the set-up are those it was last composed from; remembers the new source when true.
    bool sourceChanged(uint32_t row, uint32_t line, const ltdc::Layer* layers);

    struct RowSource {
        uint64_t setup = 0;         // set-up generation it was composed with (0: never, or unreadable)
        uint64_t seen = 0;          // the SDRAM's write sequence when its source was last looked at
        std::vector<uint8_t> bytes; // the layers' source bytes of the row, back to back
    };

    Board& board_;
    FmcModel* fmc_ = nullptr;
    uint32_t regs_[kRegsSize / 4] = {};
    uint32_t active_[2][ltdc::kLayerSize / 4] = {};
    uint32_t activeBackground_ = 0;
    ltdc::Timing timing_;
    dma2d::HostMemory memory_;
    double pixelHz_ = 0.0;
    bool running_ = false;
    bool reloadAtBlanking_ = false;
    Time anchor_ = 0;        // time of line 0 of the first refresh since (re)start
    uint64_t lineCount_ = 0; // lines started since anchor
    EventId lineEvent_ = kNoEvent;
    uint64_t refreshCount_ = 0;
    uint64_t lineIrqs_ = 0;
    std::deque<uint32_t> lineIrqLines_;
    std::vector<uint32_t> panel_;
    std::deque<Refresh> refreshLog_;
    std::vector<std::vector<Time>> writes_; // per frame-buffer row of layer 1, recent write times
    uint64_t readErrors_ = 0;
    uint64_t tornRefreshes_ = 0;
    uint64_t setup_ = 1; // generation of timing, layer and background set-up
    std::vector<RowSource> rows_;
    std::vector<uint32_t> scratch_; // a row before it is composed again
    uint64_t rowsComposed_ = 0, rowsChanged_ = 0;
    std::vector<std::function<void(uint64_t, Time)>> refreshListeners_;
};

} // namespace twin
