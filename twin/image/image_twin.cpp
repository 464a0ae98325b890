#include "image_twin.hpp"
#include "image_layout.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "chip/regs.hpp"
#include "coverage.hpp"
#include "cycle_model.hpp"
#include "debugger.hpp"
#include "profiler.hpp"
#include "twin/boot.hpp"
#include "twin/nvic.hpp"
#include "twin/sdram.hpp"
#include "wait_recognition.hpp"

namespace twin::image {
namespace {

struct Region {
    uint32_t base, size;
    const char* what;
    uint32_t prot; // for the processor
};
// Host memory at the chip's addresses (the SDRAM is the board's own mapping).
constexpr Region kMemories[] = {
    {uint32_t(chip::addr::kFlash), 0x200000, "flash", UC_PROT_READ | UC_PROT_EXEC},
    {0x20000000, 0x20000, "DTCM", UC_PROT_ALL},
    {uint32_t(chip::addr::kAxiSram), uint32_t(chip::addr::kAxiSramSize), "AXI SRAM", UC_PROT_ALL},
};
constexpr uint32_t kFlashBase = chip::addr::kFlash;
bool gReserved = false; // kMemories are held (no access) by reserveChipMemory, to be mapped over
constexpr uint32_t kFill = 0xA5A5A5A5u;   // stack fill pattern
constexpr uint32_t kIdleBlocks = 1024;     // blocks before a loop is looked at for idleness
constexpr int kStopStatus = 6;             // the firmware faulted, hung or overflowed its stack

constexpr int kIdleRegs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,
                             UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,
                             UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                             UC_ARM_REG_XPSR};
constexpr size_t kIdleRegCount = sizeof(kIdleRegs) / sizeof(kIdleRegs[0]);

// The memories this process holds at the chip's addresses (the SDRAM included): the only host memory a
// value taken from the image may ever reach.
const std::vector<MemoryRange>& memories() {
    static const std::vector<MemoryRange> list = [] {
        std::vector<MemoryRange> l;
        for (const Region& m : kMemories) l.push_back({m.base, m.size, true});
        l.push_back({uint32_t(Sdram::kBase), Sdram::kSize, false});
        return l;
    }();
    return list;
}

} // namespace

class ImageTwin::Impl final : public Core::Executor {
public:
    Impl(Board& board, Options options, const Elf& elf, const DebugInfo& lines)
        : board_(board), options_(options), elf_(elf), lines_(lines), costs_(kFlashBase), predictor_(kFlashBase) {}
    ~Impl() override {
        Sdram::setJournalComplete(false);
        board_.core().setExecutor(nullptr);
        if (uc_) uc_close(uc_);
    }

    bool open(std::string& error);
    [[noreturn]] void run();
    Facts facts() const;
    ProcessorTime processorTime() const {
        return {interruptTime_ + cyclesToTime(interruptCycles_, hz_), waitingTime_};
    }
    uint16_t serveGdb(const GdbOptions& o, std::string& error) {
        debug_ = std::make_unique<Debugger>(board_, uc_, o);
        return debug_->start(error) ? debug_->port() : 0;
    }
    void record(Profiler* p, Coverage* c) {
        profiler_ = p;
        coverage_ = c;
    }

    // Called from register accesses: the processor stops at its next block (stopping inside an access
    // would leave the block half done with the program counter at its start).
    void exceptionDue() override {
        due_ = true;
        stopSoon_ = true;
    }

private:
    enum class Stop { None, ExceptionReturn, Idle, Fault, Breakpoint };

    // ---- time: the processor's cycles (cycle_model.hpp) at the RCC's core clock
    void anchor() {
        flushInterruptCycles();
        anchorTime_ = board_.now();
        anchorCycles_ = cycles_ - held_;
        if (!clocksChanged_) return;
        clocksChanged_ = false;
        hz_ = board_.rcc().hz(ClockId::Cpu);
        // The SDRAM's clock is the FMC's kernel clock halved (SDCLK); a Device access waits for it.
        const double sdclk = board_.rcc().hz(ClockId::FmcKernel) / 2;
        const double perClock = sdclk > 0 ? hz_ / sdclk : 0;
        sdramRead_ = uint32_t(perClock * cycles::kSdramRead + 0.999);
        sdramWrite_ = uint32_t(perClock * cycles::kSdramWrite + 0.999);
    }
    // During a register access, the block's cycles after the accessing instruction (held_) have not
    // run yet.
    Time cycleTime() const { return anchorTime_ + cyclesToTime(cycles_ - held_ - anchorCycles_, hz_); }
    void syncTime() {
        const Time t = cycleTime();
        if (t > board_.now()) board_.clock().advanceTo(t);
    }
    // The cycle count at which a block no longer runs before time `t`: blocks ending at `t` or before run.
    // Counted from the anchor, so it is the same wherever the run was cut (skipping or not); at least
    // one cycle ahead, so a run always makes progress.
    uint64_t stopCycleFor(Time t) const {
        if (t == kNever) return UINT64_MAX / 2;
        const uint64_t at = t > anchorTime_ ? anchorCycles_ + timeToCycles(t - anchorTime_, hz_) + 1 : 0;
        return std::max(at, cycles_ + 1);
    }
    // Cycles charged outside the blocks (memory, divides, exception entry and return).
    void charge(uint64_t c) {
        cycles_ += c;
        if (!active_.empty()) interruptCycles_ += c;
        if (profiler_) profiler_->waited(c);
    }
    void flushInterruptCycles() {
        interruptTime_ += cyclesToTime(interruptCycles_, hz_);
        interruptCycles_ = 0;
    }

    // ---- memory as the core's exception entry and return see it: the SDRAM is host memory behind the
    // engine's protected callback region
    bool readMemory(uint32_t address, void* out, uint32_t n) const {
        if (!Sdram::contains(address, n)) return uc_mem_read(uc_, address, out, n) == UC_ERR_OK;
        std::memcpy(out, Sdram::memory() + (address - Sdram::kBase), n);
        return true;
    }
    bool writeMemory(uint32_t address, const void* data, uint32_t n) {
        if (!Sdram::contains(address, n)) return uc_mem_write(uc_, address, data, n) == UC_ERR_OK;
        Sdram::wrote(address, n);
        std::memcpy(Sdram::memory() + (address - Sdram::kBase), data, n);
        return true;
    }

    // ---- registers
    uint32_t reg(int r) const {
        uint32_t v = 0;
        uc_reg_read(uc_, r, &v);
        return v;
    }
    void setReg(int r, uint32_t v) { uc_reg_write(uc_, r, &v); }
    void checkSp(uint32_t sp, uint32_t pc);

    // ---- hooks
    static void onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onInterrupt(uc_engine* uc, uint32_t intno, void* self);
    static bool onUnmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    static uint64_t sdramRead(uc_engine* uc, uint64_t offset, unsigned size, void* self);
    static void sdramWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* self);
    bool deviceAccess(bool write, uint32_t address, unsigned size);
    // The words of an unaligned Device access that faulted: the engine's pieces of it are dropped.
    uint32_t faultFrom_ = 0, faultTo_ = 0;
    bool faulting(uint32_t address) const { return address - faultFrom_ < faultTo_ - faultFrom_; }
    static void onDivide(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    bool hookDivides();
    template <class Fn>
    bool sweepCode(Fn fn);
    static uint64_t mmioRead(uc_engine* uc, uint64_t offset, unsigned size, void* window);
    static void mmioWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* window);
    uint32_t busRead(uint32_t address, unsigned size);
    void busWrite(uint32_t address, unsigned size, uint32_t value);
    void beforeBus(uint32_t address);
    uint32_t accessCycle(uint32_t address);
    void afterBus(uint32_t address);

    // ---- exceptions and faults
    void enter(int exception);
    void exceptionReturn(uint32_t excReturn);
    // `cfsr`: the fault status bits the chip sets for it (fault_bits), the address registers' valid bit
    // included; HardFault is entered as an escalation (HFSR.FORCED).
    void fault(std::string kind, uint32_t address, uint32_t pc, const std::string& detail, uint32_t cfsr);
    void deliverFault();
    // A bkpt instruction: a semihosting call (bkpt 0xab, when enabled), a halt to the attached debugger,
    // or else a debug event that escalates to HardFault, as on the chip without halting debug.
    void breakpoint(uint32_t pc);
    void semihost(uint32_t pc);
    void undefinedInstruction(uint32_t pc);
    // Before the first refresh, start-up (clocks, SDRAM, the first frame) gets its own allowance on top.
    Time hangDeadline() const { return lastRefresh_ + options_.hangAfter + (refreshes_ == 0 ? options_.startUp : 0); }
    void invalidState(uint32_t vector, const char* which);
    [[noreturn]] void fatal(std::string kind, uint32_t pc, const std::string& detail);
    std::string where(uint32_t pc) const;
    void checkHang(uint32_t pc); // pc: where the processor is, 0 to read it
    // A stop for time alone, settled inside the block hook (settleHere) when nothing else is due.
    bool visit(uint64_t address, uint32_t size, const BlockCost& cost);
    bool settleable() const { return !debug_ && !pendingFault_; }
    bool settleHere(uint32_t pc);
    void takeBack();
    void afterRun(uint32_t pc);
    void idleJump();

    struct Window {
        Impl* self;
        uint32_t base, size;
    };
    bool inWindow(uint32_t address) const {
        for (const auto& w : windows_)
            if (address - w->base < w->size) return true;
        return false;
    }
    struct Divide {
        Impl* self;
        int rn, rm;
        bool isSigned;
    };
    std::vector<std::unique_ptr<Divide>> divides_;

    Board& board_;
    Options options_;
    const Elf& elf_;
    const DebugInfo& lines_;
    std::unique_ptr<Debugger> debug_; // --gdb
    Profiler* profiler_ = nullptr;    // --profile: fed where the cycles are charged
    Coverage* coverage_ = nullptr;    // --coverage
    uc_engine* uc_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    bool stopSoon_ = false;          // stop at the next block start
    uint64_t stopBlock_ = 0;         // the block at whose start the processor was stopped
    uint32_t stopBlockCount_ = 0;
    uint64_t blocksThisRun_ = 0;
    // In register-window callbacks the engine only knows the start of the instruction's block.
    uint32_t accessPc() const { return reg(UC_ARM_REG_PC); }
    uint32_t block_ = 0;             // the block being executed (block hook)
    bool settled_ = false;           // the block hook did the run loop's work for the stop
    bool due_ = true;

    uint64_t executed_ = 0;                 // instructions
    uint64_t cycles_ = 0, stopAtCycle_ = 0; // core cycles
    uint64_t anchorCycles_ = 0;
    Time anchorTime_ = 0;
    double hz_ = 64e6;
    bool clocksChanged_ = true; // the RCC changed a clock since the last anchor
    uint32_t sdramRead_ = 0, sdramWrite_ = 0; // core cycles an SDRAM access waits
    BlockCosts costs_;
    const BlockCost* current_ = nullptr; // the block running, its data accesses from nextAccess_ on
    uint32_t nextAccess_ = 0;
    uint64_t held_ = 0;
    uint32_t blockEnd_ = 0;           // where the last block falls through
    // Its branch, resolved against the predictor at the next block (a copy: the entry may be decoded
    // afresh meanwhile).
    BlockCost pendingBranch_;
    uint32_t pendingAt_ = 0;
    BranchPredictor predictor_;
    uint32_t stopBlockCycles_ = 0;
    // Where the time went: interrupt handlers (entry and return included) and recognised waits.
    uint64_t interruptCycles_ = 0; // at hz_, not yet in interruptTime_
    Time interruptTime_ = 0, waitingTime_ = 0;

    Stop stop_ = Stop::None;
    uint32_t stopPc_ = 0;        // exception return value or faulting PC
    bool watchPrimask_ = false;  // an exception may be waiting for PRIMASK to clear

    struct Active {
        int exception;
        uint32_t excReturn;
        bool fpLazy = false;  // the FP frame's space reserved, the state not saved yet
        bool fpSaved = false; // the FP state is in the frame
    };
    // CONTROL.FPCA: the code running has used the FPU since its exception level began.
    bool fpca_ = false;
    static constexpr uint32_t kAspen = 1u << 31, kLspen = 1u << 30;
    // A floating-point instruction runs: the lazy saves owed are made, the context marked in use.
    void usedFp() {
        for (Active& a : active_)
            if (a.fpLazy) {
                a.fpLazy = false;
                a.fpSaved = true;
                charge(cycles::kExtendedFrame);
            }
        if (board_.core().fpccr() & kAspen) fpca_ = true;
    }
    std::vector<Active> active_;
    uint64_t exceptions_ = 0;

    // Idle detection: a snapshot of the registers at one block address.
    uint64_t idleAddress_ = 0;
    uint32_t blocksSinceMark_ = 0;
    bool idleValid_ = false;
    std::array<uint32_t, kIdleRegCount> idleRegs_{};
    uint64_t idleJumps_ = 0;
    uint64_t idleExecuted_ = 0, idleCycles_ = 0; // at the snapshot: a loop pass is the difference
    uint64_t idleLoop_ = 0, idleLoopCycles_ = 0; // of the loop pass just recognised
    bool keepStop_ = false;      // the next run keeps the stop point it had (after a skip)
    bool idleRegsKept_ = false;  // the next visit is the idle block's again, nothing run in between

    // A wait loop's last read: a pass runs from one read to the next. Passes are alike when they ran
    // the same instructions, cycles and time; one in which an event ran (or an exception became due)
    // is not, the processor having yet to see it.
    struct LastPass {
        uint64_t executed = 0, cycles = 0, events = 0; // at the end of the last read
        Time at = 0;
        uint64_t passInstr = 0, passCycles = 0;
        Time passTime = 0;
        bool seen = false;
    };
    // This read ends a pass: true when it is like the pass before (both measured) and quiet.
    bool passAlike(LastPass& p) const {
        const uint64_t instr = executed_ - p.executed, c = cycles_ - p.cycles;
        const Time t = board_.now() - p.at;
        const bool quiet = board_.clock().eventsRun() == p.events && !board_.core().exceptionMayBeDue();
        const bool alike = instr == p.passInstr && c == p.passCycles && t == p.passTime && quiet;
        p.passInstr = instr;
        p.passCycles = c;
        p.passTime = t;
        return alike;
    }
    void markPass(LastPass& p) const {
        p.executed = executed_;
        p.cycles = cycles_;
        p.at = board_.now();
        p.events = board_.clock().eventsRun();
        p.seen = true;
    }

    // Poll recognition: the same register read with the same value from the same block, with every
    // processor register as it was at the last read and the pass of the same length.
    struct Poll {
        uint32_t pc = 0, address = 0, value = 0;
        std::array<uint32_t, kIdleRegCount> regs{};
        bool regsKnown = false;
        uint32_t repeats = 0;
        LastPass last;
    } poll_;
    void recognisePoll(uint32_t address, uint32_t value, Device::Change change);
    // A pass of a recognised wait ran (thread mode: handlers' time is theirs).
    void waitedPass(Time t) {
        if (active_.empty()) waitingTime_ += t;
    }
    // Skipped wait passes: their instructions and cycles counted as run (the board has moved the time),
    // charged to the waiting function.
    void skipped(uint64_t passes, uint64_t passInstr, uint64_t passCycles, Time passTime) {
        if (passes == 0) return;
        executed_ += passes * passInstr;
        cycles_ += passes * passCycles;
        if (!active_.empty()) interruptCycles_ += passes * passCycles;
        else waitingTime_ += Time(passes) * passTime;
        if (profiler_) profiler_->waited(passes * passCycles);
    }

    // The delay loops on the cycle counter (wait_recognition.hpp), found by a sweep of the image's code.
    // A code hook on each loop's counter read marks the bus read that follows as that one (a register
    // callback only knows the block, which may read the counter elsewhere too). A loop's pass, once two
    // passes in a row were alike and quiet, is kept for its later calls at the same clock: a call's
    // first read can then skip to its end.
    struct CycleWait {
        Impl* self;
        CycleWaitLoop loop;
        bool known = false;
        uint64_t passInstr = 0, passCycles = 0;
        Time passTime = 0;
        double hz = 0;
    };
    std::vector<std::unique_ptr<CycleWait>> cycleWaits_;
    CycleWait* loopRead_ = nullptr; // the loop whose counter read is under way
    // The passes under way: the loop, its start and cycles, the last read and the last pass.
    struct WaitRun {
        const CycleWait* wait = nullptr;
        uint32_t start = 0, cycles = 0;
        LastPass last;
    } waitRun_;
    static void onLoopRead(uc_engine* uc, uint64_t address, uint32_t size, void* wait);
    bool hookCycleWaits();
    void recogniseCycleWait(uint32_t address, uint32_t value, Device::Change change);

    // Faults
    bool pendingFault_ = false;
    Fault fault_;
    uint32_t faultCfsr_ = 0, faultHfsr_ = 0;
    std::vector<Fault> faults_;

    // Stack and heap
    uint32_t stackTop_ = 0, stackBottom_ = 0, heapStart_ = 0, heapLimit_ = 0, heapEndSymbol_ = 0;
    uint32_t lowestSp_ = 0xFFFFFFFF;
    bool filled_ = false; // the stack region holds the fill pattern

    // Hang detection
    uint64_t refreshes_ = 0;
    Time lastRefresh_ = 0;
};

// ---------------------------------------------------------------- set-up
namespace {
// A chip address is taken (the heap started there): run afresh, a few times at most.
bool retryLayout(char** argv) {
    const char* tries = std::getenv("TWIN_LAYOUT_TRIES");
    const int n = tries ? std::atoi(tries) : 0;
    if (n >= 8) return false;
    const std::string next = std::to_string(n + 1);
    ::setenv("TWIN_LAYOUT_TRIES", next.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    return false;
}
} // namespace

bool reserveChipMemory(char** argv) {
    if (gReserved) return true;
    std::vector<std::pair<void*, size_t>> held;
    for (const Region& m : kMemories) {
        void* want = reinterpret_cast<void*>(uintptr_t(m.base));
        void* got = ::mmap(want, m.size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
        if (got == want) { held.emplace_back(got, m.size); continue; }
        if (got != MAP_FAILED) ::munmap(got, m.size);
        for (const auto& [p, n] : held) ::munmap(p, n);
        return retryLayout(argv);
    }
    // The register windows and the SDRAM, placed now too, before anything can grow into them.
    for (const ChipWindow& w : chipWindows()) {
        void* want = reinterpret_cast<void*>(w.base);
        void* got = ::mmap(want, w.size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
        if (got == want) { held.emplace_back(got, w.size); continue; }
        if (got != MAP_FAILED) ::munmap(got, w.size);
        for (const auto& [p, n] : held) ::munmap(p, n);
        return retryLayout(argv);
    }
    for (size_t i = std::size(kMemories); i < held.size(); ++i) ::munmap(held[i].first, held[i].second);
    mapChipMemory();
    ::unsetenv("TWIN_LAYOUT_TRIES");
    gReserved = true;
    return true;
}

bool ImageTwin::Impl::open(std::string& error) {
    for (const Region& m : kMemories) {
        void* want = reinterpret_cast<void*>(uintptr_t(m.base));
        // Over this process's own reservation, or where nothing is.
        const int placement = gReserved ? MAP_FIXED : MAP_FIXED_NOREPLACE;
        void* got = ::mmap(want, m.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | placement, -1, 0);
        if (got != want) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "cannot place the %s at 0x%08x in this process: %s", m.what, m.base,
                          got == MAP_FAILED ? std::strerror(errno) : "placed elsewhere");
            if (got != MAP_FAILED) ::munmap(got, m.size);
            error = buf;
            return false;
        }
    }
    std::memset(reinterpret_cast<void*>(uintptr_t(kFlashBase)), 0xFF, 0x200000); // erased flash
    Layout layout;
    if (!layOut(elf_, memories(), uint32_t(chip::addr::kInitialStack), uint32_t(chip::addr::kAxiSram), layout, error))
        return false;
    for (const Segment& s : elf_.segments()) { // each inside one memory (layOut)
        auto* p = reinterpret_cast<uint8_t*>(uintptr_t(s.address));
        std::memcpy(p, s.data.data(), s.data.size());
        std::memset(p + s.data.size(), 0, s.memorySize - s.data.size());
    }
    stackTop_ = layout.stackTop;
    stackBottom_ = layout.stackBottom;
    heapStart_ = layout.heapStart;
    heapLimit_ = layout.heapLimit;
    heapEndSymbol_ = layout.heapEndVariable;
    filled_ = layout.filled;
    if (filled_)
        for (uint32_t a = (heapStart_ + 3) & ~3u; a < stackTop_; a += 4)
            *reinterpret_cast<uint32_t*>(uintptr_t(a)) = kFill;

    uc_err e = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_);
    if (e == UC_ERR_OK) e = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M7);
    for (const Region& m : kMemories)
        if (e == UC_ERR_OK) e = uc_mem_map_ptr(uc_, m.base, m.size, m.prot, reinterpret_cast<void*>(uintptr_t(m.base)));
    // Device memory (the SDRAM, the register windows) through callbacks, so that each access can pay its
    // time: a memory hook would send every load and store of the image, SRAM and flash too, down the
    // engine's slow path. The engine splits an unaligned access before the callbacks see it, so each
    // access is looked at whole, before it is made, by the protection hook (deviceAccess): the regions
    // are neither readable nor writable to the engine itself.
    if (e == UC_ERR_OK) e = uc_mmio_map(uc_, Sdram::kBase, Sdram::kSize, &Impl::sdramRead, this, &Impl::sdramWrite, this);
    if (e == UC_ERR_OK) e = uc_mem_protect(uc_, Sdram::kBase, Sdram::kSize, UC_PROT_NONE);
    for (const ChipWindow& w : chipWindows()) { // routed to the board's bus, as for the native firmware
        if (!w.registers) continue;
        if (e != UC_ERR_OK) break;
        windows_.push_back(std::make_unique<Window>(Window{this, uint32_t(w.base), uint32_t(w.size)}));
        e = uc_mmio_map(uc_, w.base, w.size, &Impl::mmioRead, windows_.back().get(), &Impl::mmioWrite,
                        windows_.back().get());
        if (e == UC_ERR_OK) e = uc_mem_protect(uc_, w.base, w.size, UC_PROT_NONE);
    }
    uc_hook h;
    if (e == UC_ERR_OK) e = uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Impl::onBlock), this, 1, 0);
    if (e == UC_ERR_OK) e = uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Impl::onInterrupt), this, 1, 0);
    if (e == UC_ERR_OK)
        e = uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void*>(&Impl::onUnmapped),
                        this, 1, 0);

    if (e == UC_ERR_OK && !hookDivides()) e = UC_ERR_HOOK;
    if (e == UC_ERR_OK && !hookCycleWaits()) e = UC_ERR_HOOK;
    // Block costs in a table over the image's code in flash (blocks elsewhere in a map).
    uint32_t codeEnd = 0;
    for (const Segment& seg : elf_.segments())
        if (seg.executable && seg.address >= kFlashBase && seg.address - kFlashBase < 0x200000)
            codeEnd = std::max(codeEnd, std::min<uint32_t>(seg.address - kFlashBase + seg.memorySize, 0x200000));
    costs_.cover(codeEnd);
    predictor_.cover(codeEnd);
    if (e != UC_ERR_OK) {
        error = std::string("cannot set up the processor: ") + uc_strerror(e);
        return false;
    }
    board_.rcc().onChange([this] { clocksChanged_ = true; });
    // The processor's SDRAM stores pass sdramWrite. Without skipping, every row is compared as well.
    Sdram::setJournalComplete(board_.config().skipWaits);
    board_.core().setExecutor(this);
    return true;
}

// ---------------------------------------------------------------- hooks
void ImageTwin::Impl::onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* p) {
    auto* self = static_cast<Impl*>(p);
    self->block_ = uint32_t(address); // chained blocks leave the PC register behind: this is where it runs
    const BlockCost& cost = self->costs_.at(uint32_t(address), size);
    // A stop for time alone (an event due, an idle loop's jump) is settled here when it leaves the
    // processor nothing to do: the block then runs as the first one of a new run, as after a restart.
    while (!self->visit(address, size, cost))
        if (!self->settleHere(uint32_t(address) | 1u)) {
            uc_emu_stop(uc);
            return;
        }
}

bool ImageTwin::Impl::visit(uint64_t address, uint32_t size, const BlockCost& cost) {
    const uint32_t n = cost.instructions;
    loopRead_ = nullptr; // a loop's counter read is made in the block of its hook
    faultFrom_ = faultTo_ = 0;
    // The block before ended in a branch the predictor may have got wrong: its refill, charged once
    // (this block may yet be stopped).
    if (pendingBranch_.exit != Exit::FallThrough) {
        if (const uint32_t c = predictor_.resolve(pendingBranch_, pendingAt_, address != blockEnd_, uint32_t(address)))
            charge(c);
        pendingBranch_.exit = Exit::FallThrough;
    }
    if (cost.usesFp) usedFp();
    executed_ += n;
    cycles_ += cost.cycles;
    if (!active_.empty()) interruptCycles_ += cost.cycles;
    if (profiler_) profiler_->block(uint32_t(address), cost.cycles);
    if (coverage_) coverage_->block(uint32_t(address), size);
    // The first block of a run always runs: a stop there would come before it and make no progress.
    const bool timeUp = blocksThisRun_++ != 0 && cycles_ >= stopAtCycle_;
    bool stop = timeUp || (blocksThisRun_ > 1 && stopSoon_);
    if (watchPrimask_ && blocksThisRun_ > 1 && reg(UC_ARM_REG_PRIMASK) == 0) {
        due_ = true;
        stop = true;
    }
    if (stop) {
        stopBlock_ = address;
        stopBlockCount_ = n;
        stopBlockCycles_ = cost.cycles;
        const bool stopHere = stopSoon_ || due_ || stop_ != Stop::None || !settleable();
        if (stopHere) uc_emu_stop(uc_);
        return stopHere;
    }
    // Idle: the same block with the same registers twice and nothing touched in between.
    const bool regsKept = idleRegsKept_;
    idleRegsKept_ = false;
    if (address == idleAddress_) {
        std::array<uint32_t, kIdleRegCount> now = idleRegs_;
        void* ptrs[kIdleRegCount];
        for (size_t i = 0; i < kIdleRegCount; ++i) ptrs[i] = &now[i];
        if (!regsKept) uc_reg_read_batch(uc_, const_cast<int*>(kIdleRegs), ptrs, int(kIdleRegCount));
        // A pass alike the last is waiting, whether the passes that follow are skipped or run.
        // (A stopped block run again is the same visit: the jump left the snapshot invalid.)
        const uint64_t pass = cycles_ - idleCycles_, passInstr = executed_ - idleExecuted_;
        const bool alike = idleValid_ && now == idleRegs_;
        if (alike) waitedPass(cyclesToTime(pass, hz_));
        // Skipped only once two passes in a row were as long: a first pass may have taken a longer way
        // round (memory it changed on the way), and a jump by its length would land off the loop's beat.
        const bool steady = alike && pass == idleLoopCycles_ && passInstr == idleLoop_;
        bool jump = false;
        if (steady && stop_ == Stop::None && blocksThisRun_ > 1 && board_.config().skipWaits) {
            stop_ = Stop::Idle;
            stopBlock_ = address;
            stopBlockCount_ = n;
            stopBlockCycles_ = cost.cycles;
            jump = true;
        }
        idleLoop_ = passInstr;
        idleLoopCycles_ = pass;
        idleRegs_ = now;
        idleExecuted_ = executed_;
        idleCycles_ = cycles_;
        idleValid_ = true;
        blocksSinceMark_ = 0;
        if (jump) {
            if (!settleable()) uc_emu_stop(uc_);
            return !settleable();
        }
    } else if (++blocksSinceMark_ >= kIdleBlocks) {
        idleAddress_ = address;
        idleValid_ = false;
        blocksSinceMark_ = 0;
    }
    if (stop_ == Stop::Idle) return true; // the block does not run
    pendingBranch_ = cost;
    pendingAt_ = uint32_t(address);
    current_ = &cost;
    nextAccess_ = 0;
    blockEnd_ = uint32_t(address) + size;
    return true;
}

// What the run loop does between runs, done inside the block hook at the start of block `pc`, which
// was stopped for time alone: false when the processor has something to do there (an exception may be
// due, the mask to watch), and the engine must stop after all (the run loop then only takes it up).
bool ImageTwin::Impl::settleHere(uint32_t pc) {
    takeBack();
    syncTime();
    board_.clock().runDue();
    afterRun(pc);
    if (stop_ == Stop::Idle) {
        stop_ = Stop::None;
        idleJump();
        idleRegsKept_ = true; // the block is visited again at once: its registers are the snapshot's
    }
    board_.pollStop();
    checkHang(pc);
    if (due_ || stopSoon_ || watchPrimask_ || stop_ != Stop::None || board_.core().exceptionMayBeDue()) {
        settled_ = true;
        return false;
    }
    if (!keepStop_) stopAtCycle_ = stopCycleFor(std::min(board_.clock().nextEventTime(), hangDeadline()));
    keepStop_ = false;
    stopBlock_ = ~uint64_t(0);
    blocksThisRun_ = 0;
    return true;
}

// The block at which a run stopped has not run: its counts are taken back.
void ImageTwin::Impl::takeBack() {
    executed_ -= stopBlockCount_;
    cycles_ -= stopBlockCycles_;
    if (!active_.empty()) interruptCycles_ -= stopBlockCycles_;
    if (profiler_) profiler_->unblock(stopBlockCycles_);
    if (coverage_) coverage_->unblock();
}

// After a run: the guard words under the stack's reserved bottom (a stack that skipped the SP checks).
void ImageTwin::Impl::afterRun(uint32_t pc) {
    checkSp(reg(UC_ARM_REG_SP), pc);
    const uint32_t heapEnd = heapEndSymbol_ ? *reinterpret_cast<const uint32_t*>(uintptr_t(heapEndSymbol_)) : 0;
    if (filled_ && heapEnd < stackBottom_ - 16)
        for (uint32_t a = stackBottom_ - 16; a < stackBottom_; a += 4)
            if (*reinterpret_cast<const uint32_t*>(uintptr_t(a)) != kFill)
                fatal("stack overflow", pc, "the stack wrote below its reserved bottom");
}

void ImageTwin::Impl::onInterrupt(uc_engine* uc, uint32_t intno, void* p) {
    auto* self = static_cast<Impl*>(p);
    const uint32_t pc = self->reg(UC_ARM_REG_PC);
    if (intno == 3 && pc >= 0xFFFFFFE0u) {
        self->stop_ = Stop::ExceptionReturn;
        self->stopPc_ = pc;
    } else if (intno == 1) {
        self->undefinedInstruction(pc);
    } else if (intno == 2) {
        self->board_.core().pendException(kSvCall);
        self->due_ = true;
    } else if (intno == 7) { // bkpt: the program counter is at the instruction
        self->stop_ = Stop::Breakpoint;
        self->stopPc_ = pc;
    } else {
        // The engine's own exception numbers: prefetch and data aborts, no coprocessor, invalid state,
        // unaligned, divide by zero.
        using namespace fault_bits;
        const uint32_t cfsr = intno == 3 ? kIbusErr : intno == 4 ? kPreciseErr : intno == 17 ? kNoCp
                              : intno == 18 ? kInvState : intno == 22 ? kUnaligned : intno == 23 ? kDivByZero : 0;
        char buf[64];
        std::snprintf(buf, sizeof buf, "processor exception %u", intno);
        self->fault(intno == 3 || intno == 4 ? "bus fault" : "usage fault", pc, pc, buf, cfsr);
    }
    uc_emu_stop(uc);
}

bool ImageTwin::Impl::onUnmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* p) {
    (void)value;
    auto* self = static_cast<Impl*>(p);
    if ((type == UC_MEM_READ_PROT || type == UC_MEM_WRITE_PROT) &&
        (Sdram::contains(uintptr_t(address), 1) || self->inWindow(uint32_t(address))))
        return self->deviceAccess(type == UC_MEM_WRITE_PROT, uint32_t(address), unsigned(size));
    if (type == UC_MEM_FETCH_UNMAPPED && address >= 0xFFFFFFE0u) {
        self->stop_ = Stop::ExceptionReturn;
        self->stopPc_ = uint32_t(address);
        return false;
    }
    const char* what = "access";
    // Data accesses are precise bus errors with their address (the twin stops at the access itself);
    // a fetch where nothing is, an instruction bus error; one from execute-never memory (Device
    // memory, the default map's), a memory management fault without an address.
    using namespace fault_bits;
    uint32_t cfsr = kPreciseErr | kBfarValid;
    switch (type) {
    case UC_MEM_READ_UNMAPPED: what = "read of unmapped address"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped address"; break;
    case UC_MEM_FETCH_UNMAPPED: what = "instruction fetch from unmapped address"; cfsr = kIbusErr; break;
    case UC_MEM_WRITE_PROT: what = "write to read-only memory at"; break;
    case UC_MEM_FETCH_PROT: what = "instruction fetch from non-executable memory at"; cfsr = kIaccViol; break;
    default: what = "access to"; break;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s 0x%08x", what, uint32_t(address));
    self->fault(cfsr == kIaccViol ? "memory management fault" : "bus fault", uint32_t(address), self->reg(UC_ARM_REG_PC),
                buf, cfsr);
    uc_emu_stop(uc);
    return false;
}

// An access to Device memory, whole and before it is made. The SDRAM is not cached: each access waits
// for it (one beat for up to 32 bits). One not aligned to its size faults, as on the chip, and does not
// reach the memory or the model: nor do the pieces the engine then makes of it.
bool ImageTwin::Impl::deviceAccess(bool write, uint32_t address, unsigned size) {
    if (faulting(address)) return true;
    faultFrom_ = faultTo_ = 0;
    if (Sdram::contains(address, 1)) charge(write ? sdramWrite_ : sdramRead_);
    if (size <= 1 || (address & (size - 1)) == 0) return true;
    char buf[96];
    std::snprintf(buf, sizeof buf, "unaligned %u-byte %s at 0x%08x (Device memory)", size, write ? "write" : "read",
                  address);
    fault("unaligned access to Device memory", address, accessPc(), buf, fault_bits::kUnaligned);
    faultFrom_ = address & ~(size - 1);
    faultTo_ = faultFrom_ + 2 * size;
    return true;
}

uint64_t ImageTwin::Impl::sdramRead(uc_engine*, uint64_t offset, unsigned size, void* p) {
    if (static_cast<Impl*>(p)->faulting(uint32_t(Sdram::kBase + offset))) return 0;
    uint64_t v = 0;
    std::memcpy(&v, Sdram::memory() + offset, std::min<unsigned>(size, sizeof v));
    return v;
}

void ImageTwin::Impl::sdramWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* p) {
    if (static_cast<Impl*>(p)->faulting(uint32_t(Sdram::kBase + offset))) return;
    Sdram::wrote(Sdram::kBase + offset, size);
    std::memcpy(Sdram::memory() + offset, &value, std::min<unsigned>(size, sizeof value));
}

// A divide ends early by the quotient's size: the cycles past the block's minimum, from the operands.
void ImageTwin::Impl::onDivide(uc_engine* uc, uint64_t, uint32_t, void* p) {
    const auto* at = static_cast<const Divide*>(p);
    uint32_t n = 0, d = 0;
    int regs[2] = {UC_ARM_REG_R0 + at->rn, UC_ARM_REG_R0 + at->rm};
    void* values[2] = {&n, &d};
    uc_reg_read_batch(uc, regs, values, 2);
    if (at->isSigned) {
        n = int32_t(n) < 0 ? 0u - n : n;
        d = int32_t(d) < 0 ? 0u - d : d;
    }
    at->self->charge(divideCycles(n, d) - cycles::kDivideMin);
}

// The image's executable code in flash, from each instruction on: `fn(halfwords, halfwords left,
// address)` gives how many halfwords to go on by, 0 to give up.
template <class Fn>
bool ImageTwin::Impl::sweepCode(Fn fn) {
    for (const Segment& s : elf_.segments()) {
        if (!s.executable || s.address < kFlashBase || s.address - kFlashBase >= 0x200000) continue;
        const auto* h = reinterpret_cast<const uint16_t*>(s.data.data());
        const size_t n = s.data.size() / 2;
        for (size_t i = 0; i < n;) {
            const size_t step = fn(h + i, n - i, s.address + 2 * uint32_t(i));
            if (step == 0) return false;
            i += step;
        }
    }
    return true;
}

// A code hook on each divide of the image's code, with its operand registers decoded once.
bool ImageTwin::Impl::hookDivides() {
    return sweepCode([this](const uint16_t* h, size_t left, uint32_t at) -> size_t {
        if ((h[0] >> 11) < 0x1D) return 1; // a 16-bit instruction
        if (left < 2) return 1;
        Divide d{this, 0, 0, false};
        if (isDivide(h[0], h[1], d.rn, d.rm, d.isSigned)) {
            divides_.push_back(std::make_unique<Divide>(d));
            uc_hook hook;
            if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::onDivide), divides_.back().get(),
                            uint64_t(at), uint64_t(at)) != UC_ERR_OK)
                return 0;
        }
        return 2;
    });
}

// The issue cycle, in the running block, of the instruction making the access to `address`: the first of
// the block's data accesses still to come whose address from the registers (as they stand before the
// instruction) holds it; the block's end when none does.
uint32_t ImageTwin::Impl::accessCycle(uint32_t address) {
    static constexpr int kRegs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                                    UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                                    UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                                    UC_ARM_REG_PC};
    const BlockCost& c = *current_;
    const MemoryAccess* m = costs_.accesses(c);
    // All those left at one cycle (one load or store, or a pair): no need to look.
    if (nextAccess_ < c.accessCount && m[nextAccess_].cycle == m[c.accessCount - 1].cycle) return m[nextAccess_].cycle;
    for (uint32_t i = nextAccess_; i < c.accessCount; ++i) {
        const MemoryAccess& a = m[i];
        bool hit = i + 1 == c.accessCount; // the last one left: no need to look
        if (!hit) {
            uint32_t at = reg(kRegs[a.base]);
            if (a.index >= 0) at += reg(kRegs[a.index]) << a.shift;
            at = a.down ? at - a.span : at + uint32_t(a.offset);
            hit = address - at < a.span;
        }
        if (hit) {
            nextAccess_ = a.span > 4 ? i : i + 1; // a wider one reaches a device in pieces
            return a.cycle;
        }
    }
    return c.cycles;
}

void ImageTwin::Impl::beforeBus(uint32_t address) {
    blocksSinceMark_ = 0;
    idleValid_ = false;
    held_ = 0;
    if (current_ != nullptr) held_ = current_->cycles - std::min<uint32_t>(accessCycle(address), current_->cycles);
    syncTime();
    const uint32_t sp = reg(UC_ARM_REG_SP);
    if (sp < lowestSp_ || sp < stackBottom_) checkSp(sp, accessPc());
}

void ImageTwin::Impl::afterBus(uint32_t address) {
    // The access cost, a recognised poll or a clock change moved time: the clock leads from here. The
    // access may have scheduled an event sooner than the one this run stops for.
    (void)address;
    if (!active_.empty() && board_.now() > cycleTime()) interruptTime_ += board_.now() - cycleTime();
    anchor();
    held_ = 0;
    stopAtCycle_ = stopCycleFor(std::min(board_.clock().nextEventTime(), hangDeadline()));
}

// A pass of a poll repeats the last one exactly when the read, its value, every processor register
// and the pass's length are the same: then nothing but the register can end the loop, and whole passes
// before the next event can be skipped (Board::skipPasses) where the register changes only on events.
void ImageTwin::Impl::recognisePoll(uint32_t address, uint32_t value, Device::Change change) {
    if (change == Device::Change::WithTime) { // never skipped: polled pass by pass
        poll_.pc = 0;                        // no block starts there: the next read begins afresh
        return;
    }
    Poll& p = poll_;
    if (p.pc != block_ || p.address != address || p.value != value) {
        // A read unlike the last: the registers are looked at from its first repeat on.
        p = Poll{};
        p.pc = block_;
        p.address = address;
        p.value = value;
        markPass(p.last);
        return;
    }
    std::array<uint32_t, kIdleRegCount> regs;
    void* ptrs[kIdleRegCount];
    for (size_t i = 0; i < kIdleRegCount; ++i) ptrs[i] = &regs[i];
    uc_reg_read_batch(uc_, const_cast<int*>(kIdleRegs), ptrs, int(kIdleRegCount));
    if (p.regsKnown && p.regs == regs) {
        p.repeats = passAlike(p.last) ? p.repeats + 1 : 1;
        if (p.repeats >= board_.config().pollReads) {
            waitedPass(p.last.passTime);
            skipped(board_.skipPasses(p.last.passTime), p.last.passInstr, p.last.passCycles, p.last.passTime);
        }
    } else {
        p.regs = regs;
        p.regsKnown = true;
        p.repeats = 0;
        p.last = LastPass{};
    }
    markPass(p.last);
}

uint32_t ImageTwin::Impl::busRead(uint32_t address, unsigned size) {
    if (faulting(address)) return 0;
    beforeBus(address);
    const uint64_t unmapped = board_.counters().unmapped;
    const uint32_t word = board_.busRead(address & ~3u);
    if (board_.counters().unmapped != unmapped) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "read of 0x%08x, where no model answers", address);
        fault("bus fault", address, accessPc(), buf, fault_bits::kPreciseErr | fault_bits::kBfarValid);
    }
    const Device::Change change = board_.changeOf(address);
    recognisePoll(address, word, change);
    recogniseCycleWait(address, word, change);
    afterBus(address);
    const uint32_t shift = 8 * (address & 3);
    return size >= 4 ? word : (word >> shift) & ((1u << (8 * size)) - 1);
}

void ImageTwin::Impl::busWrite(uint32_t address, unsigned size, uint32_t value) {
    if (faulting(address)) return;
    beforeBus(address);
    const uint32_t word = address & ~3u;
    if (size < 4) {
        // A narrower write changes its byte lanes only. The priority bytes of the core (NVIC IPR, SHPR)
        // are host memory; elsewhere the rest of the word comes from reading the register.
        // The fault status registers clear the bits written as ones: the other lanes are written as zeros.
        const bool priority = (word >= 0xE000E400 && word < 0xE000E4F0) || (word >= 0xE000ED18 && word < 0xE000ED24);
        const bool clearedByOnes = word >= 0xE000ED28 && word <= 0xE000ED30;
        const uint32_t old = clearedByOnes ? 0
                             : priority    ? *reinterpret_cast<volatile uint32_t*>(uintptr_t(word))
                                           : board_.busRead(word);
        const uint32_t shift = 8 * (address & 3), mask = ((1u << (8 * size)) - 1) << shift;
        value = (old & ~mask) | ((value << shift) & mask);
    }
    const uint64_t unmapped = board_.counters().unmapped;
    board_.busWrite(word, value);
    poll_ = Poll{};
    loopRead_ = nullptr;
    if (board_.counters().unmapped != unmapped) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "write of 0x%08x to 0x%08x, where no model answers", value, address);
        fault("bus fault", address, accessPc(), buf, fault_bits::kPreciseErr | fault_bits::kBfarValid);
    }
    afterBus(address);
}

uint64_t ImageTwin::Impl::mmioRead(uc_engine*, uint64_t offset, unsigned size, void* w) {
    auto* win = static_cast<Window*>(w);
    return win->self->busRead(win->base + uint32_t(offset), size);
}

void ImageTwin::Impl::mmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* w) {
    auto* win = static_cast<Window*>(w);
    win->self->busWrite(win->base + uint32_t(offset), size, uint32_t(value));
}

// A read of the counter by a delay loop: every pass of it that ends with a read of too little and in
// which no event ran is waiting; with the loop's pass known at this clock, the passes that would still
// read too little before the next event are skipped. The value this read returns stays as it was; the
// loop's use of it ends within the pass.
void ImageTwin::Impl::recogniseCycleWait(uint32_t address, uint32_t value, Device::Change change) {
    CycleWait* w = loopRead_;
    loopRead_ = nullptr;
    LastPass& l = waitRun_.last;
    if (w == nullptr || change != Device::Change::WithTime || reg(UC_ARM_REG_R0 + w->loop.base) + w->loop.offset != address) {
        l.seen = false;
        return;
    }
    uint32_t start = 0, cycles = 0;
    int regs[2] = {UC_ARM_REG_R0 + w->loop.start, UC_ARM_REG_R0 + w->loop.cycles};
    void* values[2] = {&start, &cycles};
    uc_reg_read_batch(uc_, regs, values, 2);
    if (value - start >= cycles) { // this read ends the loop
        l.seen = false;
        return;
    }
    if (l.seen && waitRun_.wait == w && waitRun_.start == start && waitRun_.cycles == cycles) {
        const uint64_t instr = executed_ - l.executed, c = cycles_ - l.cycles;
        const Time t = board_.now() - l.at;
        const bool quiet = board_.clock().eventsRun() == l.events;
        if (quiet) {
            waitedPass(t);
            if (instr == l.passInstr && c == l.passCycles && t == l.passTime) {
                w->known = true;
                w->passInstr = instr;
                w->passCycles = c;
                w->passTime = t;
                w->hz = hz_;
            }
        }
        l.passInstr = quiet ? instr : 0;
        l.passCycles = quiet ? c : 0;
        l.passTime = quiet ? t : 0;
    } else {
        l.passInstr = l.passCycles = 0;
        l.passTime = 0;
    }
    if (w->known && w->hz == hz_ && !board_.core().exceptionMayBeDue())
        skipped(board_.skipCycleWait(w->passTime, start, cycles), w->passInstr, w->passCycles, w->passTime);
    waitRun_.wait = w;
    waitRun_.start = start;
    waitRun_.cycles = cycles;
    markPass(l);
}

void ImageTwin::Impl::onLoopRead(uc_engine*, uint64_t, uint32_t, void* p) {
    auto* w = static_cast<CycleWait*>(p);
    w->self->loopRead_ = w;
}

// A code hook on the counter read of each delay loop in the image's code (at every halfword: the loop's
// instructions are 16-bit ones).
bool ImageTwin::Impl::hookCycleWaits() {
    return sweepCode([this](const uint16_t* h, size_t left, uint32_t at) -> size_t {
        CycleWaitLoop loop;
        if (left < 4 || !decodeCycleWait(h, at, loop)) return 1;
        cycleWaits_.push_back(std::make_unique<CycleWait>(CycleWait{this, loop}));
        uc_hook hook;
        return uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::onLoopRead), cycleWaits_.back().get(),
                           uint64_t(at), uint64_t(at)) == UC_ERR_OK;
    });
}

// ---------------------------------------------------------------- faults
void ImageTwin::Impl::undefinedInstruction(uint32_t pc) {
    uint32_t word = 0;
    uc_mem_read(uc_, pc, &word, 4);
    char buf[64];
    if ((word & 0xFFFF) >> 11 >= 0x1D)
        std::snprintf(buf, sizeof buf, "undefined instruction 0x%04x 0x%04x", word & 0xFFFF, word >> 16);
    else
        std::snprintf(buf, sizeof buf, "undefined instruction 0x%04x", word & 0xFFFF);
    fault("undefined instruction", pc, pc, buf, fault_bits::kUndefInstr);
}

std::string ImageTwin::Impl::where(uint32_t pc) const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "PC 0x%08x (", pc);
    const std::string line = lines_.where(pc);
    return buf + elf_.describe(pc) + (line.empty() ? "" : ", " + line) + ")";
}

void ImageTwin::Impl::fault(std::string kind, uint32_t address, uint32_t pc, const std::string& detail,
                            uint32_t cfsr) {
    if (pendingFault_) return; // the first one of an instruction counts
    pendingFault_ = true;
    faultCfsr_ = cfsr;
    faultHfsr_ = fault_bits::kHfsrForced;
    stop_ = Stop::Fault;
    stopSoon_ = true;
    fault_ = Fault{std::move(kind), address, pc, board_.now(), ""};
    char at[48];
    std::snprintf(at, sizeof at, ", at %.3f ms", toMs(board_.now()));
    fault_.line = fault_.kind + ": " + detail + " at " + where(pc) + at;
}

void ImageTwin::Impl::fatal(std::string kind, uint32_t pc, const std::string& detail) {
    Fault f{kind, 0, pc, board_.now(), ""};
    char at[48];
    std::snprintf(at, sizeof at, ", at %.3f ms", toMs(board_.now()));
    f.line = kind + ": " + detail + " at " + where(pc) + at;
    hostLog("twin: image: %s\n", f.line.c_str());
    board_.diagnose(f.line);
    if (debug_) debug_->fatal(f);
    faults_.push_back(std::move(f));
    board_.stop(kStopStatus);
}

// A precise fault: the faulting instruction is the stacked return address; HardFault is entered (the
// firmware enables none of the configurable fault handlers, so the chip escalates each of them).
void ImageTwin::Impl::deliverFault() {
    pendingFault_ = false;
    stop_ = Stop::None;
    hostLog("twin: image: %s\n", fault_.line.c_str());
    board_.diagnose(fault_.line);
    faults_.push_back(fault_);
    for (const Active& a : active_)
        if (a.exception == kHardFault || a.exception == kNmi)
            fatal("lockup", fault_.pc, "a fault inside the " + std::string(a.exception == kNmi ? "NMI" : "HardFault") + " handler");
    setReg(UC_ARM_REG_PC, fault_.pc | 1);
    board_.core().recordFault(faultCfsr_, faultHfsr_, fault_.address);
    if (debug_) debug_->fault(fault_);
    board_.core().pendException(kHardFault);
    due_ = true;
}

void ImageTwin::Impl::checkSp(uint32_t sp, uint32_t pc) {
    if (sp < lowestSp_) lowestSp_ = sp;
    if (sp < stackBottom_ && sp >= chip::addr::kAxiSram) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "stack pointer 0x%08x is %u bytes below the stack's reserved bottom 0x%08x", sp,
                      stackBottom_ - sp, stackBottom_);
        fatal("stack overflow", pc, buf);
    }
}

void ImageTwin::Impl::checkHang(uint32_t pc) {
    const uint64_t n = board_.core().exceptionEntries(kFirstIrq + irq::kLtdc);
    if (n != refreshes_) {
        refreshes_ = n;
        lastRefresh_ = board_.now();
        return;
    }
    if (board_.now() >= hangDeadline()) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "no display refresh handled for %.0f ms", toMs(board_.now() - lastRefresh_));
        fatal("hang", pc != 0 ? pc : reg(UC_ARM_REG_PC), buf);
    }
}

void ImageTwin::Impl::breakpoint(uint32_t pc) {
    setReg(UC_ARM_REG_PC, pc | 1u);
    uint16_t insn = 0;
    readMemory(pc, &insn, 2);
    const uint32_t imm = insn & 0xFFu;
    if (imm == 0xAB && options_.semihosting) return semihost(pc);
    board_.core().recordDebugEvent(fault_bits::kDfsrBkpt);
    if (debug_ && debug_->attached()) return debug_->breakInstruction(); // it stays there, as on the chip
    char buf[64];
    std::snprintf(buf, sizeof buf, "bkpt #0x%02x with no debugger attached", imm);
    fault("breakpoint", pc, pc, buf, 0);
    faultHfsr_ = fault_bits::kHfsrDebugEvt;
    deliverFault();
}

// The semihosting calls a program makes for its console and its end, served between two instructions
// (the chip halts for the probe meanwhile: no virtual time passes). Text goes to the host's standard
// error as it comes; calls not served here answer -1.
void ImageTwin::Impl::semihost(uint32_t pc) {
    const uint32_t op = reg(UC_ARM_REG_R0), arg = reg(UC_ARM_REG_R1);
    auto word = [this](uint32_t a) {
        uint32_t v = 0;
        return readMemory(a, &v, 4) ? v : 0u;
    };
    auto out = [this](uint32_t address, uint32_t n) {
        std::string text(std::min<uint32_t>(n, 1u << 16), '\0');
        if (!readMemory(address, text.data(), uint32_t(text.size()))) return false;
        hostLog("%s", text.c_str());
        return true;
    };
    constexpr uint32_t kApplicationExit = 0x20026; // ADP_Stopped_ApplicationExit
    uint32_t result = 0xFFFFFFFFu;
    switch (op) {
    case 0x01: { // SYS_OPEN: ":tt" is the console (read, write or append by the mode)
        char name[4] = {};
        if (readMemory(word(arg), name, 3) && std::strcmp(name, ":tt") == 0)
            result = word(arg + 4) >= 8 ? 2 : word(arg + 4) >= 4 ? 1 : 0;
        break;
    }
    case 0x03: result = out(arg, 1) ? 0 : result; break; // SYS_WRITEC
    case 0x04: {                                         // SYS_WRITE0: up to its terminating zero
        uint32_t n = 0;
        for (char c = 1; n < (1u << 16) && readMemory(arg + n, &c, 1) && c != 0;) ++n;
        result = out(arg, n) ? 0 : result;
        break;
    }
    case 0x05: { // SYS_WRITE: the bytes not written
        const uint32_t handle = word(arg), n = word(arg + 8);
        result = (handle == 1 || handle == 2) && out(word(arg + 4), n) ? 0 : n;
        break;
    }
    case 0x09: result = word(arg) <= 2 ? 1 : 0; break; // SYS_ISTTY
    case 0x18:                                         // SYS_EXIT: the reason alone
    case 0x20: {                                       // SYS_EXIT_EXTENDED: reason and code
        const uint32_t reason = op == 0x18 ? arg : word(arg), code = op == 0x18 ? 0 : word(arg + 4);
        if (reason == kApplicationExit && code == 0) {
            board_.diagnose("the image exited through semihosting");
            board_.stop(0);
        }
        char buf[96];
        std::snprintf(buf, sizeof buf, "the image exited through semihosting (reason 0x%x, code %u)", reason,
                      reason == kApplicationExit ? code : 1u);
        fatal("exit", pc, buf);
    }
    default: break;
    }
    setReg(UC_ARM_REG_R0, result);
    setReg(UC_ARM_REG_PC, (pc + 2) | 1u);
}

// ---------------------------------------------------------------- exceptions
void ImageTwin::Impl::enter(int exception) {
    uint32_t vector = 0;
    // VTOR's reset value is the boot address: the start of flash.
    const uint32_t vtor = board_.core().vtor() != 0 ? board_.core().vtor() : kFlashBase;
    if (!readMemory(vtor + 4u * uint32_t(exception), &vector, 4) || vector == 0) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "exception %d taken with no handler in the vector table at 0x%08x", exception, vtor);
        fatal("bad vector", reg(UC_ARM_REG_PC), buf);
    }
    // The FP context is stacked when the code interrupted used the FPU (CONTROL.FPCA); with lazy
    // stacking (FPCCR.LSPEN, on from reset) its space is reserved and the state saved only when the
    // handler first uses the FPU. The registers are written now all the same: the handler has not
    // changed them before that point, so the frame holds what the lazy save would.
    const bool fp = fpca_ && (board_.core().cpacr() & 0x00F00000u) != 0;
    const bool lazy = fp && (board_.core().fpccr() & kLspen) != 0;
    const bool handlerMode = !active_.empty();
    uint32_t sp = reg(UC_ARM_REG_SP);
    const uint32_t xpsr = reg(UC_ARM_REG_XPSR);
    const uint32_t frameBytes = fp ? 0x68 : 0x20;
    const bool realign = ((sp - frameBytes) & 4) != 0;
    sp -= frameBytes;
    if (realign) sp -= 4;
    uint32_t frame[26] = {reg(UC_ARM_REG_R0), reg(UC_ARM_REG_R1), reg(UC_ARM_REG_R2), reg(UC_ARM_REG_R3),
                          reg(UC_ARM_REG_R12), reg(UC_ARM_REG_LR), reg(UC_ARM_REG_PC) & ~1u,
                          (xpsr & ~(1u << 9)) | (realign ? 1u << 9 : 0u) | (1u << 24)};
    if (fp) {
        for (int i = 0; i < 16; ++i) frame[8 + i] = reg(UC_ARM_REG_S0 + i);
        frame[24] = reg(UC_ARM_REG_FPSCR);
        frame[25] = 0;
    }
    if (!writeMemory(sp, frame, frameBytes)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "exception %d: its frame cannot be stacked at 0x%08x", exception, sp);
        fatal("stacking fault", frame[6], buf);
    }
    const uint32_t excReturn = (handlerMode ? 0xFFFFFFF1u : 0xFFFFFFF9u) & ~(fp ? 0x10u : 0u);
    setReg(UC_ARM_REG_SP, sp);
    setReg(UC_ARM_REG_LR, excReturn);
    setReg(UC_ARM_REG_IPSR, uint32_t(exception));
    setReg(UC_ARM_REG_PC, vector | 1u);
    active_.push_back({exception, excReturn, lazy, fp && !lazy});
    fpca_ = false; // the handler starts without an FP context of its own
    board_.core().exceptionEntered(exception);
    charge(cycles::kExceptionEntry + (fp && !lazy ? cycles::kExtendedFrame : 0));
    pendingBranch_.exit = Exit::FallThrough;
    if (profiler_) profiler_->exceptionEntered();
    ++exceptions_;
    idleValid_ = false;
    blocksSinceMark_ = 0;
    checkSp(sp, frame[6]);
    if ((vector & 1u) == 0) {
        char which[40];
        std::snprintf(which, sizeof which, "the vector of exception %d", exception);
        invalidState(vector, which);
    }
}

// A vector without the Thumb bit: the processor leaves Thumb state, and its first instruction there is an
// invalid-state usage fault, escalated to HardFault (inside HardFault: lockup).
void ImageTwin::Impl::invalidState(uint32_t vector, const char* which) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "invalid state: %s 0x%08x has no Thumb bit", which, vector);
    fault("usage fault", vector & ~1u, vector & ~1u, buf, fault_bits::kInvState);
    deliverFault();
}

void ImageTwin::Impl::exceptionReturn(uint32_t excReturn) {
    excReturn |= 1u; // the branch drops the Thumb bit from the program counter
    if (active_.empty() || (excReturn | 0x10u) != (active_.back().excReturn | 0x10u)) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "exception return 0x%08x outside a matching handler", excReturn);
        fatal("bad exception return", reg(UC_ARM_REG_PC), buf);
    }
    const int exception = active_.back().exception;
    // The FP state comes back from the frame only if it was saved there (a lazy save never made is
    // dropped).
    charge(cycles::kExceptionReturn + (active_.back().fpSaved ? cycles::kExtendedFrame : 0));
    pendingBranch_.exit = Exit::FallThrough;
    active_.pop_back();
    const bool fp = (excReturn & 0x10u) == 0;
    fpca_ = fp;
    uint32_t sp = reg(UC_ARM_REG_SP);
    const uint32_t frameBytes = fp ? 0x68 : 0x20;
    uint32_t frame[26] = {};
    if (!readMemory(sp, frame, frameBytes)) fatal("unstacking fault", excReturn, "frame unreadable");
    const int regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; ++i) setReg(regs[i], frame[i]);
    if (fp) {
        for (int i = 0; i < 16; ++i) setReg(UC_ARM_REG_S0 + i, frame[8 + i]);
        setReg(UC_ARM_REG_FPSCR, frame[24]);
    }
    sp += frameBytes;
    if (frame[7] & (1u << 9)) sp += 4;
    setReg(UC_ARM_REG_SP, sp);
    setReg(UC_ARM_REG_XPSR_NZCVQG, frame[7] & 0xF80F0000u);
    setReg(UC_ARM_REG_IPSR, active_.empty() ? 0u : uint32_t(active_.back().exception));
    setReg(UC_ARM_REG_PC, frame[6] | 1u);
    board_.core().exceptionReturned(exception);
    if (profiler_) profiler_->exceptionReturned();
    idleValid_ = false;
    blocksSinceMark_ = 0;
    due_ = true;
}

// The loop's passes are alike (same block, same registers, no register access): skip the whole passes
// before the one in which this run would have stopped for the next event, so the processor meets the
// event on the same instruction as without skipping.
void ImageTwin::Impl::idleJump() {
    ++idleJumps_;
    if (board_.clock().nextEventTime() == kNever && hangDeadline() == kNever) {
        board_.diagnose("the firmware waits and nothing is scheduled: stopping");
        board_.stop(2);
    }
    // The stopped visit of the loop's block counts its block's cycles (taken back since): the visits
    // skipped to are those the run would still have made, each short of the stop point.
    const uint64_t visit = cycles_ + stopBlockCycles_;
    if (idleLoopCycles_ != 0 && stopAtCycle_ > visit + 1) {
        const uint64_t passes = (stopAtCycle_ - 1 - visit) / idleLoopCycles_;
        skipped(passes, idleLoop_, idleLoopCycles_, cyclesToTime(idleLoopCycles_, hz_));
        syncTime();
    }
    idleValid_ = false; // the next pass is measured afresh
    keepStop_ = true;
}

// ---------------------------------------------------------------- the run
void ImageTwin::Impl::run() {
    uint32_t vectors[2] = {};
    uc_mem_read(uc_, kFlashBase, vectors, sizeof vectors);
    setReg(UC_ARM_REG_MSP, vectors[0]);
    setReg(UC_ARM_REG_SP, vectors[0]);
    setReg(UC_ARM_REG_PC, vectors[1] | 1u);
    anchor();
    if ((vectors[1] & 1u) == 0) invalidState(vectors[1], "the reset vector");
    for (;;) {
        board_.pollStop();
        checkHang(0);
        if (due_ || watchPrimask_ || board_.core().exceptionMayBeDue()) {
            due_ = false;
            const uint32_t primask = reg(UC_ARM_REG_PRIMASK);
            board_.core().mirrorPrimask(primask);
            if (const int e = board_.core().nextException()) {
                enter(e);
                continue; // a more urgent one may still be pending
            }
            watchPrimask_ = primask != 0;
        }
        if (!keepStop_)
            stopAtCycle_ = stopCycleFor(std::min(board_.clock().nextEventTime(), hangDeadline()));
        keepStop_ = false;
        stop_ = Stop::None;
            stopSoon_ = false;
        stopBlock_ = ~uint64_t(0);
        blocksThisRun_ = 0;
        const uc_err err = uc_emu_start(uc_, reg(UC_ARM_REG_PC) | 1u, 0, 0, 0);
        if (debug_) debug_->afterRun(stopBlock_);
        // A stop at a block's start comes before the block runs: then it is not counted. With code hooks
        // (the divides') the engine leaves the program counter at the last hooked instruction: it is
        // put back at the block.
        if (stopBlock_ != ~uint64_t(0)) setReg(UC_ARM_REG_PC, uint32_t(stopBlock_) | 1u);
        if (settled_) { // the block hook has done this much already
            settled_ = false;
        } else {
            if ((reg(UC_ARM_REG_PC) & ~1u) == stopBlock_) takeBack();
            syncTime();
            board_.clock().runDue();
            afterRun(reg(UC_ARM_REG_PC));
        }
        switch (stop_) {
        case Stop::ExceptionReturn: exceptionReturn(stopPc_); continue;
        case Stop::Idle: idleJump(); continue;
        case Stop::Fault: deliverFault(); continue;
        case Stop::Breakpoint: breakpoint(stopPc_); continue;
        case Stop::None: break;
        }
        if (err != UC_ERR_OK) {
            const uint32_t pc = reg(UC_ARM_REG_PC);
            if (err == UC_ERR_INSN_INVALID) undefinedInstruction(pc);
            else fault("processor error", pc, pc, uc_strerror(err), 0);
            deliverFault();
        }
    }
}

Facts ImageTwin::Impl::facts() const {
    Facts f;
    f.instructions = executed_;
    f.cycles = cycles_;
    f.idleJumps = idleJumps_;
    f.exceptions = exceptions_;
    f.stackTop = stackTop_;
    f.stackReservedBottom = stackBottom_;
    f.lowestSp = lowestSp_ == 0xFFFFFFFF ? stackTop_ : lowestSp_;
    f.heapStart = heapStart_;
    f.heapLimit = heapLimit_;
    f.heapEnd = heapEndSymbol_ ? *reinterpret_cast<const uint32_t*>(uintptr_t(heapEndSymbol_)) : 0;
    if (f.heapEnd == 0) f.heapEnd = heapStart_; // never asked for
    // The deepest word the stack wrote: the lowest one above the heap that lost the fill pattern.
    uint32_t deepest = stackTop_;
    for (uint32_t a = (std::max(f.heapEnd, heapStart_) + 3) & ~3u; filled_ && a < stackTop_; a += 4)
        if (*reinterpret_cast<const uint32_t*>(uintptr_t(a)) != kFill) {
            deepest = a;
            break;
        }
    deepest = std::min(deepest, f.lowestSp);
    f.stackHighWater = stackTop_ - deepest;
    f.faults = faults_;
    return f;
}

// ---------------------------------------------------------------- public face
ImageTwin::ImageTwin(Board& board, Options options) : impl_(std::make_unique<Impl>(board, options, elf_, lines_)) {}
ImageTwin::~ImageTwin() = default;

bool ImageTwin::load(const std::string& elfPath, std::string& error) {
    if (!elf_.load(elfPath, error)) return false;
    path_ = elfPath;
    lines_.open(elfPath); // without debug information faults name the function only
    if (!impl_->open(error)) {
        error = elfPath + ": " + error;
        return false;
    }
    return true;
}

void ImageTwin::run() { impl_->run(); }

ProcessorTime ImageTwin::processorTime() const { return impl_->processorTime(); }

void ImageTwin::record(Profiler* profiler, Coverage* coverage) { impl_->record(profiler, coverage); }

uint16_t ImageTwin::serveGdb(const GdbOptions& options, std::string& error) { return impl_->serveGdb(options, error); }

Facts ImageTwin::facts() const {
    Facts f = impl_->facts();
    f.elfPath = path_;
    return f;
}

} // namespace twin::image
