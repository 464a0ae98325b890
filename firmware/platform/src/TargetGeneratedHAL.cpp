#include "TargetGeneratedHAL.hpp"

#include "chip/hal.hpp"
#include "gui/core/Application.hpp"
#include "gui/core/GPIO.hpp"
#include "gui/core/OSWrappers.hpp"

namespace {
// The line interrupt alternates between these two lines, computed once from the timing registers: the
// refresh signal just before the visible area and the front-porch signal as it ends.
uint16_t lcd_int_active_line;
uint16_t lcd_int_porch_line;
} // namespace

void TargetGeneratedHAL::initialize()
{
    gui::HAL::initialize();
    if (gui::Application* app = gui::Application::getInstance()) {
        registerEventListener(*app);
    }
    registerTaskDelayFunction(&gui::OSWrappers::taskDelay);
    setFrameRefreshStrategy(REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL);
    enableLCDControllerInterrupt();
    enableInterrupts();
    setFrameBufferStartAddresses(reinterpret_cast<void*>(uintptr_t(0xD0000000u)), nullptr, nullptr);
    lockDMAToFrontPorch(true);
}

void TargetGeneratedHAL::flushFrameBuffer() { gui::HAL::flushFrameBuffer(); }

void TargetGeneratedHAL::flushFrameBuffer(const gui::Rect& rect) { gui::HAL::flushFrameBuffer(rect); }

uint16_t* TargetGeneratedHAL::getTFTFrameBuffer() const
{
    return reinterpret_cast<uint16_t*>(uintptr_t(uint32_t(LTDC_LAYER(0)->CFBAR)));
}

void TargetGeneratedHAL::setTFTFrameBuffer(uint16_t* adr)
{
    LTDC_LAYER(0)->CFBAR = uint32_t(reinterpret_cast<uintptr_t>(adr));
    LTDC->SRCR = LTDC_SRCR_IMR;
}

void TargetGeneratedHAL::configureInterrupts()
{
    HAL_NVIC_SetPriority(DMA2D_IRQn, 9, 0);
    HAL_NVIC_SetPriority(LTDC_IRQn, 9, 0);
}

void TargetGeneratedHAL::enableInterrupts()
{
    HAL_NVIC_EnableIRQ(DMA2D_IRQn);
    HAL_NVIC_EnableIRQ(LTDC_IRQn);
}

void TargetGeneratedHAL::disableInterrupts()
{
    // The barriers make sure no interrupt of either kind runs once this returns.
    HAL_NVIC_DisableIRQ(DMA2D_IRQn);
    __DSB();
    __ISB();
    HAL_NVIC_DisableIRQ(LTDC_IRQn);
    __DSB();
    __ISB();
}

void TargetGeneratedHAL::enableLCDControllerInterrupt()
{
    lcd_int_active_line = uint16_t((LTDC->BPCR & LTDC_BPCR_AVBP) - 1);
    lcd_int_porch_line = uint16_t((LTDC->AWCR & LTDC_AWCR_AAH) - 1);
    LTDC->LIPCR = lcd_int_active_line;
    // The flag is raised whenever the beam passes the programmed line, enabled or not: drop the one
    // left from before, so the first interrupt is the refresh signal at its line.
    LTDC->ICR = LTDC_ICR_CLIF;
    LTDC->IER |= LTDC_IER_LIE;
}

uint16_t TargetGeneratedHAL::getTFTCurrentLine()
{
    const uint16_t current = uint16_t(LTDC->CPSR & LTDC_CPSR_CYPOS);
    const uint16_t first = uint16_t((LTDC->BPCR & LTDC_BPCR_AVBP) + 1);
    if (current < first) {
        return 0; // synchronisation and back porch
    }
    return uint16_t(current - first);
}

void HAL_LTDC_LineEventCallback(LTDC_HandleTypeDef* handle)
{
    if ((LTDC->LIPCR & LTDC_LIPCR_LIPOS) == lcd_int_active_line) {
        // Entering the visible area: a new refresh; the main loop may run one frame.
        HAL_LTDC_ProgramLineEvent(handle, lcd_int_porch_line);
        gui::HAL::getInstance()->vSync();
        gui::OSWrappers::signalVSync();
        gui::HAL::getInstance()->swapFrameBuffers();
        gui::GPIO::set(gui::GPIO::VSYNC_FREQ);
    } else {
        // Leaving the visible area: the DMA may write the frame buffer now.
        HAL_LTDC_ProgramLineEvent(handle, lcd_int_active_line);
        gui::GPIO::clear(gui::GPIO::VSYNC_FREQ);
        gui::HAL::getInstance()->frontPorchEntered();
    }
}
