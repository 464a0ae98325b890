#pragma once
// The image twin's debugger: gdb attached through the remote serial protocol (gdb_server, gdb_protocol)
// to the emulated core.
//
// Halting: a code hook sees every instruction before it executes; the core halts inside it (at a
// breakpoint, after a step, on Ctrl-C, after an access a watchpoint covers) and gdb is served there
// until it resumes. Nothing else moves meanwhile, so virtual time stands still and a run with
// breakpoints executes exactly as one without. Faults halt where the image twin handles them.
// Memory: the chip's memories directly, register windows through the models without costing time.
#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gdb_protocol.hpp"
#include "gdb_server.hpp"
#include "image_twin.hpp"

namespace twin::image {

// What the program running the image twin adds to the debugger.
struct GdbOptions {
    int port = 0; // 0: a free port the system picks
    // Called about 60 times a second while halted (the window keeps drawing). False: quit, that is
    // let the run go on without the debugger to its end.
    std::function<bool()> whileHalted;
    // monitor picture NAME: takes the picture and says where it went.
    std::function<std::string(const std::string& name)> picture;
    // monitor next-event: the scenario's next event after now.
    std::function<std::string()> nextEvent;
};

class Debugger final : public gdb::Target {
public:
    Debugger(Board& board, uc_engine* uc, GdbOptions options);
    ~Debugger() override;
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // Listens, hooks the processor and halts before its first instruction. False with `error`.
    bool start(std::string& error);
    uint16_t port() const { return server_.port(); }

    // After each run of the engine, with the translated block it stopped at the start of (if any):
    // with a code hook present the engine leaves the program counter at the last instruction hooked
    // then, where it belongs at that block.
    void afterRun(uint64_t stopBlock);
    // A fault the core escalates to HardFault: halts at the faulting instruction first.
    void fault(const Fault& f);
    // A fault that ends the run: halts before the end.
    void fatal(const Fault& f);
    // A debugger is attached (a bkpt instruction halts to it).
    bool attached() const { return server_.hasClient(); }
    // A bkpt instruction: halts there with SIGTRAP (resuming runs it again, as on the chip).
    void breakInstruction();

    // gdb::Target
    bool readRegister(int regnum, uint64_t& value) override;
    bool writeRegister(int regnum, uint64_t value) override;
    bool readMemory(uint32_t address, uint8_t* out, size_t n) override;
    bool writeMemory(uint32_t address, const uint8_t* data, size_t n) override;
    bool insertBreak(gdb::BreakKind kind, uint32_t address, uint32_t length) override;
    bool removeBreak(gdb::BreakKind kind, uint32_t address, uint32_t length) override;
    std::string monitor(const std::string& command) override;

private:
    static void onCode(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onAccess(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    // Serves gdb until it resumes the core; `note` goes to gdb's console first.
    void halt(const gdb::Stop& stop, const std::string& note = {});
    // While running: Ctrl-C, a client attaching, the client gone.
    void lookAtClient();
    void clientLost(const char* how);
    void forgetAll(); // breakpoints and watchpoints
    void rearm() { armed_ = haltNext_ || !breaks_.empty(); }
    void runEnded(int status);
    bool fpuOn() const;
    bool registerWindow(uint32_t address, size_t n) const;
    static bool sdram(uint32_t address, size_t n); // touches the SDRAM
    std::string now() const;

    struct Break {
        gdb::BreakKind kind;
        uint32_t address, length;
        uc_hook hook = 0; // watchpoints: the memory hook over their range
    };

    Board& board_;
    uc_engine* uc_;
    GdbOptions options_;
    gdb::Server server_;
    gdb::Session session_{*this};
    uc_hook codeHook_ = 0;
    std::vector<Break> breaks_;
    bool armed_ = false;     // the code hook looks at each instruction
    bool haltNext_ = false;  // halt before the next instruction, for `pending_`
    gdb::Stop pending_;
    bool waiting_ = false;   // gdb awaits a stop reply (it resumed the core)
    bool firstHalt_ = true;  // before the first instruction: wait for a client
    uint32_t tick_ = 0;
};

} // namespace twin::image
