#include "gui/core/OSWrappers.hpp"

#include "gui/core/HAL.hpp"

namespace gui {

volatile uint32_t OSWrappers::fb_sem = 0;
volatile uint32_t OSWrappers::vsync_sem = 0;

void OSWrappers::initialize()
{
    fb_sem = 0;
    vsync_sem = 0;
}

void OSWrappers::takeFrameBufferSemaphore()
{
    // Only the DMA completion interrupt writes the word meanwhile, and it only ever clears it.
    while (fb_sem != 0) {
        waitHint();
    }
    fb_sem = 1;
}

void OSWrappers::tryTakeFrameBufferSemaphore()
{
    fb_sem = 1;
}

void OSWrappers::giveFrameBufferSemaphore()
{
    fb_sem = 0;
}

void OSWrappers::giveFrameBufferSemaphoreFromISR()
{
    fb_sem = 0;
}

void OSWrappers::signalVSync()
{
    vsync_sem = 1;
}

void OSWrappers::waitForVSync()
{
    if (vsync_sem != 0) {
        vsync_sem = 0;
        HAL::getInstance()->backPorchExited();
    }
}

} // namespace gui
