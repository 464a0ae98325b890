#pragma once
// A HAL for unit tests: a memory frame buffer (1024 x 600 RGB565 unless told otherwise), a display whose
// refresh signal, front porch and scan line the test drives, and read access to the frame-loop state.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "WaitHint.hpp"
#include "gui/core/HAL.hpp"
#include "gui/core/OSWrappers.hpp"

namespace gui::testing {

class TestHAL : public HAL, public WaitAgent {
public:
    TestHAL(DMA_Interface& dma, LCD& lcd, TouchController& tc, uint16_t width = 1024, uint16_t height = 600);
    ~TestHAL() override;

    // The display controller side.
    uint16_t* getTFTFrameBuffer() const override { return tftFrameBuffer; }
    void setTFTFrameBuffer(uint16_t* adr) override
    {
        tftFrameBuffer = adr;
        ++tftFrameBufferWrites;
    }
    void configureInterrupts() override { ++configureInterruptsCount; }
    void enableInterrupts() override { setInterruptsMasked(false); }
    void disableInterrupts() override { setInterruptsMasked(true); }
    void enableLCDControllerInterrupt() override { ++lcdInterruptEnables; }
    uint16_t getTFTCurrentLine() override;
    void taskDelay(uint16_t ms) override;
    void flushFrameBuffer(const Rect& rect) override;
    using HAL::flushFrameBuffer;

    // What the display's line interrupt does at the top of the visible area: count the refresh, set the
    // VSync word, hand over a finished frame.
    void signalRefresh();
    // What it does when the visible area ends: allow DMA transfers and start the queue.
    void signalFrontPorch() { frontPorchEntered(); }
    // One main-loop frame: a refresh signal followed by the main loop's answer.
    void runFrame();

    // Scan line: each read takes the next scripted line; after the script, `idleLine` (unknown by default).
    void setScanLines(std::initializer_list<uint16_t> lines);
    void setIdleLine(uint16_t line) { idleLine = line; }
    const std::vector<uint16_t>& scanLinesRead() const { return linesRead; }

    // With the DMA permission withdrawn, a busy-wait is answered by the front porch (the display moves on).
    void setPorchOnWait(bool on) { porchOnWait = on; }
    void onWaitHint() override;

    uint16_t pixel(int x, int y) const { return frameBuffer[static_cast<size_t>(y) * FRAME_BUFFER_WIDTH + x]; }
    uint16_t* frameBufferStart() { return frameBuffer.data(); }

    // Frame-loop state, for checks.
    bool touchIsDown() const { return lastTouched; }
    int32_t lastTouchX() const { return lastX; }
    int32_t lastTouchY() const { return lastY; }
    bool isClientDirty() const { return clientDirty; }
    bool isSwapRequested() const { return swapRequested; }
    bool dmaLockedToPorch() const { return lockDMAToPorch; }
    DisplayOrientation nativeOrientation() const { return nativeDisplayOrientation; }
    bool isAuxiliaryInUse() const { return useAuxiliaryLCD; }
    const Rect& partialRect() const { return partialFrameBufferRect; }

    std::vector<Rect> flushedRects;
    std::vector<uint16_t> taskDelays;
    int configureInterruptsCount = 0;
    int lcdInterruptEnables = 0;
    int tftFrameBufferWrites = 0;

private:
    std::vector<uint16_t> frameBuffer;
    uint16_t* tftFrameBuffer;
    uint16_t script[256] = {};
    int scriptCount = 0;
    int scriptNext = 0;
    uint16_t idleLine = 0xFFFF;
    std::vector<uint16_t> linesRead;
    bool porchOnWait = true;
};

} // namespace gui::testing
