/*
 * Derives a cycle counter from virtual time instead of ticking it: an anchor time, the value held
 * then and a rate give the count at a later time. Changes of rate, enable or value go through
 * rebase first, so cycles already counted are kept.
 */
#include "dwt_model.hpp"

namespace twin {

uint32_t DwtModel::countAt(Time t) const {
    if (!counting() || hz_ <= 0 || t <= anchor_) return anchorValue_;
    return uint32_t(anchorValue_ + timeToCycles(t - anchor_, hz_));
}

void DwtModel::rebase() {
    // Must come first, because countAt still needs the old anchor and rate.
    anchorValue_ = countAt(board_.now());
    anchor_ = board_.now();
    hz_ = board_.rcc().hz(ClockId::Cpu) * board_.config().cycleCounterScale;
}

void DwtModel::traceEnabled(bool on) {
    rebase();
    trace_ = on;
}

void DwtModel::clocksChanged() { rebase(); }

uint32_t DwtModel::read(uint32_t offset) {
    switch (offset) {
    case CTRL: return 0x40000000u | (ctrl_ & 1u); // four comparators, the cycle counter present
    case CYCCNT: return countAt(board_.now());
    case LSR: return 1u | (locked_ ? 2u : 0u);     // a software lock exists; closed or open
    default: return 0;
    }
}

void DwtModel::write(uint32_t offset, uint32_t value) {
    // Handled ahead of the lock check, or a closed lock could not be opened; a value other than
    // the key closes it.
    if (offset == LAR) {
        locked_ = value != kKey;
        return;
    }
    if (locked_ || !trace_) {
        if (offset == CTRL || offset == CYCCNT)
            board_.diagnose(locked_ ? "DWT written while its software lock is closed: ignored"
                                    : "DWT written while trace is disabled (DEMCR.TRCENA): ignored");
        return;
    }
    switch (offset) {
    case CTRL:
        rebase();
        ctrl_ = value;
        return;
    case CYCCNT:
        rebase();
        anchorValue_ = value;
        return;
    default: return;
    }
}

} // namespace twin
