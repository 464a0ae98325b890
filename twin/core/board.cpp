/*
 * Builds a simulated board from an assembly and registered devices, then carries the firmware's
 * register accesses and waits to them on one simulated clock. An access first charges its time,
 * which runs the events due by then, next finds the device by address, and last lets the core take
 * interrupts. Repeated polls and wait hints are recognised as waiting, and the clock then jumps
 * towards the next event while keeping the timing the firmware would have seen. Events only set
 * flags such as stopRequested_ or the core's dirty state; the board acts on them after the clock
 * has moved. The free functions at the end work on whichever board is current.
 */
#include "twin/board.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/core_model.hpp"
#include "core/dwt_model.hpp"
#include "core/storage_device.hpp"

namespace twin {
namespace {

struct Registered {
    std::string name;
    DeviceFactory factory;
};

// Built on first use, so registration objects in other translation units can append during static
// initialisation, whatever order the units are initialised in.
std::vector<Registered>& registry() {
    static std::vector<Registered> r;
    return r;
}

BoardAssembly& assembly() {
    static BoardAssembly a = nullptr;
    return a;
}

// Set by the constructor and put back by the destructor, so boards may nest.
Board* g_current = nullptr;

// The board's own models, found among what the assembly built by the interface the core uses.
template <class T>
T* ownModel(Board& board, const char* what) {
    // A missing model ends the process here because the accessors below dereference these pointers
    // without a check.
    T* model = board.find<T>();
    if (!model) {
        std::fprintf(stderr, "twin: the board's assembly built no %s\n", what);
        std::abort();
    }
    return model;
}

} // namespace

DeviceRegistration::DeviceRegistration(const char* name, DeviceFactory factory) {
    registry().push_back({name, factory});
}

// There is one slot: a second registration replaces the first.
BoardAssemblyRegistration::BoardAssemblyRegistration(BoardAssembly a) { assembly() = a; }

// A negative gate means the device has no clock gate. A device not yet attached to a board also
// counts as clocked.
bool StorageDevice::clocked() const {
    return gate_ < 0 || board_ == nullptr || board_->rcc().enabled(PeriphClock(gate_));
}

// Borrowed pointers to devices found on the board. They stay null until the assembly has returned,
// so a device constructor that the assembly runs must not call accessors such as rcc() or core().
class Board::Models {
public:
    CoreModel* core = nullptr;
    Rcc* rcc = nullptr;
    Sdram* sdram = nullptr;
    Usart* usart1 = nullptr;
    Pwm* tim2 = nullptr;
    DwtModel* dwt = nullptr;
};

Board::Board(BoardConfig config)
    : config_(config), models_(std::make_unique<Models>()), electrical_(std::make_unique<ElectricalRules>(*this)) {
    // Must come before the assembly: the core model's constructor already writes its priority
    // bytes at the chip's real addresses.
    mapChipMemory();
    previous_ = g_current;
    // Done before any device is built, so a hook called during construction reaches this board and
    // does not start the fallback one.
    g_current = this;
    gpio_ = std::make_unique<Gpio>(*this);

    if (!assembly()) {
        std::fprintf(stderr, "twin: no board assembly is linked (twin/board)\n");
        std::abort();
    }
    assembly()(*this, devices_);
    models_->core = ownModel<CoreModel>(*this, "processor core");
    models_->rcc = ownModel<Rcc>(*this, "RCC");
    models_->sdram = ownModel<Sdram>(*this, "SDRAM controller");
    models_->usart1 = ownModel<Usart>(*this, "USART1");
    models_->tim2 = ownModel<Pwm>(*this, "TIM2");
    models_->dwt = ownModel<DwtModel>(*this, "cycle counter");
    models_->core->setTraceUnit(models_->dwt);

    // Sorts a copy by name, since the order of static initialisation across units is not fixed;
    // device creation then no longer depends on link order, except between equal names.
    auto regs = registry();
    std::stable_sort(regs.begin(), regs.end(), [](const Registered& a, const Registered& b) { return a.name < b.name; });
    // A factory may return null, in which case no device is added for it.
    for (auto& r : regs)
        if (auto dev = r.factory(*this)) devices_.push_back(std::move(dev));

    // A device of size zero has no address window: it can be found by name but not through the
    // bus.
    for (auto& d : devices_)
        if (d->size() != 0) busMap_.push_back(d.get());
    std::sort(busMap_.begin(), busMap_.end(), [](Device* a, Device* b) { return a->base() < b->base(); });
    for (size_t i = 1; i < busMap_.size(); ++i)
        if (busMap_[i - 1]->base() + busMap_[i - 1]->size() > busMap_[i]->base())
            diagnose("address windows of " + busMap_[i - 1]->name() + " and " + busMap_[i]->name() + " overlap");
    // Connecting waits until the devices above exist and are mapped, so a device can look up
    // another whatever their order.
    for (auto& d : devices_) d->connect(*this);
    // SysTick computes its count from an anchor and a frequency, so it has to re-anchor when the
    // clock tree changes.
    models_->rcc->onChange([this] {
        models_->core->clocksChanged();
        models_->dwt->clocksChanged();
    });
}

Board::~Board() {
    if (g_current == this) g_current = previous_;
}

// The constructor itself sets g_current, so the fallback pointer needs no further use. It is not
// deleted, and the static limits it to one construction.
Board& Board::current() {
    if (!g_current) {
        static Board* fallback = new Board();
        (void)fallback;
    }
    return *g_current;
}

Board* Board::currentOrNull() { return g_current; }

Core& Board::core() { return *models_->core; }
Rcc& Board::rcc() { return *models_->rcc; }
Sdram& Board::sdram() { return *models_->sdram; }
Usart& Board::usart1() { return *models_->usart1; }
Pwm& Board::tim2() { return *models_->tim2; }

// The first match in creation order wins; null when there is none.
Device* Board::findByName(const std::string& name) {
    for (auto& d : devices_)
        if (d->name() == name) return d.get();
    return nullptr;
}

// The reference stays valid after the move because the vector takes over the pointer, not the
// object. Windows are half open, so one that ends at 0x2000 does not overlap one that starts
// there. An overlap is reported but the device is still added.
Device& Board::add(std::unique_ptr<Device> device) {
    Device& d = *device;
    devices_.push_back(std::move(device));
    if (d.size() != 0) {
        for (Device* o : busMap_)
            if (d.base() < o->base() + o->size() && o->base() < d.base() + d.size())
                diagnose("address windows of " + o->name() + " and " + d.name() + " overlap");
        busMap_.push_back(&d);
        std::stable_sort(busMap_.begin(), busMap_.end(), [](Device* a, Device* b) { return a->base() < b->base(); });
        // The new window may now be the right answer for an address the cached device covered.
        lastHit_ = nullptr;
    }
    d.connect(*this);
    return d;
}

// Keeps the first 200 messages and drops later ones, so a loop that keeps failing cannot grow the
// list without limit.
void Board::diagnose(std::string text) {
    if (diagnostics_.size() < 200) diagnostics_.push_back("[" + std::to_string(toUs(now())) + " us] " + std::move(text));
}

// The subtraction is unsigned, so an address below the base wraps to a huge offset and fails the
// same single comparison as one past the end.
Device* Board::deviceAt(uintptr_t address) {
    if (lastHit_ && address - lastHit_->base() < lastHit_->size()) return lastHit_;
    auto it = std::upper_bound(busMap_.begin(), busMap_.end(), address,
                               [](uintptr_t a, Device* d) { return a < d->base(); });
    // The candidate is the last window that starts at or below the address: with bases 0x1000 and
    // 0x2000, address 0x1800 makes upper_bound give 0x2000, and the one before it is 0x1000.
    if (it == busMap_.begin()) return nullptr;
    Device* d = *(it - 1);
    if (address - d->base() >= d->size()) return nullptr;
    lastHit_ = d;
    return d;
}

// A register access ends a recognised wait. Its cost is charged before the device is touched, so
// the access sees the effect of events that fall within it.
void Board::beforeAccess() {
    spin_ = 0;
    waiting_ = false;
    clock_.advanceTo(clock_.now() + config_.accessCost);
    if (stopRequested_) stop(stopCode_);
}

// Handlers for whatever the access raised run before the firmware gets control back. They can
// advance time themselves, hence the stop check after them.
void Board::afterAccess() {
    if (models_->core->dirty()) models_->core->takeInterrupts();
    if (stopRequested_) stop(stopCode_);
}

uint32_t Board::busRead(uintptr_t address) {
    beforeAccess();
    ++counters_.reads;
    uint32_t value = 0;
    Device* d = deviceAt(address);
    if (!d) {
        // Reads and writes share this count: the first 20 unmapped accesses together are reported,
        // the rest only counted.
        if (counters_.unmapped++ < 20) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "read of unmodelled address 0x%08lx", static_cast<unsigned long>(address));
            diagnose(buf);
        }
    } else if (!d->clocked()) {
        if (counters_.unclocked++ < 20) diagnose("read of " + d->name() + " while its clock is off");
    } else {
        // The device sees word offsets: 0x401 becomes 0x400 and the whole word is returned.
        value = d->read(uint32_t(address - d->base()) & ~3u);
    }
    for (const Forced& f : forced_)
        if (f.address == address) value = (value | f.high) & ~f.low;

    // A poll: the same value read again after a pass of wait hints like the last one (the firmware's
    // mark of a wait: counted loops carry none). Once recognised, whole passes that no event can end
    // are skipped, so the poll ends on the same read as without skipping.
    // A pass in which an event ran is not like the others: the firmware has yet to see what it did.
    const Time at = clock_.now();
    // The first read only records address and value, the second sets the count to 1, and a third
    // after an equal pass makes it 2. With pollReads at 3 the skip is therefore first tried on the
    // fourth read.
    if (address == pollAddress_ && value == pollValue_ && hintsSinceAccess_ > 0) {
        const Time period = at - pollAt_;
        if (period == pollPeriod_ && hintsSinceAccess_ == pollHints_ && clock_.eventsRun() == pollEvents_) ++pollCount_;
        else pollCount_ = 1;
        pollPeriod_ = period;
        pollHints_ = hintsSinceAccess_;
        // A WithTime register, such as SysTick's current value, changes without any event, so
        // jumping towards the next event could pass over the value the firmware waits for.
        if (pollCount_ >= config_.pollReads && d && d->change(uint32_t(address - d->base()) & ~3u) != Device::Change::WithTime)
            skipPasses(period);
    } else {
        pollAddress_ = address;
        pollValue_ = value;
        pollCount_ = 0;
        pollPeriod_ = 0;
    }
    // Read again because a skip may have moved the clock; the next pass must be measured from here
    // or its period would not match.
    pollAt_ = clock_.now();
    pollEvents_ = clock_.eventsRun();
    hintsSinceAccess_ = 0;
    // Handlers run from here make accesses of their own and overwrite the poll state, so it has to
    // be complete by now.
    afterAccess();
    return value;
}

void Board::busWrite(uintptr_t address, uint32_t value) {
    beforeAccess();
    ++counters_.writes;
    // Called before the device lookup, so the observer also sees writes to unmapped addresses and
    // to devices whose clock is off.
    if (busWriteObserver_) busWriteObserver_(address, value);
    // The write may change what the polled register returns, so recognition starts over.
    pollAddress_ = 0;
    pollCount_ = 0;
    hintsSinceAccess_ = 0;
    Device* d = deviceAt(address);
    if (!d) {
        if (counters_.unmapped++ < 20) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "write of 0x%08x to unmodelled address 0x%08lx", value,
                          static_cast<unsigned long>(address));
            diagnose(buf);
        }
    } else if (!d->clocked()) {
        if (counters_.unclocked++ < 20) diagnose("write to " + d->name() + " while its clock is off");
    } else {
        d->write(uint32_t(address - d->base()) & ~3u, value);
    }
    afterAccess();
}

// Costs no simulated time, counts nothing and takes no interrupts. It does use the device's normal
// read, so a flag that clears on reading is cleared here too. False means no device; a device with
// its clock off gives 0 and true.
bool Board::debugRead(uintptr_t address, uint32_t& value) {
    Device* d = deviceAt(address);
    if (!d) return false;
    value = d->clocked() ? d->read(uint32_t(address - d->base()) & ~3u) : 0;
    for (const Forced& f : forced_)
        if (f.address == address) value = (value | f.high) & ~f.low;
    return true;
}

// An interrupt made pending here waits for the firmware's next access or hint. A write to a device
// whose clock is off is dropped, yet the result is true.
bool Board::debugWrite(uintptr_t address, uint32_t value) {
    Device* d = deviceAt(address);
    if (!d) return false;
    if (d->clocked()) d->write(uint32_t(address - d->base()) & ~3u, value);
    return true;
}

void Board::waitHint() {
    ++counters_.waitHints;
    ++hintsSinceAccess_;
    const Time step = config_.waitHintCost;
    // spin_ counts the hints since the last register access, which resets it.
    if (config_.skipWaits && (waiting_ || ++spin_ >= config_.spinHints)) {
        // A recognised wait: every hint skips to the hint in which the next event falls, until the
        // firmware touches a register again. Hints stay on their own grid, so the firmware sees the
        // event after the same hint as without skipping.
        waiting_ = true;
        ++counters_.jumps;
        const Time next = clock_.nextEventTime();
        // stop() does not return, so kNever does not reach the arithmetic below.
        if (next == kNever) {
            diagnose("the firmware waits and nothing is scheduled: stopping");
            stop(2);
        }
        const Time now = clock_.now();
        // Rounds up to whole hints: at time 100 with the next event at 130 and a step of 8, (30 +
        // 7) / 8 gives 4 hints and the clock goes to 132.
        const Time hints = step == 0 || next <= now ? 1 : (next - now + step - 1) / step;
        clock_.advanceTo(step == 0 ? std::max(next, now) : now + hints * step);
    } else {
        clock_.advanceTo(clock_.now() + step);
    }
    // A requested stop comes before pending handlers, and is checked again after them because they
    // may have let the stop event run.
    if (stopRequested_) stop(stopCode_);
    if (models_->core->dirty()) models_->core->takeInterrupts();
    if (stopRequested_) stop(stopCode_);
}

uint64_t Board::skipPasses(Time period) {
    if (!config_.skipWaits || period == 0) return 0;
    const Time next = clock_.nextEventTime();
    if (next == kNever) {
        diagnose("the firmware waits and nothing is scheduled: stopping");
        stop(2);
    }
    const Time now = clock_.now();
    // Past this line at least one whole pass fits before the event.
    if (next <= now + period) return 0;
    // At time 100 with the next event at 150 and a period of 20, 49 / 20 gives 2 passes, so the
    // clock goes to 140 and the pass that meets the event is really executed.
    const uint64_t passes = (next - now - 1) / period; // the last skipped pass ends before the event
    ++counters_.jumps;
    clock_.advanceTo(now + passes * period);
    return passes;
}

// Called just after a counter read that came too early. Jumps over the passes whose reads would
// still be too early and return the clock to the firmware's loop one period before the read that
// ends the wait or meets the next event. Returns the number of passes skipped.
uint64_t Board::skipCycleWait(Time period, uint32_t start, uint32_t cycles) {
    if (!config_.skipWaits || period == 0) return 0;
    const Time now = clock_.now();
    const Time next = clock_.nextEventTime();
    // Passes whose read comes before the next event (and within half the counter's range).
    uint64_t most = next == kNever ? uint64_t(1) << 40 : next > now ? (next - now - 1) / period : 0;
    const DwtModel& dwt = *models_->dwt;
    // Unsigned 32-bit subtraction keeps this right across a counter wrap: 0x10 minus 0xFFFFFFF0 is
    // 0x20.
    auto done = [&](uint64_t pass) { return dwt.countAt(now + pass * period) - start >= cycles; };
    if (most == 0 || done(1)) return 0;
    // The event comes before the target count, so most stays as it is and the loop resumes just
    // ahead of the event.
    if (!done(most)) {
        if (next == kNever) {
            diagnose("the firmware waits for a cycle counter that does not count and nothing is scheduled: stopping");
            stop(2);
        }
    } else {
        uint64_t lo = 1, hi = most; // done(lo) false, done(hi) true
        // The counter's rate over the first pass places the boundary, nearly always exactly: the
        // search below then only confirms it.
        const uint32_t first = dwt.countAt(now) - start, second = dwt.countAt(now + period) - start;
        // Equal counts mean less than one count per pass, which gives no usable rate, and the
        // search does all the work. Otherwise, with first 10, second 30 and cycles 1000, perPass
        // is 20 and the guess is 1 + (970 + 19) / 20 = 50. As done(1) was false, cycles - second
        // cannot wrap.
        if (second > first) {
            const uint64_t perPass = second - first;
            const uint64_t guess = std::clamp<uint64_t>(1 + (uint64_t(cycles - second) + perPass - 1) / perPass, lo + 1, hi);
            for (const uint64_t at : {guess - 1, guess, guess + 1})
                if (at > lo && at < hi) (done(at) ? hi : lo) = at;
        }
        // Bisection keeps done(lo) false and done(hi) true until the two are neighbours.
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo) / 2;
            (done(mid) ? hi : lo) = mid;
        }
        most = hi - 1; // the last pass that still reads too little
    }
    ++counters_.jumps;
    clock_.advanceTo(now + most * period);
    return most;
}

// Both the first read and the one that ends the loop are real accesses, so their events and
// interrupts happen as usual. Each pass costs one access, which is why accessCost is the period.
void Board::waitCycles(uint32_t start, uint32_t cycles) {
    // The loop `while (CYCCNT - start < cycles) {}`: one counter read per pass.
    const uintptr_t counter = DwtModel::kBase + DwtModel::CYCCNT;
    while (busRead(counter) - start < cycles) skipCycleWait(config_.accessCost, start, cycles);
}

// Computed from the current time without a bus access, so asking costs the firmware nothing.
uint32_t Board::cycleCount() const { return models_->dwt->countAt(now()); }

Device::Change Board::changeOf(uintptr_t address) {
    Device* d = deviceAt(address);
    return d ? d->change(uint32_t(address - d->base()) & ~3u) : Device::Change::Fixed;
}

// Moves from event to event so that interrupts are taken when they are raised. Handler time is
// added to the wait: a wait of 100 from time 0, interrupted at 40 by a handler that takes 15, ends
// at 115.
void Board::waitFor(Time duration) {
    ++counters_.timedWaits;
    Time end = clock_.now() + duration;
    while (clock_.now() < end) {
        clock_.advanceTo(std::min(clock_.nextEventTime(), end));
        if (stopRequested_) stop(stopCode_);
        if (models_->core->dirty()) {
            // The counted loop stands still while handlers run: its remaining passes come after them.
            const Time left = end - clock_.now();
            models_->core->takeInterrupts();
            end = clock_.now() + left;
        }
        if (stopRequested_) stop(stopCode_);
    }
}

// Unlike waitFor(), the end is fixed: time spent in handlers counts towards t.
void Board::idleUntil(Time t) {
    while (clock_.now() < t) {
        const Time next = std::min(clock_.nextEventTime(), t);
        clock_.advanceTo(next);
        if (stopRequested_) stop(stopCode_);
        if (models_->core->dirty()) models_->core->takeInterrupts();
        if (stopRequested_) stop(stopCode_);
    }
    clock_.runDue();
    if (models_->core->dirty()) models_->core->takeInterrupts();
}

// A bit is held in one mask at a time, so the latest call for it wins. The masks change what
// busRead() and debugRead() return for exactly this address; the device's own state is untouched.
void Board::forceBits(uintptr_t address, uint32_t mask, bool high) {
    for (Forced& f : forced_)
        if (f.address == address) {
            if (high) { f.high |= mask; f.low &= ~mask; }
            else { f.low |= mask; f.high &= ~mask; }
            return;
        }
    forced_.push_back({address, high ? mask : 0, high ? 0 : mask});
}

void Board::clearForcedBits() { forced_.clear(); }

// Only one stop is scheduled at a time; a new one replaces it. The event merely sets the flag
// because it runs inside the clock's loop, and the board stops once the clock has returned.
void Board::stopAt(Time t, int exitCode) {
    clock_.cancel(stopEvent_);
    stopEvent_ = clock_.at(t, [this, exitCode] {
        stopRequested_ = true;
        stopCode_ = exitCode;
    });
}

// The guard makes the callbacks run once even if one of them calls stop() again. The handler is
// copied so that it may replace stopHandler_ while it runs; if it returns, the process ends
// anyway.
void Board::stop(int exitCode) {
    // Standard output belongs to the firmware here: flushing it would transmit through the firmware
    // and the models while stopping. Text the firmware has not handed to its console yet never left
    // the board, so it is not flushed. Callbacks write their results directly.
    if (!stopping_) {
        stopping_ = true;
        stopCode_ = exitCode;
        for (auto& fn : stopCallbacks_) fn();
    }
    if (stopHandler_) {
        auto handler = stopHandler_;
        handler(exitCode);
    }
    exit(exitCode);
}

// Ends the process without atexit handlers or stdio flushing. The guard lets an exit callback call
// this again without repeating the callbacks.
void Board::exit(int status) {
    if (!exiting_) {
        exiting_ = true;
        for (auto& fn : exitCallbacks_) fn(status);
    }
    ::_exit(status);
}

// ---------------------------------------------------------------- the firmware's hooks
uint32_t busRead(uintptr_t address) { return Board::current().busRead(address); }
void busWrite(uintptr_t address, uint32_t value) { Board::current().busWrite(address, value); }
void waitHint() { Board::current().waitHint(); }
void waitCycles(uint32_t start, uint32_t cycles) { Board::current().waitCycles(start, cycles); }
// Clearing the mask can run pending handlers before this returns.
void setPrimask(uint32_t value) { Board::current().core().setPrimask(value); }
uint32_t getPrimask() { return Board::current().core().primask(); }

} // namespace twin
