// The core's private peripherals: NVIC, SysTick and the system control block, and exception entry.
#include <cstdio>

#include "core/core_model.hpp"
#include "core/dwt_model.hpp"

namespace twin {
namespace {

constexpr uint32_t kScsBase = 0xE000E000;
// Priority bytes live in host memory at their real addresses, so the firmware may access them as
// words through the register cell or as bytes: NVIC IPR at 0xE000E400, SHPR at 0xE000ED18.
volatile uint8_t* ipr() { return reinterpret_cast<volatile uint8_t*>(uintptr_t(kScsBase + 0x400)); }
volatile uint8_t* shpr() { return reinterpret_cast<volatile uint8_t*>(uintptr_t(kScsBase + 0xD18)); }

// Larger than any configurable priority, whose highest value is 0xF0, so with no handler active
// and PRIMASK clear any enabled pending interrupt can be taken.
constexpr int kThreadPriority = 256;

} // namespace

// Only the upper four bits count: the firmware may store 0x5F as a byte, and it acts as 0x50.
uint8_t Nvic::priority(int irq) const { return valid(irq) ? uint8_t(ipr()[irq] & 0xF0) : 0; }

// A rising edge makes the interrupt pending; repeating an asserted line does not. Lowering the
// line leaves the pending state alone, and finish() handles a line still high when the handler
// ends.
void Nvic::setLine(int irq, bool asserted) {
    if (!valid(irq)) return;
    if (asserted && !lines_[irq]) {
        pending_[irq] = true;
        markDirty();
    }
    lines_[irq] = asserted;
}

// Pends without touching the line, so one pulse leads to one handler run and finish() does not
// repeat it.
void Nvic::pulse(int irq) {
    if (!valid(irq)) return;
    pending_[irq] = true;
    markDirty();
}

CoreModel::CoreModel(Board& board) : Device("core", kScsBase, 0x1000), board_(board) {
    // The NVIC raises the core's own flag, so a change of line state makes the next
    // takeInterrupts() look again.
    nvic_.dirty_ = &dirty_;
    for (int i = 0; i < 240; ++i) ipr()[i] = 0;
    for (int i = 0; i < 12; ++i) shpr()[i] = 0;
}

// ---------------------------------------------------------------- exception priorities
int CoreModel::priorityOf(int exception) const {
    uint8_t raw;
    switch (exception) {
    case kNmi: return -2;
    case kHardFault: return -1;
    case kMemManage: case kBusFault: case kUsageFault: case kSvCall: case kDebugMon: case kPendSv: case kSysTick:
        // The byte array starts at exception 4: MemManage uses byte 0 and SysTick, exception 15,
        // uses byte 11.
        raw = shpr()[exception - 4] & 0xF0;
        break;
    default:
        raw = nvic_.priority(exception - kFirstIrq);
        break;
    }
    // Group priority: the bits above the PRIGROUP split point.
    const uint32_t subBits = prigroup_ + 1u;
    // With prigroup_ 4 the low five bits are subpriority: raw 0x70 gives group priority 0x60, and
    // subOf() gives 0x10. With prigroup_ 7 all configurable exceptions share group 0 and cannot
    // pre-empt each other.
    return int((raw >> subBits) << subBits);
}

// The subpriority only orders exceptions that are pending together; it does not let one pre-empt
// another.
int CoreModel::subOf(int exception) const {
    if (exception < kMemManage) return 0;
    const uint8_t raw = exception < kFirstIrq ? uint8_t(shpr()[exception - 4] & 0xF0) : nvic_.priority(exception - kFirstIrq);
    return raw & ((1 << (prigroup_ + 1)) - 1);
}

// Lower numbers are more urgent. PRIMASK raises the level to 0, and since takeable() wants a
// strictly lower number, only NMI and HardFault at -2 and -1 still get through.
int CoreModel::executionPriority() const {
    int p = kThreadPriority;
    for (int e : active_) p = std::min(p, priorityOf(e));
    if (primask_ & 1) p = std::min(p, 0);
    return p;
}

// System exceptions are not checked against an enable bit here. An interrupt that is pending while
// disabled stays recorded and counts once it is enabled.
bool CoreModel::isPending(int exception) const {
    if (exception < kFirstIrq) return sysPending_[size_t(exception)];
    const int irq = exception - kFirstIrq;
    return nvic_.pending_[size_t(irq)] && nvic_.enabled_[size_t(irq)];
}

void CoreModel::clearPending(int exception) {
    if (exception < kFirstIrq) sysPending_[size_t(exception)] = false;
    else nvic_.pending_[size_t(exception - kFirstIrq)] = false;
}

void CoreModel::setActive(int exception, bool on) {
    if (exception < kFirstIrq) sysActive_[size_t(exception)] = on;
    else nvic_.active_[size_t(exception - kFirstIrq)] = on;
}

// Numbers 0, 1 and below are ignored; those from kFirstIrq up go to the NVIC, which checks the
// range.
void CoreModel::pendException(int exception) {
    if (exception >= kFirstIrq) {
        nvic_.pulse(exception - kFirstIrq);
        return;
    }
    if (exception > 1 && exception < 16) {
        sysPending_[size_t(exception)] = true;
        dirty_ = true;
    }
}

uint64_t CoreModel::exceptionEntries(int exception) const {
    if (exception >= kFirstIrq) return nvic_.entries(exception - kFirstIrq);
    return exception >= 0 && exception < 16 ? sysEntries_[size_t(exception)] : 0;
}

void CoreModel::setPrimask(uint32_t value) {
    const bool wasSet = primask_ & 1;
    primask_ = value & 1;
    if (wasSet && !primask_) {
        dirty_ = true;
        takeInterrupts(); // CPSIE: a pending interrupt is taken at once
    }
}

// Candidates are visited in ascending number and replaced only by a strictly better one, so a full
// tie goes to the lowest number: IRQ 5 beats IRQ 9 at equal priorities. Zero means nothing can be
// taken, which includes a candidate whose priority merely equals the current level.
int CoreModel::takeable() {
    int best = 0, bestPrio = 0, bestSub = 0;
    auto consider = [&](int e) {
        const int p = priorityOf(e), s = subOf(e);
        if (!best || p < bestPrio || (p == bestPrio && s < bestSub)) {
            best = e;
            bestPrio = p;
            bestSub = s;
        }
    };
    for (int e = kNmi; e < kFirstIrq; ++e)
        if (sysPending_[size_t(e)]) consider(e);
    for (int i = 0; i < irq::kCount; ++i)
        if (nvic_.pending_[size_t(i)] && nvic_.enabled_[size_t(i)]) consider(kFirstIrq + i);
    if (!best || bestPrio >= executionPriority()) return 0;
    return best;
}

// Only chooses an exception; pending and active state change in begin() and finish().
int CoreModel::nextException() {
    dirty_ = false;
    return takeable();
}

// Without an executor a handler is a plain call on the host stack, and its register accesses lead
// back here. The nesting is bounded because each level needs a strictly lower priority number than
// those already active.
void CoreModel::takeInterrupts() {
    if (executor_) { // the processor enters handlers between its instructions
        if (dirty_) executor_->exceptionDue();
        return;
    }
    if (inTake_) return; // the loop below re-checks after every handler
    inTake_ = true;
    while (dirty_) {
        dirty_ = false;
        const int best = takeable();
        if (!best) break;
        inTake_ = false; // a handler's own accesses may pre-empt it in turn
        enter(best);
        inTake_ = true;
        dirty_ = true; // returning lowers the execution priority: look again
    }
    inTake_ = false;
}

// Pending is cleared before the handler runs, so an edge that arrives during it is kept and causes
// another run.
void CoreModel::begin(int exception) {
    clearPending(exception);
    setActive(exception, true);
    active_.push_back(exception);
    if (exception < kFirstIrq) ++sysEntries_[size_t(exception)];
    else ++nvic_.entries_[size_t(exception - kFirstIrq)];
}

// Removes the most recent entry, so exceptions must finish in the reverse order of their start. If
// the handler did not make its source lower the line, the interrupt becomes pending again and the
// handler runs once more.
void CoreModel::finish(int exception) {
    if (!active_.empty()) active_.pop_back();
    setActive(exception, false);
    if (exception >= kFirstIrq) {
        const int irq = exception - kFirstIrq;
        if (nvic_.lines_[size_t(irq)]) nvic_.pending_[size_t(irq)] = true; // level still asserted
    }
    dirty_ = true;
}

// A null entry or a number beyond the table ends the run: stop() does not return, so h is not
// called when null.
void CoreModel::enter(int exception) {
    begin(exception);
    Handler h = (vectors_ && size_t(exception) < vectorCount_) ? vectors_[exception] : nullptr;
    if (!h) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "exception %d taken with no handler in the vector table", exception);
        board_.diagnose(buf);
        board_.stop(5);
    }
    h();
    finish(exception);
}

// ---------------------------------------------------------------- SysTick
double CoreModel::sysTickHz() const {
    const double cpu = board_.rcc().hz(ClockId::Cpu);
    // CTRL bit 2 selects the processor clock; otherwise it is an eighth of it, 50 MHz for a 400
    // MHz core.
    return (stCtrl_ & 4) ? cpu : cpu / 8.0;
}

// The counter is not stepped but computed from the value and time of the last anchor. While
// disabled, the anchor value is the frozen count.
uint32_t CoreModel::sysTickValue() const {
    if (!(stCtrl_ & 1) || stHz_ <= 0) return stAnchorValue_;
    const uint64_t c = timeToCycles(board_.now() - stAnchor_, stHz_);
    if (c <= stAnchorValue_) return uint32_t(stAnchorValue_ - c);
    if (stLoad_ == 0) return 0;
    // With an anchor value of 3 and LOAD 9, three clocks reach 0, the fourth reads 9 again, the
    // thirteenth reads 0 and the fourteenth 9: a period of LOAD + 1.
    const uint64_t after = (c - stAnchorValue_ - 1) % (uint64_t(stLoad_) + 1);
    return uint32_t(stLoad_ - after);
}

// Cancels the old event first so that only one wrap is outstanding. It overwrites the anchor and
// frequency, so a caller that wants to keep the count must compute it beforehand.
void CoreModel::sysTickRestart(uint32_t fromValue) {
    board_.clock().cancel(stEvent_);
    stEvent_ = kNoEvent;
    stAnchor_ = board_.now();
    stAnchorValue_ = fromValue;
    stHz_ = sysTickHz();
    if (!(stCtrl_ & 1) || stHz_ <= 0) return;
    uint32_t cycles = fromValue;
    if (cycles == 0) { // reloads on the next clock, then counts LOAD clocks down to zero
        if (stLoad_ == 0) return;
        // LOAD 399999 gives 400000 clocks, which is 1 ms at 400 MHz.
        cycles = stLoad_ + 1;
    }
    stEvent_ = board_.clock().at(later(stAnchor_, cyclesToTime(cycles, stHz_)), [this] { sysTickWrap(); }, "SysTick");
}

// The clock has already dropped this event, so its id is cleared before a new one is scheduled.
// The count flag is set even when CTRL bit 1 leaves the exception off.
void CoreModel::sysTickWrap() {
    stEvent_ = kNoEvent;
    stCountFlag_ = true;
    if (stCtrl_ & 2) pendException(kSysTick);
    // Counter at 0 now; it reloads on the next clock.
    sysTickRestart(0);
}

void CoreModel::clocksChanged() {
    if (!(stCtrl_ & 1)) return;
    const double hz = sysTickHz();
    if (hz == stHz_) return;
    // The argument is evaluated first, with the old frequency still in stHz_, so the count carries
    // on from the right value at the new rate.
    sysTickRestart(sysTickValue());
}

// Status bits add up until the firmware clears them. An address register is replaced only when its
// valid bit comes with this fault.
void CoreModel::recordFault(uint32_t cfsr, uint32_t hfsr, uint32_t address) {
    cfsr_ |= cfsr;
    hfsr_ |= hfsr;
    if (cfsr & fault_bits::kMmarValid) mmfar_ = address;
    if (cfsr & fault_bits::kBfarValid) bfar_ = address;
}

// ---------------------------------------------------------------- registers
Device::Change CoreModel::change(uint32_t offset) const {
    // The current value moves without any event, so Board::busRead() must not skip passes that
    // poll it.
    return offset == 0x018 ? Change::WithTime : Change::OnEvent; // SysTick VAL
}

uint32_t CoreModel::read(uint32_t offset) {
    if (offset >= 0x400 && offset < 0x4F0) {
        const uint32_t i = offset - 0x400;
        return uint32_t(ipr()[i] & 0xF0) | uint32_t(ipr()[i + 1] & 0xF0) << 8 | uint32_t(ipr()[i + 2] & 0xF0) << 16 |
               uint32_t(ipr()[i + 3] & 0xF0) << 24;
    }
    // Each word covers 32 interrupts: offset 0x104 with base 0x100 starts at IRQ 32. Bits beyond
    // the last interrupt read as 0.
    auto bits = [&](const auto& arr, uint32_t base) {
        uint32_t v = 0;
        const uint32_t first = (offset - base) / 4 * 32;
        for (uint32_t b = 0; b < 32; ++b)
            if (first + b < uint32_t(irq::kCount) && arr[first + b]) v |= 1u << b;
        return v;
    };
    // The set and clear registers are two views of one state and read the same.
    if (offset >= 0x100 && offset < 0x120) return bits(nvic_.enabled_, 0x100);
    if (offset >= 0x180 && offset < 0x1A0) return bits(nvic_.enabled_, 0x180);
    if (offset >= 0x200 && offset < 0x220) return bits(nvic_.pending_, 0x200);
    if (offset >= 0x280 && offset < 0x2A0) return bits(nvic_.pending_, 0x280);
    if (offset >= 0x300 && offset < 0x320) return bits(nvic_.active_, 0x300);
    switch (offset) {
    case 0x010: {
        uint32_t v = stCtrl_ | (stCountFlag_ ? 1u << 16 : 0);
        stCountFlag_ = false; // cleared by reading
        return v;
    }
    case 0x014: return stLoad_;
    case 0x018: return sysTickValue();
    case 0x01C: return 0x40000000u | 399999u; // no reference clock; 1 ms at 400 MHz
    case 0xD00: return 0x411FC272; // Cortex-M7 r1p2
    case 0xD04: {
        uint32_t v = uint32_t(activeException()) & 0x1FF;
        int pendingBest = 0;
        for (int e = kNmi; e < kFirstIrq && !pendingBest; ++e)
            if (sysPending_[size_t(e)]) pendingBest = e;
        for (int i = 0; i < irq::kCount && !pendingBest; ++i)
            if (isPending(kFirstIrq + i)) pendingBest = kFirstIrq + i;
        v |= uint32_t(pendingBest & 0x1FF) << 12;
        for (int i = 0; i < irq::kCount; ++i)
            if (nvic_.pending_[size_t(i)]) { v |= 1u << 22; break; }
        if (active_.size() <= 1) v |= 1u << 11;
        if (sysPending_[kPendSv]) v |= 1u << 28;
        if (sysPending_[kSysTick]) v |= 1u << 26;
        if (sysPending_[kNmi]) v |= 1u << 31;
        return v;
    }
    case 0xD08: return vtor_;
    case 0xD0C: return 0xFA050000u | (uint32_t(prigroup_) << 8) | (aircr_ & 0x8000);
    case 0xD10: return scr_;
    case 0xD14: return ccr_;
    case 0xD18: case 0xD1C: case 0xD20: {
        const uint32_t i = offset - 0xD18;
        return uint32_t(shpr()[i] & 0xF0) | uint32_t(shpr()[i + 1] & 0xF0) << 8 | uint32_t(shpr()[i + 2] & 0xF0) << 16 |
               uint32_t(shpr()[i + 3] & 0xF0) << 24;
    }
    case 0xD24: return shcsr_;
    case 0xD28: return cfsr_;
    case 0xD2C: return hfsr_;
    case 0xD30: return dfsr_;
    case 0xD34: return mmfar_;
    case 0xD38: return bfar_;
    case 0xD3C: return 0; // AFSR: this chip signals no auxiliary faults
    case 0xD78: return 0x09000003; // CLIDR: level 1 instruction and data caches
    case 0xD7C: return 0x8303C003; // CTR
    case 0xD80: // CCSIDR of the cache selected in CSSELR (16 KB each, 32-byte lines)
        return (csselr_ & 1) ? 0xF01FE009u /* I: 2 ways, 256 sets */ : 0xF00FE019u /* D: 4 ways, 128 sets */;
    case 0xD84: return csselr_;
    case 0xD88: return cpacr_;
    // DHCSR: C_DEBUGEN with a debugger attached; C_HALT and S_HALT while it holds the core (only the
    // debugger reads it then); S_REGRDY, the register transfer always complete.
    case 0xDF0: return (debugger_ ? 1u : 0u) | (halted_ ? (1u << 1 | 1u << 17) : 0u) | 1u << 16;
    case 0xF34: return fpccr_;
    // Registers without a case of their own act as plain storage and give back what was last
    // written.
    default: return other_[offset / 4];
    }
}

void CoreModel::write(uint32_t offset, uint32_t value) {
    if (offset >= 0x400 && offset < 0x4F0) {
        const uint32_t i = offset - 0x400;
        for (uint32_t b = 0; b < 4; ++b) ipr()[i + b] = uint8_t((value >> (8 * b)) & 0xF0);
        // A new priority may let an already pending interrupt in, so the core has to look again.
        dirty_ = true;
        return;
    }
    // Ones act and zeros are ignored, so the firmware can set or clear one interrupt without
    // reading the others first.
    auto forBits = [&](uint32_t base, auto&& fn) {
        const uint32_t first = (offset - base) / 4 * 32;
        for (uint32_t b = 0; b < 32; ++b)
            if ((value >> b & 1) && first + b < uint32_t(irq::kCount)) fn(first + b);
        dirty_ = true;
    };
    if (offset >= 0x100 && offset < 0x120) return forBits(0x100, [&](uint32_t i) { nvic_.enabled_[i] = true; });
    if (offset >= 0x180 && offset < 0x1A0) return forBits(0x180, [&](uint32_t i) { nvic_.enabled_[i] = false; });
    if (offset >= 0x200 && offset < 0x220) return forBits(0x200, [&](uint32_t i) { nvic_.pending_[i] = true; });
    if (offset >= 0x280 && offset < 0x2A0) return forBits(0x280, [&](uint32_t i) { nvic_.pending_[i] = false; });
    switch (offset) {
    case 0x010: {
        const bool wasOn = stCtrl_ & 1;
        // Read before stCtrl_ changes, because the result depends on the old enable bit. Switching
        // off freezes this count, and switching on resumes from the frozen one.
        const uint32_t current = sysTickValue();
        stCtrl_ = value & 7;
        if (!(stCtrl_ & 1)) {
            board_.clock().cancel(stEvent_);
            stEvent_ = kNoEvent;
            stAnchorValue_ = current;
        } else {
            sysTickRestart(wasOn ? current : stAnchorValue_);
        }
        return;
    }
    case 0x014: stLoad_ = value & 0xFFFFFF; return;
    case 0x018: // any write clears the counter and the count flag
        stCountFlag_ = false;
        stAnchorValue_ = 0;
        // A running counter reloads on the next clock. Restarting this way neither sets the count
        // flag nor pends the exception, which sysTickWrap() alone does.
        if (stCtrl_ & 1) sysTickRestart(0);
        return;
    case 0xD04:
        if (value & (1u << 31)) pendException(kNmi);
        if (value & (1u << 28)) pendException(kPendSv);
        // The clear bits are handled after the set bits, so a write with both leaves PendSV not
        // pending; SysTick below works alike.
        if (value & (1u << 27)) sysPending_[kPendSv] = false;
        if (value & (1u << 26)) pendException(kSysTick);
        if (value & (1u << 25)) sysPending_[kSysTick] = false;
        return;
    // The table is 128-byte aligned, so the low seven bits are dropped. enter() looks handlers up
    // in vectors_, not through this value.
    case 0xD08: vtor_ = value & 0xFFFFFF80u; return;
    case 0xD0C:
        // Without the key in the upper half the whole write is dropped, the priority grouping
        // included.
        if ((value >> 16) != 0x05FA) {
            board_.diagnose("AIRCR written without its key: ignored");
            return;
        }
        prigroup_ = uint8_t((value >> 8) & 7);
        dirty_ = true;
        if (value & 4) {
            board_.diagnose("system reset requested");
            board_.stop(4);
        }
        return;
    case 0xD10: scr_ = value & 0x16; return;
    case 0xD14: ccr_ = value & 0x0007031B; return;
    case 0xD18: case 0xD1C: case 0xD20:
        for (uint32_t b = 0; b < 4; ++b) shpr()[offset - 0xD18 + b] = uint8_t((value >> (8 * b)) & 0xF0);
        dirty_ = true;
        return;
    case 0xD24: shcsr_ = value; return;
    // The status registers clear the bits written as ones; the address registers keep what is written.
    case 0xD28: cfsr_ &= ~value; return;
    case 0xD2C: hfsr_ &= ~value; return;
    case 0xD30: dfsr_ &= ~value; return;
    case 0xD34: mmfar_ = value; return;
    case 0xD38: bfar_ = value; return;
    case 0xD3C: return;
    // DHCSR: software cannot enable halting debug; the debugger's own requests come through its server.
    case 0xDF0: return;
    case 0xD84: csselr_ = value & 0xF; return;
    case 0xD88: cpacr_ = value & 0x00F00000u; return;
    case 0xF34: fpccr_ = (fpccr_ & 0x3FFFFFFFu) | (value & 0xC0000000u); return; // ASPEN, LSPEN
    case 0xDFC: // DEMCR: TRCENA switches the trace units, the cycle counter among them
        // The exclusive-or finds a change of bit 24, so the trace unit hears of real switches
        // only, not of rewrites with the same setting.
        if (dwt_ && ((other_[offset / 4] ^ value) & (1u << 24))) dwt_->traceEnabled(value & (1u << 24));
        other_[offset / 4] = value;
        return;
    // Raises an interrupt by number from software; pulse() ignores numbers out of range.
    case 0xF00: nvic_.pulse(int(value & 0x1FF)); return; // STIR
    case 0xF50: ++icialluOps_; return;                  // ICIALLU
    case 0xF60: ++dcisw_; return;                       // DCISW
    default: other_[offset / 4] = value; return;
    }
}

} // namespace twin
