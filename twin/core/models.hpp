/*
 * Declares register-level models of a microcontroller's peripherals: each device takes reads and
 * writes by byte offset and keeps its registers as plain words or named fields. Several follow
 * virtual time, either through scheduled events whose ids they hold or through an anchor, a pair
 * of time and count from which the present count can be worked out. Some devices also depend on
 * one another through bare pointers that are set after construction, as with the port selection
 * needed for pin interrupts and the overdrive bit that matters to the supply voltage.
 */
#pragma once
// The board's own device models (private to the twin library; other code uses the interfaces in
// twin/include/twin).
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "twin/board.hpp"

namespace twin {

// A device whose registers are plain storage (reads return what was written).
class StorageDevice : public Device {
public:
    // The size is in bytes and the storage in 32-bit words, so 0x400 gives 256 registers, all
    // starting at zero. With the default arguments there is no board and no clock gate.
    StorageDevice(std::string name, uintptr_t base, uint32_t size, Board* board = nullptr, int gate = -1)
        : Device(std::move(name), base, size), regs_(size / 4, 0), board_(board), gate_(gate) {}
    // Offset 0x0C selects word 3. The index is not range-checked, so the offset must lie below the
    // size given to the constructor.
    uint32_t read(uint32_t offset) override { return regs_[offset / 4]; }
    // Stores the value unmasked; a device with read-only bits or side effects has to override
    // this.
    void write(uint32_t offset, uint32_t value) override { regs_[offset / 4] = value; }
    bool clocked() const override;

protected:
    std::vector<uint32_t> regs_;
    Board* board_;
    int gate_; // PeriphClock, or -1 when always clocked
};

// ---------------------------------------------------------------- core: NVIC, SysTick, SCB
class CoreModel final : public Core, public Device {
public:
    explicit CoreModel(Board& board);

    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;

    Nvic& nvic() override { return nvic_; }
    // The table is not copied, so its owner must keep it in place while exceptions can still be
    // dispatched through it.
    void setVectorTable(const Handler* table, size_t count) override { vectors_ = table; vectorCount_ = count; }
    uint32_t primask() const override { return primask_; }
    void setPrimask(uint32_t value) override;
    // The vector serves as a stack: its back is the exception now running and its size the nesting
    // depth. The empty check is needed because back() on an empty vector is undefined.
    int activeException() const override { return active_.empty() ? 0 : active_.back(); }
    int nesting() const override { return int(active_.size()); }
    void pendException(int exception) override;
    uint64_t exceptionEntries(int exception) const override;
    bool iCacheEnabled() const override { return ccr_ & (1u << 17); }
    bool dCacheEnabled() const override { return ccr_ & (1u << 16); }
    uint32_t vtor() const override { return vtor_; }
    uint32_t cpacr() const override { return cpacr_; }
    uint8_t priorityGrouping() const override { return prigroup_; }
    uint64_t dCacheSetWayOps() const override { return dcisw_; }
    void setExecutor(Executor* executor) override { executor_ = executor; }
    int nextException() override;
    bool exceptionMayBeDue() const override { return dirty_; }
    // Entry and return reported from outside share begin and finish with the rest of the class.
    // They have to come in matching pairs, or the nesting depth goes wrong.
    void exceptionEntered(int exception) override { begin(exception); }
    void exceptionReturned(int exception) override { finish(exception); }
    void mirrorPrimask(uint32_t value) override {
        // The old value must be tested before the next line overwrites it, since only the step
        // from masked to unmasked can make a waiting exception takeable.
        if ((primask_ & 1) && !(value & 1)) dirty_ = true;
        primask_ = value & 1;
    }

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
    bool dirty_ = true;
    const Handler* vectors_ = nullptr;
    size_t vectorCount_ = 0;
    uint32_t primask_ = 0;
    std::vector<int> active_;
    // These three arrays are indexed by exception number. Sixteen entries cover the system
    // exceptions, as external interrupts start at number 16 on this architecture.
    std::array<bool, 16> sysPending_{};
    std::array<bool, 16> sysActive_{};
    std::array<uint64_t, 16> sysEntries_{};
    // The start value of ccr_ sets bits 18 and 9 and leaves 16 and 17 clear, so iCacheEnabled and
    // dCacheEnabled return false until software sets those bits.
    uint32_t vtor_ = 0, ccr_ = 0x00040200, cpacr_ = 0, aircr_ = 0, scr_ = 0, csselr_ = 0, shcsr_ = 0;
    uint8_t prigroup_ = 0;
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
};

// ---------------------------------------------------------------- RCC
class RccModel final : public Rcc, public Device {
public:
    explicit RccModel(Board& board);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    double hz(ClockId id) const override;
    bool enabled(PeriphClock p) const override;

private:
    // kOscCount has to stay last, because it sizes oscEvent_, which has one event slot for each
    // oscillator.
    enum Osc { kHsi, kCsi, kHsi48, kHse, kPll1, kPll2, kPll3, kOscCount };
    void writeCr(uint32_t value);
    void oscReadyLater(Osc o, bool on);
    bool oscReady(Osc o) const;
    bool sourceReady(uint32_t sw) const;
    void trySwitch();
    double pllOut(int pll, int output) const; // output 0 P, 1 Q, 2 R
    double pllSource() const;
    double pllInput(int pll) const; // reference after DIVM
    double pllVco(int pll) const;
    double sysclk() const;
    void changed();
    // Turns a byte offset into a word index. The 0x100 words cover offsets up to 0x3FF, and the
    // non-const form returns a reference so that bits can be changed in place.
    uint32_t& reg(uint32_t offset) { return regs_[offset / 4]; }
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

    Board& board_;
    std::array<uint32_t, 0x100> regs_{};
    std::array<EventId, kOscCount> oscEvent_{};
    EventId switchEvent_ = kNoEvent;
};

// ---------------------------------------------------------------- PWR, FLASH, SYSCFG
class PwrModel final : public Device {
public:
    explicit PwrModel(Board& board);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void overdriveChanged(); // SYSCFG PWRCR.ODEN written
    int voltageScale() const;  // 0 (overdrive) .. 3

private:
    void settle();
    Board& board_;
    // d3cr_ starts with bits 14 and 13 set, 0x6000 in all, matching vosReady_, which starts true:
    // the supply counts as settled at power-on.
    uint32_t cr1_ = 0xF000C000, cr3_ = 0x00000006, d3cr_ = 0x00004000 | (1u << 13), cpucr_ = 0;
    std::array<uint32_t, 0x100> other_{};
    bool vosReady_ = true;
    EventId vosEvent_ = kNoEvent;
};

class FlashModel final : public StorageDevice {
public:
    // Both registers, at offset 0 and at 0x100 (word 64), start at 0x37, so latency() gives 7
    // until firmware writes another value. No board or gate is passed, so the device is always
    // clocked.
    FlashModel() : StorageDevice("flash", 0x52002000, 0x400) { regs_[0] = 0x37; regs_[0x100 / 4] = 0x37; }
    void write(uint32_t offset, uint32_t value) override;
    uint32_t latency() const { return regs_[0] & 0xF; }
    // Null until set from outside, after the constructor has run.
    ElectricalRules* rules = nullptr; // told of every latency change
};

class SyscfgModel final : public StorageDevice {
public:
    explicit SyscfgModel(Board& board) : StorageDevice("syscfg", 0x58000400, 0x400, &board, int(PeriphClock::Syscfg)) {}
    void write(uint32_t offset, uint32_t value) override;
    // Port (0 = A) selected for EXTI line `line` (0..15).
    int extiPort(int line) const { return int((regs_[(0x08 + 4 * (line / 4)) / 4] >> (4 * (line % 4))) & 0xF); }
    bool overdrive() const { return regs_[0x2C / 4] & 1; }
    // Gives this device a way to reach PwrModel::overdriveChanged when the bit read by overdrive()
    // is written. It is null until set from outside.
    PwrModel* pwr = nullptr;
};

// ---------------------------------------------------------------- EXTI
class ExtiModel final : public Device {
public:
    explicit ExtiModel(Board& board) : Device("exti", 0x58000000, 0x400), board_(board) {}
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void pinEdge(int port, int index, bool rising);
    uint32_t pending1() const { return pr1_; }
    // Pins with the same index on different ports share one EXTI line, so an edge matters only if
    // it comes from the port selected here.
    SyscfgModel* syscfg = nullptr;

private:
    void updateLines();
    Board& board_;
    uint32_t rtsr1_ = 0, ftsr1_ = 0, imr1_ = 0, emr1_ = 0, pr1_ = 0;
    std::array<uint32_t, 0x100> other_{};
};

// ---------------------------------------------------------------- GPIO port windows
class GpioPortDevice final : public Device {
public:
    GpioPortDevice(Board& board, int port);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;

private:
    Board& board_;
    int port_;
};

// ---------------------------------------------------------------- FMC and the SDRAM behind it
class FmcModel final : public Sdram, public Device {
public:
    explicit FmcModel(Board& board);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;

    const std::vector<SdramCommand>& commands() const override { return log_; }
    bool ready() const override;
    uint32_t modeRegister() const override { return mode_; }
    // The refresh count is the 13-bit field above bit 0, so a register value of 0x64 gives 50 and
    // the largest result is 8191.
    uint32_t refreshCount() const override { return (sdrtr_ >> 1) & 0x1FFF; }
    double sdramClockHz() const override;
    std::string sequenceProblem() const override;

    void fillPowerOnPattern(uint64_t seed);

private:
    void command(uint32_t value);
    void problem(std::string text);
    Board& board_;
    std::array<uint32_t, 0x100> regs_{};
    uint32_t sdrtr_ = 0;
    std::vector<SdramCommand> log_;
    std::string problem_;
    // The stages are listed in the order in which an SDRAM has to be brought up, beginning without
    // a clock. Keep that order if a stage is added.
    enum class Stage { PowerUp, ClockOn, Precharged, ModeLoaded } stage_ = Stage::PowerUp;
    Time clockOnAt_ = 0;
    uint32_t refreshes_ = 0;
    uint32_t mode_ = 0;
    Time busyUntil_ = 0;
};

// ---------------------------------------------------------------- USART1
class UsartModel final : public Usart, public Device {
public:
    explicit UsartModel(Board& board);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;

    double baud() const override;
    double frameBits() const override;
    // Both the unit's own enable (bit 0) and the transmitter's (bit 3) are needed: 0x9 gives true,
    // 0x8 alone false.
    bool transmitterEnabled() const override { return (cr1_ & 1) && (cr1_ & 8); }
    uint64_t bytesSent() const override { return sent_; }

private:
    bool fifo() const { return cr1_ & (1u << 29); }
    // Without the FIFO the queue stands for the single data register, so its limit drops from 16
    // bytes to 1.
    size_t depth() const { return fifo() ? 16 : 1; }
    void startNext();
    void frameDone();
    uint32_t isr() const;
    Board& board_;
    uint32_t cr1_ = 0, cr2_ = 0, cr3_ = 0, brr_ = 0, gtpr_ = 0, rtor_ = 0, presc_ = 0;
    // Transmission complete starts true because nothing has been sent yet, while the two enable
    // acknowledgements start false.
    bool tc_ = true, teack_ = false, reack_ = false;
    std::deque<uint8_t> queue_;  // TDR or the transmit FIFO
    // The byte being shifted out is held apart from queue_, so an empty queue does not by itself
    // mean that the line is idle.
    bool shifting_ = false;
    uint8_t shifter_ = 0;
    EventId frameEvent_ = kNoEvent, ackEvent_ = kNoEvent;
    uint64_t sent_ = 0;
};

// ---------------------------------------------------------------- TIM2
class TimModel final : public Pwm, public Device {
public:
    explicit TimModel(Board& board);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    bool clocked() const override;

    double frequencyHz() const override;
    double duty(int channel) const override;
    bool outputEnabled(int channel) const override;
    double backlight() const override;

private:
    // The divisor is the prescaler plus one: 0 leaves the timer clock unchanged and 199 divides it
    // by 200.
    double tickHz() const; // counter clock (timer clock / (PSC+1)) with the active prescaler
    uint32_t counter() const;
    void update(); // update event: preloaded values become active, counter restarts
    void schedule();
    bool running() const { return regs_[0] & 1; }
    uint32_t& reg(uint32_t offset) { return regs_[offset / 4]; }
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }
    Board& board_;
    std::array<uint32_t, 0x100> regs_{};
    // Active copies, separate from the values in regs_, so that a preloaded write can wait for the
    // update event. An arr_ of all ones lets the counter use its full 32-bit range.
    uint32_t psc_ = 0, arr_ = 0xFFFFFFFF;
    std::array<uint32_t, 4> ccr_{};
    Time anchor_ = 0;     // time at which the counter was `anchorCount_`
    uint32_t anchorCount_ = 0;
    EventId updateEvent_ = kNoEvent;
};

} // namespace twin
