/*
 * These tests check the ring that holds blit records, first on its own and then through the
 * software DMA engine of the fixture. A record goes in through addToQueue, takes the frame buffer
 * semaphore, starts when transfers are allowed and the engine is idle, and hands over to the next
 * record when it completes. The semaphore comes back after the last completion. Tests decide when
 * the engine moves: step() completes one record, runUntilIdle() drains the queue, and
 * setAutoRun(true) lets the code's own waits make progress.
 */
#include <gtest/gtest.h>

#include "CoreFixture.hpp"
#include "gui/core/OSWrappers.hpp"

namespace gui::testing {
namespace {

// Sets no source pointer, so a record built here may be switched to a copy operation only while
// pixel execution is off. The tag is also the number of pixels per line, so tag 8 paints eight
// pixels.
BlitOp fillRecord(uint16_t* dst, uint16_t tag)
{
    BlitOp op;
    op.operation = BLIT_OP_FILL;
    op.pDst = dst;
    op.nSteps = tag; // doubles as an identity for order checks
    op.nLoops = 1;
    op.dstLoopStride = 1024;
    op.color = 0x1234;
    op.alpha = 255;
    return op;
}

// A ring of n slots accepts n - 1 records, which keeps a full ring distinguishable from an empty
// one: 2 slots hold 1 record and 96 slots hold 95.
TEST(LockFreeQueueTest, HoldsOneRecordLessThanItsSlots)
{
    for (atomic_t slots : {2, 3, 96}) {
        std::vector<BlitOp> mem(static_cast<size_t>(slots));
        LockFreeDMA_Queue q(mem.data(), slots);
        EXPECT_TRUE(q.isEmpty());
        for (atomic_t i = 0; i < slots - 1; ++i) {
            EXPECT_FALSE(q.isFull()) << "slots " << slots << " after " << i;
            q.pushCopyOf(fillRecord(nullptr, static_cast<uint16_t>(i)));
        }
        EXPECT_TRUE(q.isFull());
        // The refused push must leave the ring as it was. The loop below proves it by reading tags
        // 0 to slots - 2 in order and finding the ring empty right after.
        EXPECT_GUI_ASSERT(q.pushCopyOf(fillRecord(nullptr, 0)), "LockFreeDMA_Queue overflow!");
        for (atomic_t i = 0; i < slots - 1; ++i) {
            EXPECT_EQ(q.first()->nSteps, i);
            q.pop();
        }
        EXPECT_TRUE(q.isEmpty());
        EXPECT_GUI_ASSERT(q.pop(), "LockFreeDMA_Queue underflow!");
    }
}

// Bursts cycle through 1, 2, 3, 4 and takes through 1, 4, 3, 2, so the ring of four usable slots
// is drained in some rounds and filled to the brim in others. Forty rounds push 100 records, which
// carries the indexes round the five slots about twenty times.
TEST(LockFreeQueueTest, KeepsOrderAcrossTheWrap)
{
    BlitOp mem[5];
    LockFreeDMA_Queue q(mem, 5);
    uint16_t pushed = 0;
    uint16_t popped = 0;
    // Alternate bursts of pushes and pops so head and tail wrap many times at different distances.
    for (int round = 0; round < 40; ++round) {
        const int burst = 1 + round % 4;
        for (int i = 0; i < burst && !q.isFull(); ++i) {
            q.pushCopyOf(fillRecord(nullptr, pushed++));
        }
        const int take = 1 + (round * 7) % 4;
        for (int i = 0; i < take && !q.isEmpty(); ++i) {
            ASSERT_EQ(q.first()->nSteps, popped);
            q.pop();
            ++popped;
        }
    }
    // Guards against the loops passing without having pushed enough to wrap.
    EXPECT_GT(pushed, 40);
}

using DmaTest = CoreFixture;

TEST_F(DmaTest, FullQueueMakesTheProducerWaitForACompletion)
{
    dma.setAllowed(false);
    dma.setAutoRun(true);
    // 95 records are exactly what the queue holds, so none of these pushes has to wait.
    for (uint16_t i = 0; i < 95; ++i) {
        dma.addToQueue(fillRecord(hal.frameBufferStart() + i, i));
    }
    EXPECT_EQ(waitHintCount(), 0u);
    EXPECT_TRUE(dma.isDmaQueueFull());
    EXPECT_TRUE(dma.started().empty()) << "nothing may start before transfers are allowed";

    // The 96th record waits; the wait lets the display reach its porch and the engine complete a record.
    dma.addToQueue(fillRecord(hal.frameBufferStart() + 95, 95));
    EXPECT_GT(waitHintCount(), 0u);
    EXPECT_GE(dma.completed().size(), 1u);

    dma.runUntilIdle();
    ASSERT_EQ(dma.completed().size(), 96u);
    for (uint16_t i = 0; i < 96; ++i) {
        EXPECT_EQ(dma.completed()[i].nSteps, i);
    }
    EXPECT_EQ(dma.overlappingStarts, 0);
    EXPECT_TRUE(dma.isDmaQueueEmpty());
    EXPECT_FALSE(OSWrappers::isFrameBufferSemaphoreTaken());
}

// The permission gates the first start only. After that each step() completes one record and
// starts its successor, so three records give three successful steps and a fourth that finds
// nothing to do.
TEST_F(DmaTest, HeldRecordsStartWhenTransfersAreAllowedAndChainOnCompletion)
{
    dma.setAllowed(false);
    for (uint16_t i = 1; i <= 3; ++i) {
        dma.addToQueue(fillRecord(hal.frameBufferStart(), i));
    }
    EXPECT_TRUE(dma.started().empty());
    EXPECT_TRUE(OSWrappers::isFrameBufferSemaphoreTaken()) << "queued work owns the frame buffer";

    hal.allowDMATransfers();
    ASSERT_EQ(dma.started().size(), 1u);
    EXPECT_TRUE(dma.isDMARunning());

    // Completion chains the next record even with the permission withdrawn again.
    dma.setAllowed(false);
    EXPECT_TRUE(dma.step());
    EXPECT_EQ(dma.started().size(), 2u);
    EXPECT_TRUE(dma.step());
    EXPECT_TRUE(OSWrappers::isFrameBufferSemaphoreTaken()) << "one record is still running";
    EXPECT_TRUE(dma.step());
    EXPECT_FALSE(dma.step());

    ASSERT_EQ(dma.completed().size(), 3u);
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dma.completed()[i].nSteps, i + 1);
    }
    EXPECT_FALSE(dma.isDMARunning());
    EXPECT_FALSE(OSWrappers::isFrameBufferSemaphoreTaken());
    EXPECT_EQ(dma.overlappingStarts, 0);
}

// With transfers allowed and the engine idle, addToQueue itself starts the record, and it must do
// so with interrupts masked so that a completion cannot interleave with the push.
TEST_F(DmaTest, PushAndStartRunWithInterruptsMasked)
{
    dma.setAllowed(true);
    dma.addToQueue(fillRecord(hal.frameBufferStart(), 1));
    EXPECT_EQ(dma.startsWhileMasked, 1);
    EXPECT_FALSE(interruptsMasked()) << "interrupts are enabled again after the push";
    dma.addToQueue(fillRecord(hal.frameBufferStart(), 2)); // engine busy: queued, not started
    EXPECT_EQ(dma.started().size(), 1u);
    dma.runUntilIdle();
    EXPECT_EQ(dma.startsWhileMasked, 1) << "the chained start comes from the completion interrupt";
    EXPECT_EQ(dma.completed().size(), 2u);
}

TEST_F(DmaTest, ExecuteProgramsAlphaByOperation)
{
    struct Case {
        uint32_t operation;
        bool fill;
        int alpha; // -1: alpha disabled
    } cases[] = {
        {BLIT_OP_FILL_WITH_ALPHA, true, 128},
        {BLIT_OP_FILL, true, -1},
        {BLIT_OP_COPY_WITH_ALPHA, false, 128},
        {BLIT_OP_COPY, false, -1},
        {BLIT_OP_COPY_ARGB8888, false, -1},
        {BLIT_OP_COPY_ARGB8888_WITH_ALPHA, false, -1},
        {BLIT_OP_COPY_A4, false, -1},
        {BLIT_OP_COPY_A8, false, -1},
    };
    // The copy cases have no source to read, so only the programming of the engine is exercised.
    dma.setExecutePixels(false);
    dma.setAllowed(true);
    for (const Case& c : cases) {
        const int fillsBefore = dma.fillSetups;
        const int copiesBefore = dma.copySetups;
        BlitOp op = fillRecord(hal.frameBufferStart(), 1);
        op.operation = c.operation;
        op.alpha = 128;
        dma.addToQueue(op);
        EXPECT_EQ(dma.fillSetups - fillsBefore, c.fill ? 1 : 0) << c.operation;
        EXPECT_EQ(dma.copySetups - copiesBefore, c.fill ? 0 : 1) << c.operation;
        EXPECT_EQ(dma.programmedAlpha(), c.alpha) << c.operation;
        // The engine must be idle before the next case. Otherwise its record would only be queued
        // and the setup counters would not have moved when they are checked.
        dma.runUntilIdle();
    }

    // The engine is idle and allowed here, so the push executes the record at once and the
    // assertion surfaces from addToQueue.
    BlitOp bad = fillRecord(hal.frameBufferStart(), 1);
    bad.operation = BLIT_OP_COPY_WITH_TRANSPARENT_PIXELS;
    EXPECT_GUI_ASSERT(dma.addToQueue(bad), "DMA::execute() invalid BlitOp");
}

TEST_F(DmaTest, FlushWaitsUntilEveryRecordHasCompleted)
{
    dma.flush(); // nothing queued: returns at once
    EXPECT_EQ(waitHintCount(), 0u);

    dma.setAllowed(true);
    dma.setAutoRun(true);
    for (uint16_t i = 0; i < 10; ++i) {
        // Each record fills the first eight pixels of its own row. Pixel (7, 9) therefore belongs
        // to the last record and (8, 9) lies just past it.
        dma.addToQueue(fillRecord(hal.frameBufferStart() + 1024 * i, 8));
    }
    EXPECT_TRUE(OSWrappers::isFrameBufferSemaphoreTaken());
    hal.flushDMA();
    EXPECT_EQ(dma.completed().size(), 10u);
    EXPECT_TRUE(dma.isDmaQueueEmpty());
    EXPECT_FALSE(OSWrappers::isFrameBufferSemaphoreTaken());
    EXPECT_EQ(hal.pixel(7, 9), 0x1234);
    EXPECT_EQ(hal.pixel(8, 9), 0);
}

} // namespace
} // namespace gui::testing
