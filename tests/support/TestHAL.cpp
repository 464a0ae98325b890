/*
 * Plays the display side of the HAL and records flushes, task delays and scan line reads for tests
 * to inspect. The constructor unmasks interrupts, zeroes the shared wait counters and registers
 * the HAL as a wait agent; the destructor undoes the registration. Frames are driven by the test,
 * front porches by the test or by wait hints.
 */
#include "TestHAL.hpp"

namespace gui::testing {

TestHAL::TestHAL(DMA_Interface& dma, LCD& lcd, TouchController& tc, uint16_t width, uint16_t height)
    : HAL(dma, lcd, tc, width, height),
      frameBuffer(static_cast<size_t>(width) * height, 0),
      tftFrameBuffer(nullptr)
{
    // Reserved up front so that recording never allocates during a frame.
    flushedRects.reserve(4096);
    taskDelays.reserve(4096);
    linesRead.reserve(4096);
    OSWrappers::initialize();
    setInterruptsMasked(false);
    resetWaitCounters();
    setFrameBufferStartAddresses(frameBuffer.data(), nullptr, nullptr);
    tftFrameBuffer = frameBuffer.data();
    addWaitAgent(*this);
}

TestHAL::~TestHAL()
{
    removeWaitAgent(*this);
    setInterruptsMasked(false);
}

uint16_t TestHAL::getTFTCurrentLine()
{
    const uint16_t line = scriptNext < scriptCount ? script[scriptNext++] : idleLine;
    linesRead.push_back(line);
    return line;
}

void TestHAL::taskDelay(uint16_t ms)
{
    taskDelays.push_back(ms);
    HAL::taskDelay(ms);
}

void TestHAL::flushFrameBuffer(const Rect& rect)
{
    flushedRects.push_back(rect);
    HAL::flushFrameBuffer(rect);
}

void TestHAL::signalRefresh()
{
    vSync();
    OSWrappers::signalVSync();
    swapFrameBuffers();
}

void TestHAL::runFrame()
{
    signalRefresh();
    OSWrappers::waitForVSync();
}

void TestHAL::setScanLines(std::initializer_list<uint16_t> lines)
{
    // Both indexes restart, so a new script replaces any unread lines of the old one; entries past
    // 256 are dropped.
    scriptCount = 0;
    scriptNext = 0;
    for (uint16_t l : lines) {
        if (scriptCount < 256) {
            script[scriptCount++] = l;
        }
    }
}

void TestHAL::onWaitHint()
{
    // Once the porch has allowed DMA, further hints do nothing here until the permission is
    // withdrawn again.
    if (porchOnWait && !interruptsMasked() && !getDMA().isDMAAllowed()) {
        signalFrontPorch();
    }
}

} // namespace gui::testing
