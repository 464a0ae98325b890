#pragma once
// The board's HAL object. Board-specific changes go here; for now every operation is the generated one.
#include "TargetGeneratedHAL.hpp"

class TargetHAL : public TargetGeneratedHAL {
public:
    TargetHAL(gui::DMA_Interface& dma, gui::LCD& display, gui::TouchController& tc, uint16_t width, uint16_t height)
        : TargetGeneratedHAL(dma, display, tc, width, height)
    {
    }
    ~TargetHAL() override = default;

    void initialize();

    void flushFrameBuffer() override;
    void flushFrameBuffer(const gui::Rect& rect) override;
    uint16_t* getTFTFrameBuffer() const override;
    bool blockCopy(void* dest, const void* src, uint32_t numBytes) override;
    void configureInterrupts() override;
    void enableInterrupts() override;
    void disableInterrupts() override;
    void enableLCDControllerInterrupt() override;
    void setTFTFrameBuffer(uint16_t* adr) override;
};
