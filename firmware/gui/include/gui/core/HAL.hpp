/*
 * Declares the base class that joins the painter, blit engine, touch controller and event listener
 * into one frame cycle. The target derives from it and fills in the interrupt and frame-buffer
 * address operations, while shared behaviour sits in virtual methods that it may replace. Display
 * interrupts report through small forwarding methods that count refreshes or release blit
 * transfers. Display geometry and buffering options are static, so they belong to the program and
 * not to one object.
 */
#pragma once
#include <cstdint>

#include "gui/core/BlitOp.hpp"
#include "gui/core/ButtonController.hpp"
#include "gui/core/DMA.hpp"
#include "gui/core/DisplayTransformation.hpp"
#include "gui/core/Gestures.hpp"
#include "gui/core/TouchController.hpp"
#include "gui/core/Types.hpp"
#include "gui/render/Bitmap.hpp"

namespace gui {

// Only pointers and references to these types appear below, so their full definitions are not
// needed here.
class LCD;
class Drawable;

enum DisplayRotation : uint8_t { rotate0 = 0, rotate90 = 1 };
enum DisplayOrientation : uint8_t { ORIENTATION_LANDSCAPE = 0, ORIENTATION_PORTRAIT = 1 };

// The hardware-independent frame loop. Once per display refresh it ticks the application, samples touch,
// lets the application draw what changed and hands the frame buffer to the display. The target supplies
// the display-controller operations left abstract here.
class HAL {
public:
    enum FrameRefreshStrategy : uint8_t {
        REFRESH_STRATEGY_DEFAULT = 0,
        REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL = 1,
        REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER = 2
    };

    // The blit engine, painter and touch controller are kept as references, so they must outlive
    // this object.
    HAL(DMA_Interface& dmaInterface, LCD& lcd, TouchController& tc, uint16_t width, uint16_t height);

    // Virtual operations in slot order.
    virtual ~HAL();
    virtual void setDisplayOrientation(DisplayOrientation orientation);
    virtual void taskEntry();
    virtual void flushFrameBuffer();
    // Overriding only one of these two overloads in a derived class hides the other from calls
    // made through that class, unless a using-declaration brings it back. The same holds for the
    // other overloaded virtuals here.
    virtual void flushFrameBuffer(const Rect& rect);
    virtual void allowDMATransfers();
    virtual void flushDMA();
    virtual uint16_t* lockFrameBuffer();
    virtual void unlockFrameBuffer();
    // Paired with setTFTFrameBuffer(): the address being displayed is read and set by the target,
    // and the base class has no field of its own for it.
    virtual uint16_t* getTFTFrameBuffer() const = 0;
    virtual bool blockCopy(void* dest, const void* src, uint32_t numBytes);
    virtual BlitOperations getBlitCaps();
    virtual void blitCopy(const uint16_t* pSrc, const uint8_t* pClut, int16_t x, int16_t y, uint16_t width,
                          uint16_t height, uint16_t srcWidth, uint8_t alpha, bool hasTransparentPixels,
                          uint16_t dstWidth, Bitmap::BitmapFormat srcFormat, Bitmap::BitmapFormat dstFormat);
    virtual void blitCopy(const uint16_t* pSrc, int16_t x, int16_t y, uint16_t width, uint16_t height,
                          uint16_t srcWidth, uint8_t alpha, bool hasTransparentPixels);
    virtual void blitCopyARGB8888(const uint16_t* pSrc, int16_t x, int16_t y, uint16_t width, uint16_t height,
                                  uint16_t srcWidth, uint8_t alpha);
    virtual void blitCopyGlyph(const uint8_t* pSrc, int16_t x, int16_t y, uint16_t width, uint16_t height,
                               uint16_t srcWidth, colortype color, uint8_t alpha, BlitOperations operation);
    virtual void blitFill(colortype color, int16_t x, int16_t y, uint16_t width, uint16_t height, uint8_t alpha,
                          uint16_t dstWidth, Bitmap::BitmapFormat dstFormat);
    virtual void blitFill(colortype color, int16_t x, int16_t y, uint16_t width, uint16_t height, uint8_t alpha);
    virtual void registerEventListener(UIEventListener& l);
    virtual uint16_t* copyFBRegionToMemory(Rect meAbs);
    virtual uint16_t* copyFBRegionToMemory(Rect meAbs, uint16_t* dst, uint32_t stride);
    virtual void backPorchExited();
    virtual void configureInterrupts() = 0;
    virtual void enableInterrupts() = 0;
    virtual void disableInterrupts() = 0;
    virtual void enableLCDControllerInterrupt() = 0;
    virtual bool sampleKey(uint8_t& key);
    // Default arguments are taken from the static type of the call, so an override must repeat the
    // same defaults or calls through the base and the derived class will differ.
    virtual void setFrameBufferStartAddress(void* adr, uint16_t depth = 16, bool useDoubleBuffering = true,
                                            bool useAnimationStorage = true);
    virtual void setFrameBufferStartAddresses(void* frameBuffer, void* doubleBuffer, void* animationStorage);
    // Returns how many rows of the requested area the partial frame buffer can take.
    virtual uint16_t configurePartialFrameBuffer(int16_t x, int16_t y, uint16_t width, uint16_t height);
    virtual void taskDelay(uint16_t ms);
    virtual uint16_t getTFTCurrentLine();
    virtual DMA_Interface::DMAType getDMAType();
    virtual void tick();
    virtual bool beginFrame();
    virtual void endFrame();
    virtual void setTFTFrameBuffer(uint16_t* adr) = 0;
    virtual void touch(int32_t x, int32_t y);
    virtual void noTouch();
    virtual void performDisplayOrientationChange();

    // Non-virtual.
    static HAL* getInstance() { return instance; }
    // The auxiliary painter when one is registered and in use, else the main one.
    static LCD& lcd();
    void initialize();
    void registerTaskDelayFunction(void (*delayF)(uint16_t)) { taskDelayFunc = delayF; }
    bool setFrameRefreshStrategy(FrameRefreshStrategy s);
    FrameRefreshStrategy getFrameRefreshStrategy() const { return refreshStrategy; }
    uint16_t* getClientFrameBuffer();
    // The third buffer doubles as the animation storage, so the pointer is only as valid as the
    // address last stored in frameBuffer2.
    uint16_t* getAnimationStorage() const { return frameBuffer2; }
    // Only records the choice; it neither starts nor stops a transfer by itself.
    void lockDMAToFrontPorch(bool enableLock) { lockDMAToPorch = enableLock; }
    // Goes through the virtual allowDMATransfers(), so a target's override also takes effect when
    // the front porch is reported.
    void frontPorchEntered() { allowDMATransfers(); }
    // The count wraps from 255 to 0, so elapsed refreshes must be taken modulo 256: from 254 to 2
    // is 4 refreshes. Beyond 255 refreshes the difference is ambiguous.
    void vSync() { vSyncCnt = static_cast<uint8_t>(vSyncCnt + 1); }
    void swapFrameBuffers();
    // Passes the completion on to the blit engine, whose subclass decides how to handle it.
    void signalDMAInterrupt() { dma.signalDMAInterrupt(); }
    bool isDmaQueueEmpty() { return dma.isDmaQueueEmpty(); }
    DMA_Interface& getDMA() { return dma; }
    Gestures& getGestures() { return gestures; }
    void setTouchSampleRate(int8_t rate) { touchSampleRate = rate; }
    int8_t getTouchSampleRate() const { return touchSampleRate; }
    void setFingerSize(uint8_t size) { fingerSize = size; }
    uint8_t getFingerSize() const { return fingerSize; }
    // The pointer is stored without taking ownership, so the controller must stay alive while it
    // is registered.
    void setButtonController(ButtonController* bc) { buttonController = bc; }
    void setMCUInstrumentation(MCUInstrumentation* mcu) { mcuInstrumentation = mcu; }
    void enableMCULoadCalculation(bool enable) { updateMCULoad = enable; }
    uint8_t getMCULoadPct() const { return mcuLoadPct; }
    void enableVSyncCompensation(bool enabled) { vSyncCompensationEnabled = enabled; }
    // Registering a painter does not select it; enableAuxiliaryLCD() sets the separate flag for
    // that.
    void setAuxiliaryLCD(LCD* aux) { auxiliaryLCD = aux; }
    void enableAuxiliaryLCD(bool use) { useAuxiliaryLCD = use; }
    bool isFrameBufferUpdatedThisFrame() const { return frameBufferUpdatedThisFrame; }
    uint8_t getVSyncForFrame() const { return vSyncForFrame; }
    uint8_t getVSyncCount() const { return vSyncCnt; }

    uint8_t getBitDepth(Bitmap::BitmapFormat format);
    uint16_t* getDstAddress(int16_t x, int16_t y, uint16_t* startAddress, uint16_t dstWidth,
                            Bitmap::BitmapFormat dstFormat);
    uint16_t* getDstAddress(int16_t x, int16_t y, uint16_t* startAddress);

    // These statics keep their values when a new HAL is built, so a test that changes them must
    // restore them itself.
    static uint16_t DISPLAY_WIDTH;
    static uint16_t DISPLAY_HEIGHT;
    static DisplayRotation DISPLAY_ROTATION;
    static uint16_t FRAME_BUFFER_WIDTH;
    static uint16_t FRAME_BUFFER_HEIGHT;
    static bool USE_DOUBLE_BUFFERING;
    static bool USE_ANIMATION_STORAGE;
    static bool isDrawing;

protected:
    static HAL* instance;

    DMA_Interface& dma;
    LCD& lcdRef;
    TouchController& touchController;
    MCUInstrumentation* mcuInstrumentation;
    ButtonController* buttonController;
    FrameBufferAllocator* frameBufferAllocator;
    Gestures gestures;
    DisplayOrientation nativeDisplayOrientation;
    void (*taskDelayFunc)(uint16_t);
    uint16_t* frameBuffer0;
    uint16_t* frameBuffer1;
    uint16_t* frameBuffer2;
    FrameRefreshStrategy refreshStrategy;
    uint8_t fingerSize;
    bool lockDMAToPorch;
    bool frameBufferUpdatedThisFrame;
    LCD* auxiliaryLCD;
    Rect partialFrameBufferRect;
    UIEventListener* listener;
    int32_t lastX;
    int32_t lastY;
    int8_t touchSampleRate;
    uint8_t mcuLoadPct;
    // Volatile makes each access reread memory, but the increment in vSync() is still a separate
    // read and write, so it must have a single writer.
    volatile uint8_t vSyncCnt;
    uint8_t vSyncForFrame;
    bool vSyncCompensationEnabled;
    // Volatile here and on swapRequested stops the compiler from caching the flags, but does not
    // make a test followed by a write atomic.
    volatile bool clientDirty;
    volatile bool swapRequested;
    bool lastTouched;
    bool updateMCULoad;
    uint32_t cc_begin;
    // Kept apart from nativeDisplayOrientation, with its own request flag below, so that a
    // requested change can be held until performDisplayOrientationChange() is called.
    DisplayOrientation requestedOrientation;
    bool displayOrientationChangeRequested;
    bool useAuxiliaryLCD;

    // Lets Application reach the protected frame state directly, so renaming or repurposing those
    // fields can affect it too.
    friend class Application;

private:
    int8_t touchTickCnt = 0; // paces touch sampling; per object so a test can build a fresh HAL
};

} // namespace gui
