/*
 * Keeps the exception state of a Cortex-M core: what is pending, what is active and nested, the
 * priority mask, and a SysTick worked out from virtual time. Register accesses arrive through read
 * and write, while code that runs handlers asks nextException and reports back through
 * exceptionEntered and exceptionReturned. The dirty_ flag ties these together: it says that an
 * exception may have become due, so callers can skip the search while it is clear.
 */
#pragma once
// The processor core's own peripherals: NVIC, SysTick and the system control block.
#include <array>
#include <cstdint>
#include <vector>

#include "twin/board.hpp"

namespace twin {

class CoreModel final : public Core, public Device {
public:
    explicit CoreModel(Board& board);

    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    Change change(uint32_t offset) const override; // SysTick's current value counts with time

    Nvic& nvic() override { return nvic_; }
    // Only the pointer is stored, so the table has to stay alive for as long as the model may use
    // it.
    void setVectorTable(const Handler* table, size_t count) override { vectors_ = table; vectorCount_ = count; }
    uint32_t primask() const override { return primask_; }
    void setPrimask(uint32_t value) override;
    // The back of active_ is the running exception and its size the nesting depth; 0, which is no
    // exception's number, means that none is active.
    int activeException() const override { return active_.empty() ? 0 : active_.back(); }
    int nesting() const override { return int(active_.size()); }
    void pendException(int exception) override;
    uint64_t exceptionEntries(int exception) const override;
    bool iCacheEnabled() const override { return ccr_ & (1u << 17); }
    bool dCacheEnabled() const override { return ccr_ & (1u << 16); }
    uint32_t vtor() const override { return vtor_; }
    uint32_t cpacr() const override { return cpacr_; }
    uint32_t fpccr() const override { return fpccr_; }
    uint8_t priorityGrouping() const override { return prigroup_; }
    uint64_t dCacheSetWayOps() const override { return dcisw_; }
    void setExecutor(Executor* executor) override { executor_ = executor; }
    int nextException() override;
    bool exceptionMayBeDue() const override { return dirty_; }
    void exceptionEntered(int exception) override { begin(exception); }
    void exceptionReturned(int exception) override { finish(exception); }
    void mirrorPrimask(uint32_t value) override {
        // Clearing bit 0 can release an exception that was held back, so a change from 1 to 0 asks
        // for a new check. Setting the mask releases nothing and leaves dirty_ as it was.
        if ((primask_ & 1) && !(value & 1)) dirty_ = true;
        primask_ = value & 1;
    }

    void recordFault(uint32_t cfsr, uint32_t hfsr, uint32_t address) override;
    // Event bits accumulate, so an earlier cause stays visible when another one is recorded.
    void recordDebugEvent(uint32_t dfsr) override { dfsr_ |= dfsr; }
    void setDebugState(bool attached, bool halted) override {
        // A halt counts only with a debugger attached: (false, true) leaves halted_ false.
        debugger_ = attached;
        halted_ = attached && halted;
    }

    // The unit that DEMCR's trace enable switches (the cycle counter).
    void setTraceUnit(class DwtModel* dwt) { dwt_ = dwt; }

    // Enters every pending exception that may pre-empt the current execution priority.
    void takeInterrupts();
    bool dirty() const { return dirty_; }
    void clocksChanged();

private:
    int priorityOf(int exception) const; // group-priority key, lower = more urgent
    int subOf(int exception) const;
    int executionPriority() const;
    bool isPending(int exception) const;
    void clearPending(int exception);
    void setActive(int exception, bool on);
    void enter(int exception);
    int takeable(); // the most urgent exception that may pre-empt now, 0 if none
    void begin(int exception);
    void finish(int exception);

    // SysTick
    double sysTickHz() const;
    uint32_t sysTickValue() const;
    void sysTickRestart(uint32_t fromValue);
    void sysTickWrap();

    Board& board_;
    Nvic nvic_;
    // Starts true so that the first check is not skipped.
    bool dirty_ = true;
    const Handler* vectors_ = nullptr;
    size_t vectorCount_ = 0;
    uint32_t primask_ = 0;
    std::vector<int> active_;
    std::array<bool, 16> sysPending_{};
    std::array<bool, 16> sysActive_{};
    std::array<uint64_t, 16> sysEntries_{};
    // ccr_ starts with bits 16 and 17 clear, so both caches report disabled.
    uint32_t vtor_ = 0, ccr_ = 0x00040200, cpacr_ = 0, fpccr_ = 0xC0000000, aircr_ = 0, scr_ = 0, csselr_ = 0, shcsr_ = 0;
    uint8_t prigroup_ = 0;
    uint32_t cfsr_ = 0, hfsr_ = 0, dfsr_ = 0, mmfar_ = 0, bfar_ = 0;
    bool debugger_ = false, halted_ = false;
    uint64_t dcisw_ = 0, icialluOps_ = 0;
    std::array<uint32_t, 1024> other_{}; // read-back storage for registers without behaviour

    uint32_t stCtrl_ = 0, stLoad_ = 0;
    bool stCountFlag_ = false;
    Time stAnchor_ = 0;      // time at which the counter held stAnchorValue_
    uint32_t stAnchorValue_ = 0;
    double stHz_ = 0;
    EventId stEvent_ = kNoEvent;
    bool inTake_ = false;
    Executor* executor_ = nullptr;
    class DwtModel* dwt_ = nullptr;
};

} // namespace twin
