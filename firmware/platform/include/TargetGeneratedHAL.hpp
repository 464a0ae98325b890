#pragma once
// The GUI's HAL bound to this board's display controller: interrupt set-up, the line interrupt that
// paces frames, the scan line and the scanned-out frame-buffer address.
#include <cstdint>

#include "gui/core/HAL.hpp"

class TargetGeneratedHAL : public gui::HAL {
public:
    TargetGeneratedHAL(gui::DMA_Interface& dma, gui::LCD& display, gui::TouchController& tc, uint16_t width,
                       uint16_t height)
        : gui::HAL(dma, display, tc, width, height)
    {
    }
    ~TargetGeneratedHAL() override = default;

    void initialize();

    void flushFrameBuffer() override;
    void flushFrameBuffer(const gui::Rect& rect) override;
    uint16_t* getTFTFrameBuffer() const override;
    void configureInterrupts() override;
    void enableInterrupts() override;
    void disableInterrupts() override;
    void enableLCDControllerInterrupt() override;
    uint16_t getTFTCurrentLine() override;
    void setTFTFrameBuffer(uint16_t* adr) override;
};
