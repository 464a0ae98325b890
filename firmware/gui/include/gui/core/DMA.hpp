#pragma once
#include <cstdint>

#include "gui/core/BlitOp.hpp"

namespace gui {

typedef int32_t atomic_t;

class DMA_Queue {
public:
    virtual bool isEmpty() = 0;
    virtual bool isFull() = 0;
    virtual void pushCopyOf(const BlitOp& op) = 0;
    virtual ~DMA_Queue() = default;
    virtual void pop() = 0;
    virtual const BlitOp* first() = 0;
};

// Single-producer (main loop), single-consumer (completion interrupt) ring over storage given by the
// owner. One slot always stays free so that full and empty differ, and the record being executed stays
// in its slot until it completes.
class LockFreeDMA_Queue : public DMA_Queue {
public:
    LockFreeDMA_Queue(BlitOp* mem, atomic_t n) : q(mem), capacity(n), head(0), tail(0) {}

    bool isEmpty() override;
    bool isFull() override;
    void pushCopyOf(const BlitOp& op) override;
    void pop() override;
    const BlitOp* first() override;

protected:
    BlitOp* q;
    const atomic_t capacity;
    volatile atomic_t head; // written by the producer only
    volatile atomic_t tail; // written by the consumer only
};

// The generic half of a blit engine: queueing, starting and chaining records. Programming the hardware
// from one record is left to the subclass that knows the engine.
class DMA_Interface {
public:
    enum DMAType : uint8_t { DMA_TYPE_GENERIC = 0, DMA_TYPE_DMA2D = 1 };

    virtual BlitOperations getBlitCaps() = 0;
    virtual void addToQueue(const BlitOp& op);
    virtual void flush();
    virtual void initialize() {}
    virtual void start();
    virtual void signalDMAInterrupt() = 0;
    virtual DMAType getDMAType() { return DMA_TYPE_GENERIC; }
    virtual ~DMA_Interface() = default;

    bool isDmaQueueEmpty() { return queue.isEmpty(); }
    bool isDmaQueueFull() { return queue.isFull(); }
    bool isDMARunning() const { return isRunning; }
    bool isDMAAllowed() const { return isAllowed; }
    // The HAL withdraws the permission at each frame start and grants it from the display's front porch.
    void setAllowed(bool allowed) { isAllowed = allowed; }

protected:
    explicit DMA_Interface(DMA_Queue& q) : queue(q), isRunning(false), isAllowed(false) {}

    virtual void execute();
    virtual void executeCompleted();
    virtual void seedExecution();
    virtual void setupDataCopy(const BlitOp& op) = 0;
    virtual void setupDataFill(const BlitOp& op) = 0;
    virtual void enableAlpha(uint8_t) {}
    virtual void disableAlpha() {}
    virtual void enableCopyWithTransparentPixels(uint8_t) {}
    virtual void waitForFrameBufferSemaphore();

    DMA_Queue& queue;
    bool isRunning;
    volatile bool isAllowed;
};

} // namespace gui
