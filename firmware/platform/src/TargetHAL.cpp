/*
 * Passes every call on unchanged: display, interrupt and frame-buffer work goes to
 * TargetGeneratedHAL, while block copies go straight to gui::HAL.
 */
#include "TargetHAL.hpp"

void TargetHAL::initialize() { TargetGeneratedHAL::initialize(); }

void TargetHAL::flushFrameBuffer() { TargetGeneratedHAL::flushFrameBuffer(); }

void TargetHAL::flushFrameBuffer(const gui::Rect& rect) { TargetGeneratedHAL::flushFrameBuffer(rect); }

uint16_t* TargetHAL::getTFTFrameBuffer() const { return TargetGeneratedHAL::getTFTFrameBuffer(); }

bool TargetHAL::blockCopy(void* dest, const void* src, uint32_t numBytes)
{
    return gui::HAL::blockCopy(dest, src, numBytes);
}

void TargetHAL::configureInterrupts() { TargetGeneratedHAL::configureInterrupts(); }

void TargetHAL::enableInterrupts() { TargetGeneratedHAL::enableInterrupts(); }

void TargetHAL::disableInterrupts() { TargetGeneratedHAL::disableInterrupts(); }

void TargetHAL::enableLCDControllerInterrupt() { TargetGeneratedHAL::enableLCDControllerInterrupt(); }

// The layer below reloads the address register immediately instead of at the next vertical
// blanking, so a call mid-frame switches buffers mid-picture.
void TargetHAL::setTFTFrameBuffer(uint16_t* adr) { TargetGeneratedHAL::setTFTFrameBuffer(adr); }
