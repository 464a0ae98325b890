#pragma once
// The blit engine of this board: executes queued blit records on the DMA2D.
#include <cstdint>

#include "chip/hal_dma2d.hpp"
#include "gui/core/DMA.hpp"

class TargetDMA : public gui::DMA_Interface {
public:
    static constexpr int kQueueSlots = 96;

    TargetDMA();
    ~TargetDMA() override;

    gui::BlitOperations getBlitCaps() override;
    void initialize() override;
    void signalDMAInterrupt() override;

    // The 32-bit colour word the DMA2D takes for an RGB565 colour and an alpha: alpha in bits 24 to 31,
    // the channels scaled to full-range 8-bit components below it.
    static uint32_t colorWord(uint16_t rgb565, uint8_t alpha);

protected:
    void setupDataCopy(const gui::BlitOp& op) override;
    void setupDataFill(const gui::BlitOp& op) override;

private:
    gui::LockFreeDMA_Queue dma_queue;
    gui::BlitOp queue_storage[kQueueSlots];
};

// Completion and error call-backs of the DMA2D handle.
void DMA2D_XferCpltCallback(DMA2D_HandleTypeDef* handle);
void DMA2D_XferErrorCallback(DMA2D_HandleTypeDef* handle);

// Writes the mode, the output colour mode and the output line offset straight into the DMA2D.
HAL_StatusTypeDef HAL_DMA2D_SetMode(DMA2D_HandleTypeDef* hdma2d, uint32_t mode, uint32_t color, uint32_t offset);
