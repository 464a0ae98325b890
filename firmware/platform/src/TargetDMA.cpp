/*
 * Turns blit records into DMA2D transfers that finish by interrupt. For each record a setup method
 * fills the shared handle hdma2d, writes mode and layers to the hardware and starts the transfer
 * without waiting for its end. The completion callback reports to the GUI's HAL, and
 * signalDMAInterrupt passes completion to the base class through executeCompleted. Layer 1 is the
 * foreground and layer 0 the background, which is the destination itself when blending.
 */
#include "TargetDMA.hpp"

#include "chip/hal.hpp"
#include "gui/common/Assert.hpp"
#include "gui/core/HAL.hpp"
#include "gui/render/LCD.hpp"

namespace {

// The frame buffer's colour mode: the same number serves as output and as input colour mode.
uint32_t frameBufferColorMode()
{
    return gui::HAL::lcd().bitDepth() == 16 ? DMA2D_OUTPUT_RGB565 : DMA2D_OUTPUT_RGB888;
}

} // namespace

void DMA2D_XferCpltCallback(DMA2D_HandleTypeDef*)
{
    gui::HAL::getInstance()->signalDMAInterrupt();
}

void DMA2D_XferErrorCallback(DMA2D_HandleTypeDef*)
{
    // A transfer error is not retried but treated as a failed assertion, raised in the interrupt.
    GUI_ASSERT(0);
}

HAL_StatusTypeDef HAL_DMA2D_SetMode(DMA2D_HandleTypeDef* handle, uint32_t mode, uint32_t color, uint32_t offset)
{
    DMA2D_TypeDef* regs = handle->Instance;
    // Each write replaces only its own field, so the other bits of CR, such as the interrupt
    // enables, survive.
    regs->CR = (regs->CR & ~DMA2D_CR_MODE) | (mode & DMA2D_CR_MODE);
    regs->OPFCCR = (regs->OPFCCR & ~DMA2D_OPFCCR_CM) | (color & DMA2D_OPFCCR_CM);
    regs->OOR = (regs->OOR & ~DMA2D_OOR_LO) | (offset & DMA2D_OOR_LO);
    return HAL_OK;
}

// Bases are built before members, and dma_queue before queue_storage, so neither constructor may
// use the contents of what it is handed here.
TargetDMA::TargetDMA() : gui::DMA_Interface(dma_queue), dma_queue(queue_storage, kQueueSlots) {}

TargetDMA::~TargetDMA()
{
    HAL_DMA2D_DeInit(&hdma2d);
    HAL_NVIC_DisableIRQ(DMA2D_IRQn);
}

gui::BlitOperations TargetDMA::getBlitCaps()
{
    // Each copy operation added here also needs a case in setupDataCopy, whose default is a plain
    // copy.
    return static_cast<gui::BlitOperations>(gui::BLIT_OP_COPY | gui::BLIT_OP_FILL | gui::BLIT_OP_COPY_WITH_ALPHA |
                                            gui::BLIT_OP_FILL_WITH_ALPHA | gui::BLIT_OP_COPY_ARGB8888 |
                                            gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA | gui::BLIT_OP_COPY_A4 |
                                            gui::BLIT_OP_COPY_A8);
}

void TargetDMA::initialize()
{
    hdma2d.Instance = DMA2D;
    HAL_DMA2D_Init(&hdma2d);
    // Both callbacks are in place before the interrupt is enabled, so the first completion finds
    // them.
    hdma2d.XferCpltCallback = DMA2D_XferCpltCallback;
    hdma2d.XferErrorCallback = DMA2D_XferErrorCallback;
    HAL_NVIC_EnableIRQ(DMA2D_IRQn);
}

void TargetDMA::signalDMAInterrupt() { executeCompleted(); }

uint32_t TargetDMA::colorWord(uint16_t rgb565, uint8_t alpha)
{
    if (gui::HAL::lcd().bitDepth() != 16) {
        return rgb565 | (uint32_t(alpha) << 24);
    }
    // The register takes full-range 8-bit components, so each channel is scaled to 0..255 (white is
    // 0xFF, not 0xF8). Coloured blends may therefore differ from the painter's by one 5/6-bit step.
    const uint32_t r = ((rgb565 >> 11) & 0x1Fu) * 255u / 31u;
    const uint32_t g = ((rgb565 >> 5) & 0x3Fu) * 255u / 63u;
    const uint32_t b = (rgb565 & 0x1Fu) * 255u / 31u;
    // For example, 0xF800 with alpha 128 becomes 0x80FF0000: red 31 scales to 255, green and blue
    // stay 0.
    return (uint32_t(alpha) << 24) | (r << 16) | (g << 8) | b;
}

void TargetDMA::setupDataCopy(const gui::BlitOp& op)
{
    const bool blendingImage = op.operation == gui::BLIT_OP_COPY_ARGB8888 ||
                               op.operation == gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA ||
                               op.operation == gui::BLIT_OP_COPY_WITH_ALPHA;
    const bool blendingText = op.operation == gui::BLIT_OP_COPY_A4 || op.operation == gui::BLIT_OP_COPY_A8;
    const uint32_t fbMode = frameBufferColorMode();

    // A plain copy converts nothing: source and destination share the frame buffer's format.
    uint32_t mode = DMA2D_M2M;
    uint32_t fgColorMode = fbMode;
    switch (op.operation) {
    case gui::BLIT_OP_COPY_ARGB8888:
    case gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA:
        mode = DMA2D_M2M_BLEND;
        fgColorMode = DMA2D_INPUT_ARGB8888;
        break;
    case gui::BLIT_OP_COPY_WITH_ALPHA:
        mode = DMA2D_M2M_BLEND;
        break;
    case gui::BLIT_OP_COPY_A4:
        mode = DMA2D_M2M_BLEND;
        fgColorMode = DMA2D_INPUT_A4;
        break;
    case gui::BLIT_OP_COPY_A8:
        mode = DMA2D_M2M_BLEND;
        fgColorMode = DMA2D_INPUT_A8;
        break;
    default:
        break;
    }

    // Offsets are the pixels skipped at each line's end: a stride of 1024 with 100 steps gives
    // 924.
    const uint32_t outOffset = uint32_t(op.dstLoopStride - op.nSteps);
    // HAL_DMA2D_SetMode leaves Init alone, yet the library's start functions read it to tell a
    // fill from a copy, so both must agree.
    hdma2d.Init.Mode = mode;
    hdma2d.Init.ColorMode = fbMode;
    hdma2d.Init.OutputOffset = outOffset;
    HAL_DMA2D_SetMode(&hdma2d, mode, fbMode, outOffset);

    DMA2D_LayerCfgTypeDef& fg = hdma2d.LayerCfg[1];
    fg.InputColorMode = fgColorMode;
    fg.InputOffset = uint32_t(op.srcLoopStride - op.nSteps);

    if (blendingImage || blendingText) {
        // Below 255 the record's alpha multiplies each pixel's own; at 255 the pixel's alpha is
        // used as it is.
        if (op.alpha < 255) {
            fg.AlphaMode = DMA2D_COMBINE_ALPHA;
            fg.InputAlpha = op.alpha;
        } else {
            fg.AlphaMode = DMA2D_NO_MODIF_ALPHA;
        }
        // This must follow the alpha choice above, because it replaces the bare alpha in
        // InputAlpha with the full colour word.
        if (blendingText) {
            // A4 and A8 take their constant colour from the low 24 bits, their constant alpha from the top.
            fg.InputAlpha = colorWord(uint16_t(uint32_t(op.color)), op.alpha);
        }
        // The background reads the pixels about to be overwritten, so it takes the output's offset
        // and format.
        DMA2D_LayerCfgTypeDef& bg = hdma2d.LayerCfg[0];
        bg.InputOffset = outOffset;
        bg.InputColorMode = fbMode;
        HAL_DMA2D_ConfigLayer(&hdma2d, 0);
    }
    HAL_DMA2D_ConfigLayer(&hdma2d, 1);

    const uint32_t src = uint32_t(reinterpret_cast<uintptr_t>(op.pSrc));
    const uint32_t dst = uint32_t(reinterpret_cast<uintptr_t>(op.pDst));
    if (blendingImage || blendingText) {
        // The destination is passed twice, as background and as output.
        HAL_DMA2D_BlendingStart_IT(&hdma2d, src, dst, dst, op.nSteps, op.nLoops);
    } else {
        HAL_DMA2D_Start_IT(&hdma2d, src, dst, op.nSteps, op.nLoops);
    }
}

void TargetDMA::setupDataFill(const gui::BlitOp& op)
{
    const uint32_t color = colorWord(uint16_t(uint32_t(op.color)), op.alpha);
    const bool blended = op.operation == gui::BLIT_OP_FILL_WITH_ALPHA;
    // An opaque fill writes a constant and reads no memory; only a translucent one has to blend.
    const uint32_t mode = blended ? DMA2D_M2M_BLEND : DMA2D_R2M;
    const uint32_t fbMode = frameBufferColorMode();
    const uint32_t outOffset = uint32_t(op.dstLoopStride - op.nSteps);

    hdma2d.Init.Mode = mode;
    hdma2d.Init.ColorMode = fbMode;
    hdma2d.Init.OutputOffset = outOffset;
    HAL_DMA2D_SetMode(&hdma2d, mode, fbMode, outOffset);

    DMA2D_LayerCfgTypeDef& fg = hdma2d.LayerCfg[1];
    if (blended) {
        // A constant colour with constant alpha: the A8 data the foreground reads is replaced.
        fg.AlphaMode = DMA2D_REPLACE_ALPHA;
        // Colour and alpha both come from this word, so the bytes fetched for the foreground do
        // not affect the result.
        fg.InputAlpha = color;
        fg.InputColorMode = DMA2D_INPUT_A8;
        DMA2D_LayerCfgTypeDef& bg = hdma2d.LayerCfg[0];
        bg.InputOffset = outOffset;
        bg.InputColorMode = fbMode;
        HAL_DMA2D_ConfigLayer(&hdma2d, 0);
    } else {
        fg.InputColorMode = fbMode;
        fg.InputOffset = 0;
    }
    HAL_DMA2D_ConfigLayer(&hdma2d, 1);

    const uint32_t dst = uint32_t(reinterpret_cast<uintptr_t>(op.pDst));
    if (blended) {
        // The foreground still needs a readable address, and the destination serves as one.
        HAL_DMA2D_BlendingStart_IT(&hdma2d, dst, dst, dst, op.nSteps, op.nLoops);
    } else {
        // In register-to-memory mode the source argument is the colour itself, which the library
        // converts to the output format in Init.ColorMode.
        HAL_DMA2D_Start_IT(&hdma2d, color, dst, op.nSteps, op.nLoops);
    }
}
