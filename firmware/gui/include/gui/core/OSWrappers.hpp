#pragma once
#include <cstdint>

namespace gui {

// The two synchronisation words of the bare-metal build: the frame-buffer semaphore and the VSync word.
// Each is a plain word with one kind of clearing side, so no lock is needed on the single core.
class OSWrappers {
public:
    static void initialize();

    static void takeFrameBufferSemaphore();
    static void tryTakeFrameBufferSemaphore();
    static void giveFrameBufferSemaphore();
    static void giveFrameBufferSemaphoreFromISR();

    static void signalVSync();
    // Runs one whole frame when the VSync word is set; never waits.
    static void waitForVSync();

    // Supplied by the platform: blocking millisecond delay.
    static void taskDelay(uint16_t ms);
    // Supplied by the world: called in every GUI busy-wait, lets time pass where time is simulated.
    static void waitHint();

    // Observation for the platform and tests.
    static bool isFrameBufferSemaphoreTaken() { return fb_sem != 0; }
    static bool isVSyncPending() { return vsync_sem != 0; }

private:
    static volatile uint32_t fb_sem;
    static volatile uint32_t vsync_sem;
};

} // namespace gui
