#pragma once
// The image twin: the firmware image that would be flashed (firmware.elf), executed instruction by
// instruction by an emulated Cortex-M7 (the Unicorn engine) on the board twin's models.
//
//  - Memory: flash (0x08000000, 2 MB, read-only to the program), DTCM (0x20000000, 128 KB), AXI SRAM
//    (0x24000000, 512 KB) and the SDRAM (0xD0000000) are host memory at the chip's own addresses,
//    shared by the processor and the models: the LTDC scans and the DMA2D reads and writes the chip
//    addresses the firmware programs. Peripheral windows and the core's private peripherals are routed
//    to the board's bus (Board::busRead/busWrite), so the same models answer.
//  - Exceptions: the board's core model selects them (priorities, nesting, PRIMASK); this class pushes
//    and pops the frames (extended frame with S0-S15 and FPSCR whenever the FPU is enabled in CPACR).
//  - Time: the core's cycles (cycle_model.hpp) at the RCC's core clock, plus the board's access cost
//    per register access. Events run between blocks; idle loops (the same registers at the same loop
//    address twice, nothing touched in between) move time to the next event.
//  - Faults (see Fault): bus faults, unaligned accesses to Device memory, undefined instructions and
//    bad exception returns escalate to HardFault as on the chip (the firmware enables none of the
//    configurable fault handlers); a stack below its reserved bottom and a hang end the run.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug_info.hpp"
#include "elf.hpp"
#include "twin/board.hpp"

namespace twin::image {

struct GdbOptions; // debugger.hpp
class Profiler;    // profiler.hpp
class Coverage;    // coverage.hpp

struct Options {
    Time hangAfter = ms(2000);        // no display refresh handled by the firmware for this long: a hang
    Time startUp = ms(2000);          // more, before the first refresh (the first frame is out by 2 s)
    bool semihosting = false;         // bkpt 0xab is a semihosting call (console output, exit)
};

// Where the processor's time went so far: in interrupt handlers (entry and return included) and in the
// waits the twin recognised and skipped (thread mode). The rest of the time it was busy.
struct ProcessorTime {
    Time interrupt = 0, waiting = 0;
};

struct Fault {
    std::string kind;    // "bus fault", "unaligned access to Device memory", "undefined instruction", ...
    uint32_t address = 0; // the data address (the instruction's own for fetches and undefined ones)
    uint32_t pc = 0;
    Time at = 0;
    std::string line;    // the one-line report
};

// What the report carries about the image's run.
struct Facts {
    std::string elfPath;
    uint64_t instructions = 0;
    uint64_t cycles = 0; // core cycles, skipped wait passes included
    uint64_t idleJumps = 0, exceptions = 0;
    uint32_t stackTop = 0, stackReservedBottom = 0;
    uint32_t stackHighWater = 0;   // deepest use in bytes below the top (fill pattern and SP samples)
    uint32_t lowestSp = 0;
    uint32_t heapStart = 0, heapEnd = 0, heapLimit = 0; // heap use = heapEnd - heapStart
    std::vector<Fault> faults;
};

// Keeps the chip's memories (flash, DTCM, AXI SRAM) free in this process. Call it first thing in main,
// before the heap grows: the kernel may start the heap anywhere in the low gigabyte, and where it already
// lies in one of them the program is executed afresh (a new layout), a few times at most. Returns false
// when they could not be kept free (load() then says so).
bool reserveChipMemory(char** argv);

class ImageTwin {
public:
    ImageTwin(Board& board, Options options = {});
    ~ImageTwin();
    ImageTwin(const ImageTwin&) = delete;
    ImageTwin& operator=(const ImageTwin&) = delete;

    // Maps the memories, places the image's loadable segments and opens the processor. False with
    // `error` (one line) on a bad image or a host mapping that is taken.
    bool load(const std::string& elfPath, std::string& error);
    // Runs from reset (stack pointer and entry from the vector table at 0x08000000). Ends through
    // Board::stop: the scenario's end, a hang or a stack overflow (status 6), or the board's own stops.
    [[noreturn]] void run();

    Facts facts() const;
    ProcessorTime processorTime() const;
    const Elf& elf() const { return elf_; }
    const DebugInfo& debugInfo() const { return lines_; }
    // Before run(): every block executed is also handed to these (either may be null); they must
    // outlive the run.
    void record(Profiler* profiler, Coverage* coverage);
    // After load(): serves gdb on 127.0.0.1 (debugger.hpp); run() then halts before the first
    // instruction until a debugger attaches. The port listened on, or 0 with `error` (one line).
    uint16_t serveGdb(const GdbOptions& options, std::string& error);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    Elf elf_;
    DebugInfo lines_; // fault reports name the source line
    std::string path_;
};

} // namespace twin::image
