/*
 * Plays a DMA engine that holds one started record until a test or a wait hint completes it.
 * Starting only logs the record and counts overlapping or masked starts. Completing it optionally
 * paints its pixels, logs it and raises the completion interrupt.
 */
#include "SoftwareDMA.hpp"

#include "SoftwareBlitExecutor.hpp"

namespace gui::testing {

SoftwareDMA::SoftwareDMA(uint16_t slots)
    : DMA_Interface(queueStorage), storage(), queueStorage(storage, slots > MAX_SLOTS ? MAX_SLOTS : slots)
{
    // Reserved up front so that recording never allocates during a frame.
    startedOps.reserve(8192);
    completedOps.reserve(8192);
    addWaitAgent(*this);
}

SoftwareDMA::~SoftwareDMA()
{
    removeWaitAgent(*this);
}

void SoftwareDMA::begin(const BlitOp& op)
{
    if (inFlight) {
        ++overlappingStarts;
    }
    if (interruptsMasked()) {
        ++startsWhileMasked;
    }
    inFlight = true;
    current = op;
    startedOps.push_back(op);
}

bool SoftwareDMA::step()
{
    if (!inFlight || interruptsMasked()) {
        return false;
    }
    if (executePixels && !executeBlitOp(current)) {
        ++rejectedByExecutor;
    }
    // Cleared before the interrupt, because its handler may start the next record, which begin()
    // would otherwise count as overlapping.
    inFlight = false;
    completedOps.push_back(current);
    signalDMAInterrupt();
    return true;
}

int SoftwareDMA::runUntilIdle()
{
    int n = 0;
    while (step()) {
        ++n;
    }
    return n;
}

void SoftwareDMA::onWaitHint()
{
    if (autoRun) {
        step();
    }
}

} // namespace gui::testing
