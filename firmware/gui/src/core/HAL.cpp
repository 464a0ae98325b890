/*
 * Runs the frame loop of the GUI and keeps the display geometry and frame buffer addresses that
 * drawing code reads. taskEntry() polls for a vertical sync; OSWrappers::waitForVSync() then calls
 * backPorchExited(), which swaps buffers and runs tick(). A tick passes screen transitions, the
 * tick event, touches and keys on, and endFrame() asks for a swap if flushFrameBuffer() marked the
 * buffer dirty. Geometry and buffering mode are static and shared, so a HAL must have been built
 * before lcd() or drawing code is used.
 */
#include "gui/core/HAL.hpp"

#include "gui/common/Assert.hpp"
#include "gui/core/Application.hpp"
#include "gui/core/GPIO.hpp"
#include "gui/core/OSWrappers.hpp"
#include "gui/render/LCD.hpp"

namespace gui {

HAL* HAL::instance = nullptr;
uint16_t HAL::DISPLAY_WIDTH = 0;
uint16_t HAL::DISPLAY_HEIGHT = 0;
DisplayRotation HAL::DISPLAY_ROTATION = rotate0;
uint16_t HAL::FRAME_BUFFER_WIDTH = 0;
uint16_t HAL::FRAME_BUFFER_HEIGHT = 0;
bool HAL::USE_DOUBLE_BUFFERING = false;
bool HAL::USE_ANIMATION_STORAGE = false;
bool HAL::isDrawing = false;

// The newest HAL takes over instance and resets the shared geometry to an unrotated display. A
// panel is natively portrait only if width < height, so a square one counts as landscape.
HAL::HAL(DMA_Interface& dmaInterface, LCD& lcd, TouchController& tc, uint16_t width, uint16_t height)
    : dma(dmaInterface),
      lcdRef(lcd),
      touchController(tc),
      mcuInstrumentation(nullptr),
      buttonController(nullptr),
      frameBufferAllocator(nullptr),
      gestures(),
      nativeDisplayOrientation(width < height ? ORIENTATION_PORTRAIT : ORIENTATION_LANDSCAPE),
      taskDelayFunc(nullptr),
      frameBuffer0(nullptr),
      frameBuffer1(nullptr),
      frameBuffer2(nullptr),
      refreshStrategy(REFRESH_STRATEGY_DEFAULT),
      fingerSize(1),
      lockDMAToPorch(false),
      frameBufferUpdatedThisFrame(false),
      auxiliaryLCD(nullptr),
      partialFrameBufferRect(),
      listener(nullptr),
      lastX(0),
      lastY(0),
      touchSampleRate(1),
      mcuLoadPct(0),
      vSyncCnt(0),
      vSyncForFrame(1),
      vSyncCompensationEnabled(false),
      clientDirty(false),
      swapRequested(false),
      lastTouched(false),
      updateMCULoad(false),
      cc_begin(0),
      requestedOrientation(ORIENTATION_LANDSCAPE),
      displayOrientationChangeRequested(false),
      useAuxiliaryLCD(false)
{
    instance = this;
    DISPLAY_WIDTH = width;
    DISPLAY_HEIGHT = height;
    DISPLAY_ROTATION = rotate0;
    FRAME_BUFFER_WIDTH = DISPLAY_WIDTH;
    FRAME_BUFFER_HEIGHT = DISPLAY_HEIGHT;
}

HAL::~HAL()
{
    // The board's HAL lives for ever; tests build several in turn.
    if (instance == this) {
        instance = nullptr;
    }
}

// instance is read without a check, so a HAL must have been constructed. The auxiliary LCD is
// returned only while it is both enabled and set.
LCD& HAL::lcd()
{
    HAL* hal = instance;
    if (hal->useAuxiliaryLCD && hal->auxiliaryLCD != nullptr) {
        return *hal->auxiliaryLCD;
    }
    return hal->lcdRef;
}

void HAL::initialize()
{
    OSWrappers::initialize();
    dma.initialize();
    touchController.init();
    configureInterrupts();
}

// Only records the wish; tick() applies it at the start of a frame, so that the geometry does not
// change halfway through drawing. Of several requests before that, the last one counts.
void HAL::setDisplayOrientation(DisplayOrientation orientation)
{
    requestedOrientation = orientation;
    displayOrientationChangeRequested = true;
}

void HAL::taskEntry()
{
    enableLCDControllerInterrupt();
    enableInterrupts();
    // waitForVSync() runs the whole frame itself when a refresh was signalled.
    for (;;) {
        OSWrappers::waitForVSync();
        OSWrappers::waitHint();
    }
}

void HAL::flushFrameBuffer()
{
    frameBufferUpdatedThisFrame = true;
    clientDirty = true;
}

void HAL::flushFrameBuffer(const Rect&)
{
    frameBufferUpdatedThisFrame = true;
    clientDirty = true;
}

void HAL::allowDMATransfers()
{
    dma.setAllowed(true);
    dma.start();
}

void HAL::flushDMA()
{
    dma.flush();
}

// Returns the buffer to draw into and holds the semaphore until unlockFrameBuffer(). Do not nest
// calls: takeFrameBufferSemaphore() spins while the word is set, so a second lock would wait for
// its own holder.
uint16_t* HAL::lockFrameBuffer()
{
    if (!USE_DOUBLE_BUFFERING && refreshStrategy != REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER) {
        // A single buffer is read by the display: with no queued work to wait for, wait for the porch.
        if (dma.isDmaQueueEmpty()) {
            while (!dma.isDMAAllowed()) {
                OSWrappers::waitHint();
            }
        }
    }
    OSWrappers::takeFrameBufferSemaphore();
    return getClientFrameBuffer();
}

void HAL::unlockFrameBuffer()
{
    OSWrappers::giveFrameBufferSemaphore();
}

bool HAL::sampleKey(uint8_t&)
{
    return false;
}

void HAL::registerEventListener(UIEventListener& l)
{
    listener = &l;
    gestures.registerEventListener(l);
}

// The swap comes first because it clears swapRequested, and beginFrame() refuses a new frame under
// double buffering while that is set.
void HAL::backPorchExited()
{
    swapFrameBuffers();
    tick();
}

// Lays the buffers out back to back from adr. With a 640-byte stride and 240 rows, size is 153600:
// the double buffer starts at 153600 and the animation storage at 307200, or at 153600 without
// double buffering. The memory at adr must hold them all.
void HAL::setFrameBufferStartAddress(void* adr, uint16_t depth, bool useDoubleBuffering, bool useAnimationStorage)
{
    const uint32_t size = static_cast<uint32_t>(lcd().framebufferStride()) * FRAME_BUFFER_HEIGHT;
    uint8_t* const base = static_cast<uint8_t*>(adr);
    uint8_t* doubleBuffer = nullptr;
    uint8_t* animationStorage = nullptr;
    if (useDoubleBuffering) {
        doubleBuffer = base + size;
    }
    if (useAnimationStorage) {
        animationStorage = base + (useDoubleBuffering ? 2 * size : size);
    }
    switch (depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        GUI_ASSERT(0 && "Unsupported bit depth");
        break;
    }
    setFrameBufferStartAddresses(adr, doubleBuffer, animationStorage);
}

// A null second or third address switches that feature off, as the two flags follow the pointers.
void HAL::setFrameBufferStartAddresses(void* frameBuffer, void* doubleBuffer, void* animationStorage)
{
    GUI_ASSERT(frameBuffer != 0 && "A framebuffer address must be set");
    frameBuffer0 = static_cast<uint16_t*>(frameBuffer);
    frameBuffer1 = static_cast<uint16_t*>(doubleBuffer);
    frameBuffer2 = static_cast<uint16_t*>(animationStorage);
    USE_DOUBLE_BUFFERING = doubleBuffer != nullptr;
    USE_ANIMATION_STORAGE = animationStorage != nullptr;
}

uint16_t HAL::configurePartialFrameBuffer(int16_t x, int16_t y, uint16_t width, uint16_t height)
{
    partialFrameBufferRect = Rect(x, y, static_cast<int16_t>(width), static_cast<int16_t>(height));
    return height;
}

void HAL::taskDelay(uint16_t ms)
{
    if (taskDelayFunc != nullptr) {
        taskDelayFunc(ms);
    }
}

uint16_t HAL::getTFTCurrentLine()
{
    return 0xFFFF;
}

// A refused strategy returns false and leaves the current one in place. The single-buffer strategy
// needs a delay function, a line number other than 0xFFFF and no double buffer; these are checked
// only here, so set them up first.
bool HAL::setFrameRefreshStrategy(FrameRefreshStrategy s)
{
    switch (s) {
    case REFRESH_STRATEGY_DEFAULT:
    case REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER:
        refreshStrategy = s;
        return true;
    case REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL:
        if (taskDelayFunc != nullptr && getTFTCurrentLine() != 0xFFFF && !USE_DOUBLE_BUFFERING) {
            refreshStrategy = s;
            return true;
        }
        return false;
    default:
        return false;
    }
}

uint16_t* HAL::getClientFrameBuffer()
{
    if (USE_DOUBLE_BUFFERING && getTFTFrameBuffer() == frameBuffer0) {
        return frameBuffer1;
    }
    return frameBuffer0;
}

void HAL::swapFrameBuffers()
{
    if (swapRequested) {
        GPIO::toggle(GPIO::FRAME_RATE);
        swapRequested = false;
        clientDirty = false;
        setTFTFrameBuffer(getClientFrameBuffer());
    }
}

// With two buffers, no drawing may start while a finished one still waits for its swap, since the
// client buffer would be overwritten before being shown.
bool HAL::beginFrame()
{
    return !USE_DOUBLE_BUFFERING || !swapRequested;
}

// The flush comes before the swap request because queued records may still have to write to the
// client buffer.
void HAL::endFrame()
{
    dma.flush();
    if (clientDirty) {
        swapRequested = true;
    }
}

void HAL::tick()
{
    if (beginFrame()) {
        GPIO::set(GPIO::RENDER_TIME);
        frameBufferUpdatedThisFrame = false;
        vSyncForFrame = vSyncCnt;
        vSyncCnt = 0;

        if (displayOrientationChangeRequested) {
            performDisplayOrientationChange();
            displayOrientationChangeRequested = false;
        }

        isDrawing = true;
        dma.setAllowed(!lockDMAToPorch);

        Application* app = Application::getInstance();
        if (app != nullptr) {
            app->cacheDrawOperations(true);
        }

        // At least one pass is made. With compensation on, three elapsed syncs give three tick
        // events in this frame, so animations stepped by ticks keep their pace.
        if (vSyncForFrame == 0) {
            vSyncForFrame = 1;
        }
        do {
            if (app != nullptr) {
                app->handlePendingScreenTransition();
            }
            if (listener != nullptr) {
                listener->handleTickEvent();
            }
            --vSyncForFrame;
        } while (vSyncCompensationEnabled && vSyncForFrame != 0);

        touchTickCnt = static_cast<int8_t>(touchTickCnt + 1);
        if (touchTickCnt >= touchSampleRate) {
            touchTickCnt = 0;
            int32_t x = 0;
            int32_t y = 0;
            if (touchController.sampleTouch(x, y)) {
                touch(x, y);
            } else {
                noTouch();
            }
        }

        uint8_t key = 0;
        if (buttonController != nullptr && buttonController->sample(key) && listener != nullptr) {
            listener->handleKeyEvent(key);
        }

        gestures.tick();

        if (updateMCULoad && mcuInstrumentation != nullptr) {
            const uint32_t now = mcuInstrumentation->getCPUCycles();
            if (cc_begin == 0) {
                cc_begin = now;
            }
            // Unsigned subtraction keeps the interval right when the cycle counter wraps. Consumed
            // cycles lower the load: 60,000,000 of 200,000,000 gives 60,000,000 / 2,000,000 = 30,
            // so a load of 70.
            if (now - cc_begin > 100000000u) {
                const uint32_t consumed = mcuInstrumentation->getCCConsumed();
                const uint32_t q = consumed / ((now - cc_begin) / 100);
                if (q == 0) {
                    mcuLoadPct = 100;
                } else if (q > 99) {
                    mcuLoadPct = 0;
                } else {
                    mcuLoadPct = static_cast<uint8_t>(100 - q);
                }
                mcuInstrumentation->setCCConsumed(0);
                cc_begin = now;
            }
        }

        if (app != nullptr) {
            app->cacheDrawOperations(false);
        }
    }
    endFrame();
    GPIO::clear(GPIO::RENDER_TIME);
    isDrawing = false;
}

// The first sample after a release becomes a press and later ones drags. lastX and lastY move only
// when the gesture code accepts a drag, so small refused movements add up until one is accepted.
void HAL::touch(int32_t x, int32_t y)
{
    Point p = {x, y};
    TouchCalibration::translatePoint(p);
    int16_t tx = static_cast<int16_t>(p.x);
    int16_t ty = static_cast<int16_t>(p.y);
    DisplayTransformation::transformFrameBufferToDisplay(tx, ty);

    if (lastTouched) {
        if (gestures.registerDragEvent(static_cast<uint16_t>(lastX), static_cast<uint16_t>(lastY),
                                       static_cast<uint16_t>(tx), static_cast<uint16_t>(ty))) {
            lastX = tx;
            lastY = ty;
        }
    } else {
        gestures.registerClickEvent(ClickEvent::PRESSED, static_cast<uint16_t>(tx), static_cast<uint16_t>(ty));
        lastTouched = true;
        lastX = tx;
        lastY = ty;
    }
}

// No coordinates come with a release, so it is reported at the last accepted position, once per
// press.
void HAL::noTouch()
{
    if (lastTouched) {
        gestures.registerClickEvent(ClickEvent::RELEASED, static_cast<uint16_t>(lastX), static_cast<uint16_t>(lastY));
        lastTouched = false;
    }
}

// On a natively landscape 320x240 panel a portrait request makes the display 240x320 and leaves
// the frame buffer 320x240 with rotate90. The rotation checks turn a repeated request into a
// no-op; without them the sizes would be swapped twice.
void HAL::performDisplayOrientationChange()
{
    if (requestedOrientation != nativeDisplayOrientation) {
        if (DISPLAY_ROTATION == rotate0) {
            FRAME_BUFFER_WIDTH = DISPLAY_WIDTH;
            FRAME_BUFFER_HEIGHT = DISPLAY_HEIGHT;
            DISPLAY_HEIGHT = FRAME_BUFFER_WIDTH;
            DISPLAY_WIDTH = FRAME_BUFFER_HEIGHT;
            DISPLAY_ROTATION = rotate90;
        }
    } else if (DISPLAY_ROTATION == rotate90) {
        FRAME_BUFFER_WIDTH = DISPLAY_HEIGHT;
        FRAME_BUFFER_HEIGHT = DISPLAY_WIDTH;
        DISPLAY_HEIGHT = FRAME_BUFFER_HEIGHT;
        DISPLAY_WIDTH = FRAME_BUFFER_WIDTH;
        DISPLAY_ROTATION = rotate0;
    }
}

} // namespace gui
