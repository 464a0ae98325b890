/*
 * Queues blit operations in a ring buffer and runs them one after another on the DMA hardware.
 * addToQueue stores an operation and starts it if the unit is idle and allowed; executeCompleted
 * then retires it and chains to the next. The frame buffer semaphore is held while work is queued
 * and given back once the queue runs dry, which is what flush waits for.
 */
#include "gui/core/DMA.hpp"

#include "gui/common/Assert.hpp"
#include "gui/core/HAL.hpp"
#include "gui/core/OSWrappers.hpp"

namespace gui {

namespace {
// Makes a record visible before the index that publishes it (and a slot free only after its use).
inline void dataMemoryBarrier()
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
} // namespace

bool LockFreeDMA_Queue::isEmpty()
{
    return head == tail;
}

// One slot stays unused, because head == tail already means empty. With capacity 8, head 7 and
// tail 0, d is -7 + 8 = 1, so the queue is full with seven records.
bool LockFreeDMA_Queue::isFull()
{
    atomic_t d = tail - head;
    if (d <= 0) {
        d += capacity;
    }
    return d <= 1;
}

void LockFreeDMA_Queue::pushCopyOf(const BlitOp& op)
{
    GUI_ASSERT(!isFull() && "LockFreeDMA_Queue overflow!");
    const atomic_t h = head;
    q[h] = op;
    dataMemoryBarrier();
    head = (h + 1 == capacity) ? 0 : h + 1;
}

void LockFreeDMA_Queue::pop()
{
    GUI_ASSERT(!isEmpty() && "LockFreeDMA_Queue underflow!");
    dataMemoryBarrier();
    const atomic_t t = tail;
    tail = (t + 1 == capacity) ? 0 : t + 1;
}

// Valid only while the queue is not empty. The record stays in its slot until pop.
const BlitOp* LockFreeDMA_Queue::first()
{
    return &q[tail];
}

void DMA_Interface::addToQueue(const BlitOp& op)
{
    // Back-pressure: the completion interrupt frees slots.
    while (queue.isFull()) {
        OSWrappers::waitHint();
    }
    HAL* hal = HAL::getInstance();
    // Keeps the completion interrupt out between the push and the start check, as both sides
    // change isRunning and may call execute.
    if (hal != nullptr) {
        hal->disableInterrupts();
    }
    OSWrappers::tryTakeFrameBufferSemaphore();
    queue.pushCopyOf(op);
    seedExecution();
    if (hal != nullptr) {
        hal->enableInterrupts();
    }
}

void DMA_Interface::flush()
{
    waitForFrameBufferSemaphore();
}

void DMA_Interface::start()
{
    if (!queue.isEmpty() && isAllowed && !isRunning) {
        execute();
    }
}

void DMA_Interface::seedExecution()
{
    start();
}

void DMA_Interface::execute()
{
    isRunning = true;
    const BlitOp* op = queue.first();
    switch (op->operation) {
    case BLIT_OP_FILL_WITH_ALPHA:
        enableAlpha(op->alpha);
        setupDataFill(*op);
        break;
    case BLIT_OP_FILL:
        disableAlpha();
        setupDataFill(*op);
        break;
    case BLIT_OP_COPY_WITH_ALPHA:
        enableAlpha(op->alpha);
        setupDataCopy(*op);
        break;
    case BLIT_OP_COPY:
    case BLIT_OP_COPY_ARGB8888:
    case BLIT_OP_COPY_ARGB8888_WITH_ALPHA:
    case BLIT_OP_COPY_A4:
    case BLIT_OP_COPY_A8:
        disableAlpha();
        setupDataCopy(*op);
        break;
    default:
        GUI_ASSERT(0 && "DMA::execute() invalid BlitOp");
        break;
    }
}

void DMA_Interface::executeCompleted()
{
    // The finished record is removed only now, so its slot could not be reused during the
    // transfer.
    if (!queue.isEmpty() && isRunning) {
        queue.pop();
        isRunning = false;
    }
    if (!queue.isEmpty()) {
        // Chain straight on: permission only gates the start of a batch.
        execute();
    } else {
        OSWrappers::giveFrameBufferSemaphoreFromISR();
    }
}

void DMA_Interface::waitForFrameBufferSemaphore()
{
    // Taking the semaphore blocks until the queue has drained; it is given back at once because
    // only the wait matters.
    OSWrappers::takeFrameBufferSemaphore();
    OSWrappers::giveFrameBufferSemaphore();
}

} // namespace gui
