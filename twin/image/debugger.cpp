/*
 * Answers gdb from inside the emulator's own callbacks, so a halted core is simply a hook that has
 * not returned yet. A wish to stop is left in haltNext_ and pending_ (by a step, a Ctrl-C, a new
 * client or a watchpoint hit), and the next instruction's hook takes it up by calling halt(),
 * which handles packets until one resumes the core. Breakpoints are compared in that same hook,
 * and armed_ lets it skip the work when there is nothing to look for, so a change to haltNext_ or
 * breaks_ must be followed by rearm(). waiting_ records that gdb resumed the core and is owed a
 * stop reply. The register, memory and breakpoint methods further down are what the session works
 * on while a packet is handled.
 */
#include "debugger.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "twin/boot.hpp"
#include "twin/sdram.hpp"

namespace twin::image {
namespace {

using gdb::BreakKind;
using gdb::Signal;
using gdb::Stop;

// The chip's own limits: the M7's breakpoint unit compares 8 instruction addresses, its watchpoint unit
// 4 data addresses. Software breakpoints live in the code hook, not in flash: as many as gdb likes.
constexpr size_t kHardwareBreaks = 8, kWatches = 4, kSoftwareBreaks = 1024;
// Used twice: as the longest wait of one poll, and as the least time between two calls of
// whileHalted in the serving loop.
constexpr int kHaltedPollMs = 16;       // how long a halted core waits for gdb between window updates
// A power of two divides 2^32 evenly, so the spacing stays the same when the 32-bit tick_ wraps to
// 0.
constexpr uint32_t kLookEvery = 1u << 16; // instructions between looks at the socket while running

// readRegister() and writeRegister() compute engine ids by adding to R0 and S0. Only the ends of
// each row are compared here.
static_assert(UC_ARM_REG_R12 - UC_ARM_REG_R0 == 12 && UC_ARM_REG_S31 - UC_ARM_REG_S0 == 31,
              "the engine numbers r0..r12 and s0..s31 in a row");

// Chooses by the text of Fault::kind, so a reworded kind falls through to SIGSEGV without any
// error.
Signal signalOf(const std::string& kind) {
    if (kind == "undefined instruction") return Signal::Ill;
    if (kind == "bus fault" || kind.starts_with("unaligned")) return Signal::Bus;
    if (kind == "hang") return Signal::Xcpu;
    return Signal::Segv;
}

// Splits the kinds by how they are watched for: these two by comparing addresses in onCode(), the
// rest by an engine memory hook of their own.
bool isCodeBreak(BreakKind k) { return k == BreakKind::Software || k == BreakKind::Hardware; }

// The command words are repeated in monitor(), which compares them as text: change both together.
const char kHelp[] =
    "monitor commands of the image twin:\n"
    "  time              virtual time now (it stands still while the core is halted)\n"
    "  picture NAME      save the panel now as NAME.png (beside the run's other pictures)\n"
    "  next-event        the scenario's next event after now\n"
    "  help              this list\n";

} // namespace

// Nothing is listened on or hooked until start().
Debugger::Debugger(Board& board, uc_engine* uc, GdbOptions options)
    : board_(board), uc_(uc), options_(std::move(options)) {}

// The engine closes first (it owns the hooks); nothing to undo here.
Debugger::~Debugger() = default;

bool Debugger::start(std::string& error) {
    // The port comes first: if it cannot be had, the engine is left without a hook.
    if (!server_.listen(options_.port, error)) return false;
    // A begin above the end (1, 0) is the engine's way to ask for every address.
    const uc_err e = uc_hook_add(uc_, &codeHook_, UC_HOOK_CODE, reinterpret_cast<void*>(&Debugger::onCode), this, 1, 0);
    if (e != UC_ERR_OK) {
        error = std::string("cannot hook the processor for the debugger: ") + uc_strerror(e);
        return false;
    }
    board_.onExit([this](int status) { runEnded(status); });
    haltNext_ = true; // before the first instruction
    // onCode() takes a pending stop of kind Signalled for a plain halt, and one of another kind
    // for a watchpoint.
    pending_ = Stop{Stop::Signalled, Signal::Trap};
    rearm();
    return true;
}

std::string Debugger::now() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6f ms", toMs(board_.now()));
    return buf;
}

// ---------------------------------------------------------------- the engine's side
void Debugger::onCode(uc_engine*, uint64_t address, uint32_t, void* self) {
    auto* d = static_cast<Debugger*>(self);
    // This comes before the armed_ test for two reasons: a run without breakpoints still notices
    // Ctrl-C or a new client, and a halt asked for by lookAtClient() takes effect at this very
    // instruction.
    if (++d->tick_ % kLookEvery == 0) d->lookAtClient();
    // The usual way out while running freely: without it each instruction would pay for the search
    // below.
    if (!d->armed_) return;
    // DFSR says why the core halted: a step or a halt request, a watchpoint, a breakpoint.
    if (d->haltNext_) {
        // Only onAccess() leaves a stop that is not Signalled in pending_.
        const bool watch = d->pending_.kind != Stop::Signalled;
        d->board_.core().recordDebugEvent(watch ? fault_bits::kDfsrDwtTrap : fault_bits::kDfsrHalted);
        d->halt(d->pending_);
        // One halt for one instruction: a step that lands on a breakpoint is reported as the step,
        // and on resuming the instruction executes without a second halt there.
        return;
    }
    // The engine passes the address without the Thumb bit and insertBreak() clears it too, so
    // equality is enough.
    for (const Break& b : d->breaks_)
        if (isCodeBreak(b.kind) && b.address == uint32_t(address)) {
            d->board_.core().recordDebugEvent(fault_bits::kDfsrBkpt);
            d->halt(Stop{b.kind == BreakKind::Software ? Stop::SoftwareBreak : Stop::HardwareBreak});
            return;
        }
}

// An access a watchpoint covers: the core halts before the next instruction (after this one, as the
// chip's watchpoint unit does).
void Debugger::onAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self) {
    auto* d = static_cast<Debugger*>(self);
    const bool write = type == UC_MEM_WRITE;
    // The search goes over the whole list, whichever watchpoint's hook fired; the first entry that
    // fits decides what gdb is told.
    for (const Break& b : d->breaks_) {
        if (isCodeBreak(b.kind) || (b.kind == BreakKind::Write && !write) || (b.kind == BreakKind::Read && write))
            continue;
        // The hook range starts 7 bytes early, so accesses that miss the watched bytes arrive here
        // too. With 4 bytes watched at 0x20000000, an 8-byte access at 0x1FFFFFFC ends at
        // 0x20000004 and counts, while a 4-byte one there ends at 0x20000000 and does not. The
        // 64-bit sums keep a range at the top of the address space from wrapping.
        if (address + uint64_t(size) <= b.address || address >= uint64_t(b.address) + b.length) continue;
        const Stop::Kind kind = b.kind == BreakKind::Write ? Stop::Watch
                                : b.kind == BreakKind::Read ? Stop::ReadWatch
                                                            : Stop::AccessWatch;
        // Reports the first watched byte touched, not the start of the access: 0x20000000 in the
        // 8-byte case above. This replaces a step's pending stop, so stepping over the access is
        // reported as the watchpoint.
        d->pending_ = Stop{kind, Signal::Trap, std::max(uint32_t(address), b.address)};
        d->haltNext_ = true;
        d->rearm();
        return;
    }
}

void Debugger::afterRun(uint64_t stopBlock) {
    // All ones means that there is no such block, and the program counter is left alone.
    if (stopBlock == ~uint64_t(0)) return;
    // Bit 0 set keeps the core in Thumb state when the engine takes the new program counter.
    const uint32_t pc = uint32_t(stopBlock) | 1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
}

// Halts directly and not through haltNext_, which would let the core go on to another instruction
// first. Without a client it returns at once. The note reaches gdb's console only if gdb had
// resumed the core.
void Debugger::fault(const Fault& f) {
    if (server_.hasClient()) halt(Stop{Stop::Signalled, signalOf(f.kind)}, "twin: image: " + f.line);
}

// Direct as in fault(), so the core still stands at the bkpt while gdb looks.
void Debugger::breakInstruction() {
    if (server_.hasClient()) halt(Stop{Stop::Signalled, Signal::Trap});
}

// The same halt as in fault(), but the note warns that resuming leads to the end of the run.
void Debugger::fatal(const Fault& f) {
    if (server_.hasClient())
        halt(Stop{Stop::Signalled, signalOf(f.kind)}, "twin: image: " + f.line + " (the run ends when resumed)");
}

// ---------------------------------------------------------------- serving gdb
void Debugger::halt(const Stop& stop, const std::string& note) {
    // The request is used up before serving begins; a Step packet below makes a new one.
    haltNext_ = false;
    rearm();
    if (!server_.hasClient()) {
        // Only the halt before the first instruction waits for someone to attach. Later ones
        // without a client let the run go on.
        if (!firstHalt_) return;
        // Prints port() and not options_.port, which may be 0 for a port chosen by the system.
        hostLog("twin: gdb: waiting for the debugger on 127.0.0.1:%u (in gdb: target remote 127.0.0.1:%u)\n",
                unsigned(port()), unsigned(port()));
        while (!server_.hasClient())
            if (!server_.poll(kHaltedPollMs).attached && options_.whileHalted && !options_.whileHalted()) {
                // Cleared here as well, or the next halt would start waiting again.
                firstHalt_ = false;
                return; // quit before a debugger came
            }
        hostLog("twin: gdb: attached from %s, halted before the first instruction\n", server_.peer().c_str());
    }
    firstHalt_ = false;
    // DHCSR as the debugger reads it: halted here, running again once it resumes (or goes).
    board_.core().setDebugState(true, true);
    // The serving loop has many ways out, and this destructor covers them all. It asks for the
    // client at that moment: after a continue or step the debug state stays on, after a detach,
    // kill or loss it goes off.
    struct Resume {
        Debugger& d;
        ~Resume() { d.board_.core().setDebugState(d.server_.hasClient(), false); }
    } resume{*this};
    session_.setLastStop(stop);
    // A gdb that has just attached has resumed nothing, and a stop reply it did not wait for would
    // be taken for the answer to its next packet. It asks for the halt reason itself.
    if (waiting_) {
        waiting_ = false;
        // Console output is allowed only while gdb still counts the core as running, so the note
        // must go before the stop reply.
        if (!note.empty()) server_.send("O" + gdb::toHex(note + "\n"));
        server_.send(gdb::stopReply(stop));
        // Sending can itself end in the loss of the client.
        if (!server_.hasClient()) {
            clientLost(server_.dropReason().c_str());
            return;
        }
    }
    auto shown = std::chrono::steady_clock::now();
    for (;;) {
        gdb::Server::Polled polled = server_.poll(kHaltedPollMs);
        for (size_t i = 0; i < polled.events.size(); ++i) {
            const gdb::Event& e = polled.events[i];
            // A reply to an earlier event of this batch may have lost the client; the rest then
            // has no one to answer to.
            if (!server_.hasClient()) break;
            // What came after a packet that resumes the core (a Ctrl-C in the same write) is taken up
            // while it runs, or at the next halt.
            const auto keepRest = [&] {
                // For a batch of a continue packet and a Ctrl-C, i is 0 and the Ctrl-C goes back
                // to the server, where lookAtClient() finds it. The events are moved out, so the
                // caller must return without touching the batch again.
                server_.putBack({std::make_move_iterator(polled.events.begin() + std::ptrdiff_t(i) + 1),
                                 std::make_move_iterator(polled.events.end())});
            };
            switch (e.kind) {
            case gdb::Event::Ack:
            case gdb::Event::Interrupt: break; // halted already
            case gdb::Event::Nack: server_.resend(); break;
            case gdb::Event::Malformed:
                hostLog("twin: gdb: malformed packet from the debugger: %s (asked again)\n", e.data.c_str());
                server_.sendAck(false);
                break;
            case gdb::Event::Packet: {
                // The acknowledgement has to go out before the replies, as gdb expects it first.
                server_.sendAck(true);
                const gdb::Session::Outcome o = session_.handle(e.data);
                for (const std::string& r : o.replies) server_.send(r);
                if (!server_.hasClient()) break;
                switch (o.action) {
                case gdb::Session::Action::None: break;
                case gdb::Session::Action::Continue:
                    // haltNext_ is already false, so the core runs until a breakpoint, a
                    // watchpoint, a fault or the client stops it.
                    waiting_ = true;
                    keepRest();
                    return;
                case gdb::Session::Action::Step:
                    keepRest();
                    waiting_ = true;
                    // The halted instruction has not executed yet. Stepping from a two-byte
                    // instruction at 0x1000 lets that one run, and the hook at 0x1002 halts.
                    haltNext_ = true;
                    pending_ = Stop{Stop::Signalled, Signal::Trap};
                    rearm();
                    return;
                case gdb::Session::Action::Detach:
                    hostLog("twin: gdb: the debugger detached at %s; the run goes on\n", now().c_str());
                    // With the client gone first, the Resume guard switches the debug state off on
                    // return.
                    server_.dropClient();
                    forgetAll();
                    return;
                case gdb::Session::Action::Kill:
                    hostLog("twin: gdb: the debugger ended the run at %s\n", now().c_str());
                    server_.dropClient();
                    forgetAll();
                    // The client is already dropped, so runEnded() has nobody to report an exit
                    // to.
                    board_.stop(0); // here: not one more instruction
                    return;
                }
                break;
            }
            }
        }
        // Looked at after the events, so packets that came just before the connection closed are
        // still handled.
        if (polled.lost || !server_.hasClient()) {
            clientLost(polled.lost ? "disconnected" : server_.dropReason().c_str());
            return;
        }
        const auto t = std::chrono::steady_clock::now();
        // Measured by the clock and not counted in polls, so the window is drawn at the same pace
        // however many packets arrive.
        if (options_.whileHalted && t - shown >= std::chrono::milliseconds(kHaltedPollMs)) {
            shown = t;
            if (!options_.whileHalted()) {
                hostLog("twin: gdb: quit while halted at %s: the debugger is let go and the run ends\n", now().c_str());
                server_.dropClient();
                // Without breakpoints or a pending halt, returning lets the core run on
                // undisturbed.
                forgetAll();
                return;
            }
        }
    }
}

void Debugger::lookAtClient() {
    // A timeout of 0: the core is in the middle of its run and must not be held up.
    const gdb::Server::Polled polled = server_.poll(0);
    if (polled.attached) {
        hostLog("twin: gdb: attached from %s at %s, halting\n", server_.peer().c_str(), now().c_str());
        // A new client has not resumed anything, so halt() must not send it a stop reply.
        waiting_ = false;
        haltNext_ = true;
        pending_ = Stop{Stop::Signalled, Signal::Trap};
        rearm();
        return;
    }
    for (size_t i = 0; i < polled.events.size(); ++i) {
        const gdb::Event& e = polled.events[i];
        if (e.kind == gdb::Event::Interrupt) {
            haltNext_ = true;
            // SIGINT and not SIGTRAP tells gdb that its user interrupted the run.
            pending_ = Stop{Stop::Signalled, Signal::Int};
            rearm();
            // What follows is for the halted core.
            server_.putBack({polled.events.begin() + std::ptrdiff_t(i) + 1, polled.events.end()});
            break;
        } else if (e.kind == gdb::Event::Malformed) {
            hostLog("twin: gdb: malformed packet from the debugger: %s (asked again)\n", e.data.c_str());
            server_.sendAck(false);
        } else if (e.kind == gdb::Event::Packet) {
            server_.sendAck(true); // nothing but Ctrl-C is taken while running
        }
    }
    // This must come after the loop: forgetAll() also clears a halt that a Ctrl-C in the same
    // batch asked for, which would find no client.
    if (polled.lost) clientLost("disconnected");
}

void Debugger::clientLost(const char* how) {
    board_.core().setDebugState(false, false);
    // `how` can be the server's own drop reason, so it is written out before dropClient().
    hostLog("twin: gdb: the debugger %s at %s; the run goes on without it\n", how, now().c_str());
    server_.dropClient();
    waiting_ = false;
    forgetAll();
}

// Only watchpoints have an engine hook to delete, and that must happen before clear() loses the
// handles. The code hook stays, so that a debugger can still attach later.
void Debugger::forgetAll() {
    for (const Break& b : breaks_)
        if (b.hook != 0) uc_hook_del(uc_, b.hook);
    breaks_.clear();
    haltNext_ = false;
    rearm();
}

// The process ends with `status`, the run's final one (its results written): gdb sees that exit.
void Debugger::runEnded(int status) {
    if (!server_.hasClient()) return;
    // If gdb has not resumed the core it expects no reply, and the connection is just closed.
    if (waiting_) {
        char note[96];
        std::snprintf(note, sizeof note, "twin: the run ended at %.6f ms, status %d\n", toMs(board_.now()), status);
        server_.send("O" + gdb::toHex(note));
        server_.send(gdb::stopReply(Stop{Stop::Exited, Signal::Trap, 0, status}));
        // Gives gdb the chance to take the exit reply before the connection closes.
        server_.awaitAck(1000);
    }
    server_.dropClient();
}

// ---------------------------------------------------------------- gdb::Target
bool Debugger::fpuOn() const { return (board_.core().cpacr() & 0x00F00000u) != 0; }

bool Debugger::readRegister(int r, uint64_t& value) {
    // Returns true in every case, so that it can end a return statement, also behind fpuOn().
    auto read = [this, &value](int id) {
        uint32_t v = 0;
        uc_reg_read(uc_, id, &v);
        value = v;
        return true;
    };
    if (r >= gdb::kR0 && r <= 12) return read(UC_ARM_REG_R0 + r);
    if (r >= gdb::kD0 && r < gdb::kD0 + 16) {
        // CPACR bits 20 to 23 control access to the FPU. With all of them clear the register
        // counts as unavailable and `value` stays as it was.
        if (!fpuOn()) return false;
        uint32_t lo = 0, hi = 0;
        // Each d register is a pair of s registers, the low half first: d3 is s6 and s7.
        uc_reg_read(uc_, UC_ARM_REG_S0 + 2 * (r - gdb::kD0), &lo);
        uc_reg_read(uc_, UC_ARM_REG_S0 + 2 * (r - gdb::kD0) + 1, &hi);
        value = uint64_t(hi) << 32 | lo;
        return true;
    }
    switch (r) {
    case gdb::kSp: return read(UC_ARM_REG_SP);
    case gdb::kLr: return read(UC_ARM_REG_LR);
    case gdb::kPc: return read(UC_ARM_REG_PC);
    case gdb::kXpsr: return read(UC_ARM_REG_XPSR);
    case gdb::kMsp: return read(UC_ARM_REG_MSP);
    case gdb::kPsp: return read(UC_ARM_REG_PSP);
    case gdb::kPrimask: return read(UC_ARM_REG_PRIMASK);
    case gdb::kBasepri: return read(UC_ARM_REG_BASEPRI);
    case gdb::kFaultmask: return read(UC_ARM_REG_FAULTMASK);
    case gdb::kControl: return read(UC_ARM_REG_CONTROL);
    case gdb::kFpscr: return fpuOn() && read(UC_ARM_REG_FPSCR);
    default: return false;
    }
}

bool Debugger::writeRegister(int r, uint64_t value) {
    auto write = [this](int id, uint32_t v) { return uc_reg_write(uc_, id, &v) == UC_ERR_OK; };
    if (r >= gdb::kR0 && r <= 12) return write(UC_ARM_REG_R0 + r, uint32_t(value));
    // Writing 0x4000000000000000 (2.0) to d1 puts 0 in s2 and 0x40000000 in s3. A failed first
    // half leaves the second unwritten.
    if (r >= gdb::kD0 && r < gdb::kD0 + 16)
        return fpuOn() && write(UC_ARM_REG_S0 + 2 * (r - gdb::kD0), uint32_t(value)) &&
               write(UC_ARM_REG_S0 + 2 * (r - gdb::kD0) + 1, uint32_t(value >> 32));
    switch (r) {
    case gdb::kSp: return write(UC_ARM_REG_SP, uint32_t(value));
    case gdb::kLr: return write(UC_ARM_REG_LR, uint32_t(value));
    case gdb::kPc: return write(UC_ARM_REG_PC, uint32_t(value) | 1u); // the core stays in Thumb state
    // The flags only: the exception number and the execution state are the core's own.
    case gdb::kXpsr: return write(UC_ARM_REG_XPSR_NZCVQG, uint32_t(value));
    case gdb::kMsp: return write(UC_ARM_REG_MSP, uint32_t(value));
    case gdb::kPsp: return write(UC_ARM_REG_PSP, uint32_t(value));
    case gdb::kPrimask: return write(UC_ARM_REG_PRIMASK, uint32_t(value));
    case gdb::kBasepri: return write(UC_ARM_REG_BASEPRI, uint32_t(value));
    case gdb::kFaultmask: return write(UC_ARM_REG_FAULTMASK, uint32_t(value));
    case gdb::kControl: return write(UC_ARM_REG_CONTROL, uint32_t(value));
    case gdb::kFpscr: return fpuOn() && write(UC_ARM_REG_FPSCR, uint32_t(value));
    default: return false;
    }
}

bool Debugger::registerWindow(uint32_t address, size_t n) const {
    // In 64 bits, so a range that reaches the top of the address space does not wrap. One byte
    // inside a window is enough to send the whole range through the models.
    const uint64_t end = uint64_t(address) + n;
    for (const ChipWindow& w : chipWindows())
        if (w.registers && address < w.base + w.size && end > w.base) return true;
    return false;
}

// The SDRAM is host memory behind the engine's access callbacks (which charge the processor's time):
// the debugger reads and writes it directly.
bool Debugger::sdram(uint32_t address, size_t n) {
    // True for a mere overlap; the callers then ask for the whole range to be inside, so one that
    // crosses the SDRAM's edge is refused and not split.
    return uint64_t(address) + n > Sdram::kBase && address < Sdram::kBase + Sdram::kSize;
}

bool Debugger::readMemory(uint32_t address, uint8_t* out, size_t n) {
    if (sdram(address, n)) {
        if (!Sdram::contains(address, n)) return false;
        std::memcpy(out, Sdram::memory() + (address - Sdram::kBase), n);
        return true;
    }
    if (!registerWindow(address, n)) return uc_mem_read(uc_, address, out, n) == UC_ERR_OK;
    // Register windows word by word through the models, as the core reads them (a read may clear a
    // flag), but without the access's time.
    const uint64_t end = uint64_t(address) + n;
    // Reading 4 bytes at an address ending in 2 takes two words: bytes 2 and 3 of the first, then
    // bytes 0 and 1 of the next. If a later word fails, `out` already holds the earlier bytes.
    for (uint64_t word = address & ~3u; word < end; word += 4) {
        uint32_t v = 0;
        if (word > 0xFFFFFFFFu || !board_.debugRead(uintptr_t(word), v)) return false;
        for (uint64_t a = std::max<uint64_t>(word, address); a < std::min(word + 4, end); ++a)
            out[a - address] = uint8_t(v >> (8 * (a - word)));
    }
    return true;
}

bool Debugger::writeMemory(uint32_t address, const uint8_t* data, size_t n) {
    if (sdram(address, n)) {
        if (!Sdram::contains(address, n)) return false;
        std::memcpy(Sdram::memory() + (address - Sdram::kBase), data, n);
        // The copy goes round the engine's access callbacks, so the change has to be reported
        // here.
        Sdram::wrote(address, n);
        return true;
    }
    if (!registerWindow(address, n)) {
        if (uc_mem_write(uc_, address, data, n) != UC_ERR_OK) return false;
        // Code the engine translated before is translated again.
        uc_ctl_remove_cache(uc_, uint64_t(address), uint64_t(address) + n);
        return true;
    }
    const uint64_t end = uint64_t(address) + n;
    for (uint64_t word = address & ~3u; word < end; word += 4) {
        uint32_t v = 0;
        // A word written whole is not read first, since the read could clear a flag. A partial one
        // needs its other bytes: writing AB CD at offset 2 of 0x11223344 gives 0xCDAB3344.
        const bool whole = word >= address && word + 4 <= end;
        if (word > 0xFFFFFFFFu || (!whole && !board_.debugRead(uintptr_t(word), v))) return false;
        for (uint64_t a = std::max<uint64_t>(word, address); a < std::min(word + 4, end); ++a) {
            const uint32_t shift = uint32_t(8 * (a - word));
            v = (v & ~(0xFFu << shift)) | uint32_t(data[a - address]) << shift;
        }
        // Words before a failing one stay written.
        if (!board_.debugWrite(uintptr_t(word), v)) return false;
    }
    return true;
}

bool Debugger::insertBreak(BreakKind kind, uint32_t address, uint32_t length) {
    // Software and hardware breakpoints are counted apart, while the watchpoint kinds share one
    // budget: three write watches and one read watch use up all four.
    const size_t same = size_t(std::count_if(breaks_.begin(), breaks_.end(), [kind](const Break& b) {
        return isCodeBreak(kind) ? b.kind == kind : !isCodeBreak(b.kind);
    }));
    const size_t limit = kind == BreakKind::Software ? kSoftwareBreaks
                         : kind == BreakKind::Hardware ? kHardwareBreaks
                                                       : kWatches;
    if (same >= limit) return false;
    // gdb may pass a Thumb address with bit 0 set: 0x08000101 is kept as 0x08000100.
    Break b{kind, isCodeBreak(kind) ? address & ~1u : address, length};
    if (!isCodeBreak(kind)) {
        // Any access that overlaps the range (one of up to 8 bytes may start before it).
        const int type = kind == BreakKind::Write  ? UC_HOOK_MEM_WRITE
                         : kind == BreakKind::Read ? UC_HOOK_MEM_READ
                                                   : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
        // An 8-byte access at address - 7 still touches the first watched byte. The end is
        // inclusive: 4 bytes at 0x20000000 end at 0x20000003.
        const uint64_t begin = address >= 7 ? address - 7 : 0, last = uint64_t(address) + length - 1;
        // The hook is given `this` and not the Break, so the entry may move when breaks_ grows. It
        // is stored only once the hook is in place.
        if (uc_hook_add(uc_, &b.hook, type, reinterpret_cast<void*>(&Debugger::onAccess), this, begin, last) !=
            UC_ERR_OK)
            return false;
    }
    breaks_.push_back(b);
    rearm();
    return true;
}

bool Debugger::removeBreak(BreakKind kind, uint32_t address, uint32_t length) {
    // Cleared as in insertBreak(), or the entry would not be found.
    if (isCodeBreak(kind)) address &= ~1u;
    const auto it = std::find_if(breaks_.begin(), breaks_.end(), [&](const Break& b) {
        return b.kind == kind && b.address == address && b.length == length;
    });
    if (it != breaks_.end()) {
        if (it->hook != 0) uc_hook_del(uc_, it->hook);
        breaks_.erase(it);
    }
    rearm();
    return true; // removing one that is not there leaves what gdb wants
}

std::string Debugger::monitor(const std::string& command) {
    const size_t start = command.find_first_not_of(' ');
    const std::string c = start == std::string::npos ? "" : command.substr(start);
    // Without a space find() gives npos, and substr() then takes the whole command.
    const std::string word = c.substr(0, c.find(' '));
    const size_t argAt = c.find_first_not_of(' ', word.size());
    const std::string arg = argAt == std::string::npos ? "" : c.substr(argAt);
    if (word.empty() || word == "help") return kHelp;
    if (word == "time") {
        char buf[96];
        std::snprintf(buf, sizeof buf, "virtual time %.6f ms (core clock %.0f MHz)\n", toMs(board_.now()),
                      board_.rcc().hz(ClockId::Cpu) / 1e6);
        return buf;
    }
    if (word == "picture") {
        // Trailing blanks are part of the argument, so "picture a " is refused. With no '/'
        // allowed and no leading '.', NAME stays a plain file name.
        if (arg.empty() || arg.size() > 64 ||
            arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
                std::string::npos ||
            arg[0] == '.')
            return "monitor picture NAME: NAME of letters, digits, '.', '_' and '-' (at most 64, not starting with '.')\n";
        // Calling an empty std::function would throw, so an option that was not set is answered in
        // words; next-event does the same.
        if (!options_.picture) return "no pictures can be taken here\n";
        return options_.picture(arg) + "\n";
    }
    if (word == "next-event") {
        if (!options_.nextEvent) return "no scenario here\n";
        return options_.nextEvent() + "\n";
    }
    return "unknown monitor command '" + word + "' ('monitor help' lists them)\n";
}

} // namespace twin::image
