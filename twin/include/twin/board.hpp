#pragma once
// The board twin: the core (exceptions, NVIC, SysTick, system control block), the bus that routes the
// firmware's register accesses to device models, the virtual clock and the board's models.
//
// Time and interrupts
//  - Every register access costs `accessCost` of virtual time. Before the access, events due by then
//    run; after it, pending interrupts that may pre-empt are entered. The real core takes interrupts
//    between any two instructions; the twin takes them after register accesses and at wait hints,
//    which is where the firmware can observe them.
//  - A wait hint costs `waitHintCost`. After `spinHints` hints in a row with no register access in
//    between, the firmware is plainly waiting for something only an event or an interrupt can change:
//    the wait is recognised and from then on every hint moves time to the hint in which the next
//    event falls (hints keep their grid), until the firmware touches a register again. Interrupts are
//    entered after each hint.
//  - Likewise a poll: the same value read from one register `pollReads` times in a row, each pass
//    with the same wait hints and the same length (no other access in between). When the register
//    changes only through events (Device::change), whole passes before the next event are skipped,
//    so the poll ends on the same read as it would pass by pass. A loop ended by a count carries no
//    wait hint and a register that changes with time alone is never skipped: both run their time.
//  - `skipWaits` false (`twin-run --no-skip`) runs every wait pass by pass: the same results, slower.
//  - Counted busy loops that state their duration (`waitFor`) let it pass in one step, events run at
//    their own times on the way and interrupts are entered at once; time spent in handlers is added,
//    as on the chip where the loop stands still meanwhile.
//  - PRIMASK, the NVIC and the exception entry follow the core: see nvic.hpp.
//
// A run is deterministic: same firmware and scenario, same results, bit for bit.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "twin/clock.hpp"
#include "twin/console.hpp"
#include "twin/device.hpp"
#include "twin/electrical.hpp"
#include "twin/gpio.hpp"
#include "twin/nvic.hpp"
#include "twin/pwm.hpp"
#include "twin/rcc.hpp"
#include "twin/sdram.hpp"
#include "twin/time.hpp"
#include "twin/usart.hpp"

namespace twin {

using Handler = void (*)();

struct BoardConfig {
    Time accessCost = ns(10);
    Time waitHintCost = ns(5);
    uint32_t spinHints = 2048;
    uint32_t pollReads = 64;
    bool skipWaits = true; // false: every wait runs pass by pass (the check that skipping is exact)
    uint64_t sdramSeed = 0x5D7A11C0FFEEull; // power-on pattern of the SDRAM
    double hseHz = 8e6;                     // the board's crystal; 0: it never starts
    // Fault injection: the core's cycle counter runs at this multiple of the core clock, so every
    // delay measured on it lasts the inverse share of its time.
    double cycleCounterScale = 1.0;
};

// The core's exception state (the firmware's side of the NVIC, SysTick and the system control block
// are registers of the 0xE000E000 page, modelled here).
class Core {
public:
    virtual ~Core() = default;
    virtual Nvic& nvic() = 0;

    // The firmware's vector table: entry n is the handler of exception n (entry 0, the initial stack
    // pointer, and entry 1, reset, are not called by the twin). Null entries stop the run.
    virtual void setVectorTable(const Handler* table, size_t count) = 0;

    virtual uint32_t primask() const = 0;
    virtual void setPrimask(uint32_t value) = 0;
    // Exception being handled (0 in thread mode) and nesting depth.
    virtual int activeException() const = 0;
    virtual int nesting() const = 0;
    // Pend a core exception (kNmi, kPendSv, kSysTick, ...) or IRQ (kFirstIrq + n).
    virtual void pendException(int exception) = 0;
    virtual uint64_t exceptionEntries(int exception) const = 0;

    virtual bool iCacheEnabled() const = 0;
    virtual bool dCacheEnabled() const = 0;
    virtual uint32_t vtor() const = 0;
    virtual uint32_t cpacr() const = 0;
    // FPCCR: ASPEN (bit 31) marks FP use in CONTROL.FPCA, LSPEN (bit 30) stacks the FP state lazily.
    virtual uint32_t fpccr() const = 0;
    virtual uint8_t priorityGrouping() const = 0; // AIRCR PRIGROUP
    // Set/way invalidations seen (a whole data-cache invalidation is sets x ways of them).
    virtual uint64_t dCacheSetWayOps() const = 0;

    // An instruction-executing processor (the image twin) enters and leaves handlers itself. With one
    // set, the core calls no handler: it tells the processor when an exception may be due; the
    // processor asks nextException() between instructions and reports entries and returns.
    class Executor {
    public:
        virtual ~Executor() = default;
        virtual void exceptionDue() = 0;
    };
    virtual void setExecutor(Executor* executor) = 0;
    // Something changed that may make an exception takeable (nextException() clears it).
    virtual bool exceptionMayBeDue() const = 0;
    // The most urgent pending exception that pre-empts the current execution priority, 0 if none.
    virtual int nextException() = 0;
    virtual void exceptionEntered(int exception) = 0;
    virtual void exceptionReturned(int exception) = 0;
    // The processor's own PRIMASK (set by its instructions), mirrored without taking interrupts.
    virtual void mirrorPrimask(uint32_t value) = 0;

    // Fault and debug status as the system control block shows it, set by the processor that raised
    // the fault or halted. `cfsr` and `hfsr` bits are added (software clears them by writing ones);
    // `address` goes to MMFAR or BFAR when `cfsr` holds that register's valid bit.
    virtual void recordFault(uint32_t cfsr, uint32_t hfsr, uint32_t address) = 0;
    virtual void recordDebugEvent(uint32_t dfsr) = 0;
    // DHCSR: a debugger attached (C_DEBUGEN) and the core halted by it (C_HALT, S_HALT).
    virtual void setDebugState(bool attached, bool halted) = 0;
};

// The system control block's fault status bits (CFSR: MMFSR, BFSR and UFSR in one word; HFSR; DFSR).
namespace fault_bits {
constexpr uint32_t kIaccViol = 1u << 0, kDaccViol = 1u << 1, kMmarValid = 1u << 7;
constexpr uint32_t kIbusErr = 1u << 8, kPreciseErr = 1u << 9, kImpreciseErr = 1u << 10, kBfarValid = 1u << 15;
constexpr uint32_t kUndefInstr = 1u << 16, kInvState = 1u << 17, kInvPc = 1u << 18, kNoCp = 1u << 19;
constexpr uint32_t kUnaligned = 1u << 24, kDivByZero = 1u << 25;
constexpr uint32_t kHfsrVectTbl = 1u << 1, kHfsrForced = 1u << 30, kHfsrDebugEvt = 1u << 31;
constexpr uint32_t kDfsrHalted = 1u << 0, kDfsrBkpt = 1u << 1, kDfsrDwtTrap = 1u << 2;
} // namespace fault_bits

class Board {
public:
    explicit Board(BoardConfig config = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // The board the firmware's hooks talk to: the most recently constructed one still alive. One is
    // created with the default configuration on the first firmware access if none exists.
    static Board& current();
    static Board* currentOrNull();

    const BoardConfig& config() const { return config_; }
    // `twin-run --no-skip`: every wait runs pass by pass (set before the firmware starts).
    void setSkipWaits(bool on) { config_.skipWaits = on; }
    Clock& clock() { return clock_; }
    Time now() const { return clock_.now(); }
    Console& console() { return console_; }
    Core& core();
    Nvic& nvic() { return core().nvic(); }
    Gpio& gpio() { return *gpio_; }
    Rcc& rcc();
    Sdram& sdram();
    Usart& usart1();
    Pwm& tim2();
    // The chip's electrical rules and what broke them (electrical.hpp).
    ElectricalRules& electrical() { return *electrical_; }

    // Models registered with TWIN_REGISTER_DEVICE (and the board's own), by type.
    template <class T>
    T* find() {
        for (auto& d : devices_)
            if (auto* p = dynamic_cast<T*>(d.get())) return p;
        return nullptr;
    }
    Device* findByName(const std::string& name);
    // Attach a model built outside the registry (tests); the board owns it.
    Device& add(std::unique_ptr<Device> device);

    // Firmware-facing hooks (called through twin::busRead/busWrite/waitHint).
    uint32_t busRead(uintptr_t address);
    void busWrite(uintptr_t address, uint32_t value);
    // A debugger's access: the model answers as to the core (a read may clear a flag) but no time
    // passes, nothing is counted or logged and no interrupt is taken. False where no model answers.
    bool debugRead(uintptr_t address, uint32_t& value);
    bool debugWrite(uintptr_t address, uint32_t value);
    void waitHint();
    // A counted busy loop of known duration: lets `duration` pass at once (events run and interrupts
    // are entered on the way; time spent in handlers does not count towards it).
    void waitFor(Time duration);
    // A poll whose passes of `period` repeat exactly: skips the whole passes that end before the next
    // event and returns how many (0 with skipWaits off). For a processor that recognises its own polls.
    uint64_t skipPasses(Time period);
    // A loop reading the cycle counter once a pass of `period` until (count - start) >= cycles, whose
    // last read was too little: skips the passes that would still read too little and end before the
    // next event, and returns how many (0 with skipWaits off).
    uint64_t skipCycleWait(Time period, uint32_t start, uint32_t cycles);
    // That loop, run by the board for the natively compiled firmware (chip::delayCycles).
    void waitCycles(uint32_t start, uint32_t cycles);
    uint32_t cycleCount() const; // the counter's value now
    // How the register at `address` changes (Device::change); Fixed where no model answers.
    Device::Change changeOf(uintptr_t address);
    // Lets time pass up to `t` as if the firmware waited (events run, interrupts are entered).
    void idleUntil(Time t);
    // Ends the run now if a stop is due (for a processor that moves the clock itself).
    void pollStop() {
        if (stopRequested_) stop(stopCode_);
    }
    // Every register write the bus routes, in order, before the model sees it (address, value).
    void onBusWrite(std::function<void(uintptr_t, uint32_t)> fn) { busWriteObserver_ = std::move(fn); }

    // Fault injection: bits of `address` that reads return forced high or low whatever the model
    // says (a ready flag that never comes, a stuck status bit).
    void forceBits(uintptr_t address, uint32_t mask, bool high);
    void clearForcedBits();

    // Ending a run. At `t` (or at stop()), the stop callbacks run in order (flush outputs, write
    // results), then the process ends with `exitCode` without running static destructors: a booted
    // firmware is never taken down any other way. `stopHandler` replaces the process exit (tests
    // of the core); it must not return into the firmware.
    void stopAt(Time t, int exitCode = 0);
    void onStop(std::function<void()> fn) { stopCallbacks_.push_back(std::move(fn)); }
    [[noreturn]] void stop(int exitCode);
    // The exit status the run ends with (for stop callbacks).
    int stopCode() const { return stopCode_; }
    // A model whose events keep coming at one instant (Clock::kStallEvents): virtual time cannot advance.
    // The run ends with this status, its stop callbacks write the results; twinFault() names the model.
    static constexpr int kTwinFaultStatus = 70;
    const std::string& twinFault() const { return twinFault_; }
    // The process's end with its final status (a stop callback may decide it): the exit callbacks run
    // once, in order, with that status (the debugger tells gdb), then the process ends.
    void onExit(std::function<void(int)> fn) { exitCallbacks_.push_back(std::move(fn)); }
    [[noreturn]] void exit(int status);
    void setStopHandler(std::function<void(int)> handler) { stopHandler_ = std::move(handler); }

    struct Counters {
        uint64_t reads = 0, writes = 0, waitHints = 0;
        uint64_t unmapped = 0;   // accesses no model owns
        uint64_t unclocked = 0;  // accesses to a peripheral whose clock is off
        uint64_t jumps = 0;      // skips over recognised waits (spins and polls)
        uint64_t timedWaits = 0; // counted busy loops let pass in one step (waitFor)
    };
    const Counters& counters() const { return counters_; }
    // Human-readable notes of odd accesses (first few of each kind), for reports.
    const std::vector<std::string>& diagnostics() const { return diagnostics_; }
    void diagnose(std::string text);

private:
    struct Forced {
        uintptr_t address;
        uint32_t high, low;
    };
    Device* deviceAt(uintptr_t address);
    void beforeAccess();
    void afterAccess();
    [[noreturn]] void timeStalled(const char* owner);

    BoardConfig config_;
    Clock clock_;
    Console console_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<Device*> busMap_; // sorted by base
    Device* lastHit_ = nullptr;
    std::unique_ptr<Gpio> gpio_;
    class Models;
    std::unique_ptr<Models> models_;
    std::unique_ptr<ElectricalRules> electrical_;
    std::vector<Forced> forced_;
    std::vector<std::function<void()>> stopCallbacks_;
    std::vector<std::function<void(int)>> exitCallbacks_;
    bool exiting_ = false;
    std::function<void(int)> stopHandler_;
    std::function<void(uintptr_t, uint32_t)> busWriteObserver_;
    EventId stopEvent_ = kNoEvent;
    int stopCode_ = 0;
    bool stopping_ = false;
    bool stopRequested_ = false;
    Counters counters_;
    std::vector<std::string> diagnostics_;
    std::string twinFault_;
    uint32_t spin_ = 0;
    bool waiting_ = false; // a recognised spin: hints jump until the next register access
    uintptr_t pollAddress_ = 0;
    uint32_t pollValue_ = 0;
    uint32_t pollCount_ = 0;  // passes in a row like the one before
    Time pollAt_ = 0, pollPeriod_ = 0;
    uint64_t pollEvents_ = 0; // events run by the end of the last read
    uint32_t pollHints_ = 0, hintsSinceAccess_ = 0;
    Board* previous_ = nullptr;
};

// The board's own models: the board's assembly (twin/board/assembly.cpp) registers the function that
// builds them into `devices`, in the order they are connected, before the models registered with
// TWIN_REGISTER_DEVICE. The core knows none of them but its processor core: it finds the RCC, the SDRAM
// controller, USART1 and TIM2 among them by the interfaces above.
using BoardAssembly = void (*)(Board& board, std::vector<std::unique_ptr<Device>>& devices);
struct BoardAssemblyRegistration {
    explicit BoardAssemblyRegistration(BoardAssembly assembly);
};

// The fixed-address host mappings: the peripheral windows of the register map, the core's system
// control page and the SDRAM. Idempotent; aborts the process with a message if a window is taken.
void mapChipMemory();

// The chip's address windows mapChipMemory() places, in address order.
struct ChipWindow {
    uintptr_t base;
    size_t size;
    const char* what;
    bool required; // false: register windows, which the register cell never dereferences
    bool registers; // register windows and the core's private peripherals (not the SDRAM)
};
const std::vector<ChipWindow>& chipWindows();

} // namespace twin
