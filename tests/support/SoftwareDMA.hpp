#pragma once
// A DMA engine double. Records started by the generic queue logic stay "in flight" until the engine is
// allowed to run (step() from the test, or a wait hint with autoRun on); running one executes its pixels
// in software and raises the completion interrupt, which chains the next record. Nothing completes while
// the HAL has interrupts masked.
#include <cstdint>
#include <vector>

#include "WaitHint.hpp"
#include "gui/core/DMA.hpp"

namespace gui::testing {

class SoftwareDMA : public DMA_Interface, public WaitAgent {
public:
    static constexpr uint16_t MAX_SLOTS = 256;
    static constexpr uint32_t ALL_CAPS = BLIT_OP_COPY | BLIT_OP_FILL | BLIT_OP_COPY_WITH_ALPHA | BLIT_OP_FILL_WITH_ALPHA |
                                         BLIT_OP_COPY_ARGB8888 | BLIT_OP_COPY_ARGB8888_WITH_ALPHA | BLIT_OP_COPY_A4 |
                                         BLIT_OP_COPY_A8;

    explicit SoftwareDMA(uint16_t slots = 96);
    ~SoftwareDMA() override;

    BlitOperations getBlitCaps() override { return static_cast<BlitOperations>(caps); }
    void signalDMAInterrupt() override { executeCompleted(); }
    void initialize() override { ++initializeCount; }
    void flush() override
    {
        ++flushCount;
        DMA_Interface::flush();
    }

    void setBlitCaps(uint32_t mask) { caps = mask; }
    // Let every wait hint complete one record (as if the engine ran while the processor waits).
    void setAutoRun(bool on) { autoRun = on; }
    // Execute pixels through the reference executor (off: only the bookkeeping runs).
    void setExecutePixels(bool on) { executePixels = on; }

    bool engineBusy() const { return inFlight; }
    // Completes the record in flight, if any and if interrupts are not masked. True when one completed.
    bool step();
    // Completes records until the engine is idle; returns how many.
    int runUntilIdle();

    LockFreeDMA_Queue& getQueue() { return queueStorage; }
    const std::vector<BlitOp>& started() const { return startedOps; }
    const std::vector<BlitOp>& completed() const { return completedOps; }
    // Global alpha as last programmed: -1 after disableAlpha.
    int programmedAlpha() const { return alphaMode; }

    int initializeCount = 0;
    int flushCount = 0;
    int overlappingStarts = 0; // a record started while another was in flight: a real engine would break
    int rejectedByExecutor = 0;
    int startsWhileMasked = 0; // starts from the main loop run with the interrupts masked
    int copySetups = 0;
    int fillSetups = 0;

    void onWaitHint() override;

protected:
    void setupDataCopy(const BlitOp& op) override
    {
        ++copySetups;
        begin(op);
    }
    void setupDataFill(const BlitOp& op) override
    {
        ++fillSetups;
        begin(op);
    }
    void enableAlpha(uint8_t a) override { alphaMode = a; }
    void disableAlpha() override { alphaMode = -1; }

private:
    void begin(const BlitOp& op);

    BlitOp storage[MAX_SLOTS];
    LockFreeDMA_Queue queueStorage;
    uint32_t caps = ALL_CAPS;
    bool autoRun = false;
    bool executePixels = true;
    bool inFlight = false;
    BlitOp current;
    int alphaMode = -1;
    std::vector<BlitOp> startedOps;
    std::vector<BlitOp> completedOps;
};

} // namespace gui::testing
