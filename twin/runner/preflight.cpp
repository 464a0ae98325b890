// twin-preflight: a verdict on a firmware image before it is flashed. What would leave a board dead or
// misleading at bring-up, in one report:
//  - image: the vector table, the handlers of the interrupts the firmware enables, stack and heap in
//    RAM, the stack's worst case (the build's stack report) against its reserve;
//  - start-up on the image twin: clock tree, PLL ranges, flash wait states, kernel clocks (the chip's
//    electrical rules, each with its figure and limit), the SDRAM's refresh and timing, the display's
//    timing against the panel;
//  - paths: each scenario played on the image twin by twin-run (--check): no fault, no unaligned
//    Device access, no hang, no torn refresh, touch latency within a bound;
//  - risks the chip would not report: what interrupt handlers may reach (heap, formatted output,
//    assertions), waits on a peripheral flag without a timeout (both from the stack report's analysis
//    of the image), DMA2D transfers on memory the data cache may hold dirty.
// Start-up runs in a child process (a run of the image twin ends the process that runs it); scenarios
// run in twin-run, the same executable users run them with.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chip/core.hpp"
#include "devices/dma2d.hpp"
#include "devices/flash.hpp"
#include "devices/ltdc.hpp"
#include "devices/pwr.hpp"
#include "devices/rcc.hpp"
#include "devices/sdram_timing.hpp"
#include "files.hpp"
#include "image_twin.hpp"
#include "numbers.hpp"
#include "twin/board.hpp"
#include "twin/electrical.hpp"
#include "twin/nvic.hpp"
#include "twin/text_formats.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace twin;

namespace {

// Exit statuses of main besides 0 and the plain 1 it returns when a start-up or scenario run gave
// no result. They let a calling script tell a failed check from bad input. The help footer in main
// spells the numbers out again, so the two change together.
constexpr int kFailed = 3, kBadCommandLine = 64, kBadInput = 66, kOutputFailed = 73;

// The enumerators are not ranked by value anywhere: main folds them into the overall verdict with
// explicit comparisons, so a new one needs its own case there and in name().
enum class Verdict { Pass, Warn, Fail };
// These strings are more than wording: htmlPage uses them as CSS class names, and main swaps the
// capital FAIL for "fail" in the JSON report. A changed spelling has to be carried to both.
const char* name(Verdict v) { return v == Verdict::Pass ? "pass" : v == Verdict::Warn ? "warn" : "FAIL"; }

// One line of the report. The key is what a reader or script searches for, the text is for people.
struct Check {
    std::string key;    // "group.check"
    Verdict verdict = Verdict::Pass;
    std::string text;   // the figure and its limit, or what is wrong
};

// Checks are kept in the order they are added, and both reports and the console listing print them
// in that order. Nothing merges or replaces entries with the same key, so a check function that
// stops at its first problem has to return before adding its pass.
struct Verdicts {
    std::vector<Check> checks;
    void add(std::string key, Verdict v, std::string text) { checks.push_back({std::move(key), v, std::move(text)}); }
};

// Formats one double. `f` must hold exactly one floating-point conversion, since the value is
// passed to snprintf unconditionally; text beyond 63 characters is cut.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
// Ten characters whatever the value, zero padded, so addresses in the report line up and can be
// searched for: 0x400 gives 0x00000400.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}
// Three significant digits, for reading only. The checks compare the unrounded hertz, so a clock
// of 166.4 MHz prints as 166 MHz and still exceeds a limit of 166 MHz.
std::string mhz(double hz) { return fmt("%.3g MHz", hz / 1e6); }

// A file that cannot be opened gives an empty string rather than an error. runScenario relies on
// this: an empty report fails to parse and is reported there, and an empty bus log counts as no
// transfers.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- the image ----

constexpr uint32_t kFlashBase = 0x08000000, kRamBase = 0x24000000, kRamEnd = 0x24080000;

// Tells whether an address lies in the bytes of an executable segment. The lower bound is tested
// first so that the unsigned subtraction cannot wrap, and callers clear the Thumb bit beforehand.
bool inCode(const image::Elf& elf, uint32_t address) {
    for (const image::Segment& s : elf.segments())
        if (s.executable && address >= s.address && address - s.address < s.data.size()) return true;
    return false;
}

// Reads a 32-bit word of the image by its target address. All four bytes must lie in one segment,
// otherwise `found` is false and the result 0. Since 0 can also be a stored value, callers have to
// look at `found` before they trust the word.
uint32_t word(const image::Elf& elf, uint32_t address, bool& found) {
    found = false;
    for (const image::Segment& s : elf.segments())
        if (address >= s.address && address - s.address + 4 <= s.data.size()) {
            // Assembled byte by byte as little-endian, so neither the host's byte order nor the
            // alignment of the segment's buffer matters.
            const uint8_t* p = s.data.data() + (address - s.address);
            found = true;
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
    return 0;
}

// The number is the index in the vector table, not the interrupt number: the first 16 entries
// belong to the core, so vector 16 is IRQ 0 and vector 53 is IRQ 37.
std::string vectorName(int n) {
    static const char* const system[16] = {"initial SP", "Reset", "NMI",       "HardFault",   "MemManage", "BusFault",
                                           "UsageFault", "reserved", "reserved", "reserved", "reserved",   "SVCall",
                                           "DebugMonitor", "reserved", "PendSV", "SysTick"};
    return n < 16 ? system[n] : "IRQ " + std::to_string(n - 16);
}

// Has to agree with the entries named "reserved" in vectorName's table.
bool reservedVector(int n) { return n == 7 || n == 8 || n == 9 || n == 10 || n == 13; }

// Walks the table from vector 1, as entry 0 is the initial stack pointer and not a handler. It
// stops at the first bad entry, so the report holds exactly one "image.vectors" line, either that
// failure or the pass with the number of vectors examined.
void checkVectors(const image::Elf& elf, Verdicts& v) {
    int taken = 0;
    for (int n = 1; n < chip::kVectorCount; ++n) {
        bool found = false;
        // Each entry takes four bytes from the start of flash, so SysTick, vector 15, is read at
        // 0x0800003c.
        const uint32_t w = word(elf, kFlashBase + 4u * uint32_t(n), found);
        if (!found) {
            v.add("image.vectors", Verdict::Fail, "the vector table ends before vector " + std::to_string(n));
            return;
        }
        // Skipped only after the presence test above: a reserved slot must exist, or the later
        // vectors would be at the wrong place, but its content is free.
        if (reservedVector(n)) continue;
        ++taken;
        // The core takes bit 0 of a vector as the instruction set state. It runs Thumb code only,
        // so an even address faults as soon as the exception is taken.
        if ((w & 1u) == 0) {
            v.add("image.vectors", Verdict::Fail,
                  "vector " + std::to_string(n) + " (" + vectorName(n) + ") " + hex(w) + " has no Thumb bit: taking it faults");
            return;
        }
        // The Thumb bit is not part of the address: 0x08000401 means code at 0x08000400.
        if (!inCode(elf, w & ~1u)) {
            v.add("image.vectors", Verdict::Fail,
                  "vector " + std::to_string(n) + " (" + vectorName(n) + ") " + hex(w) + " points outside the image's code");
            return;
        }
    }
    v.add("image.vectors", Verdict::Pass,
          std::to_string(taken) + " vectors, each with the Thumb bit, into code");
}

// What readStackReport took from the build's text report. A `reserve` of 0 means the report did
// not state one, which checkMemory treats as nothing to compare.
struct StackReport {
    bool read = false;
    uint32_t bound = 0, reserve = 0;
    std::vector<std::string> reach; // "HANDLER: KIND: chain"
    std::vector<std::string> waits; // "FUNCTION at ADDRESS: register ADDRESS"
};

// Parses the report line by line with a small state machine: a heading opens a section, lines
// indented by two spaces are its items and an empty line closes it. The headings and prefixes are
// matched literally, so they are a contract with the tool that writes the report. Only the
// worst-case line is required; without it the file is refused.
bool readStackReport(const std::string& path, StackReport& r, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = path + ": cannot read the stack report (" + std::strerror(errno) + ")";
        return false;
    }
    std::string line;
    enum { None, Reach, Waits } section = None;
    // Kept apart from the figure itself so that a missing line is not mistaken for a bound of 0,
    // which would pass the stack check with the full margin.
    bool bound = false;
    while (std::getline(f, line)) {
        if (line.rfind("what interrupt handlers may reach", 0) == 0) section = Reach;
        else if (line.rfind("waits on a peripheral register", 0) == 0) section = Waits;
        else if (line.empty()) section = None;
        else if (section != None && line.rfind("  ", 0) == 0) {
            // "nothing" and "none" are how an empty section is written. Stored as items they would
            // make checkRisks fail on a clean section.
            const std::string item = line.substr(2);
            if (item != "nothing" && item != "none") (section == Reach ? r.reach : r.waits).push_back(item);
        } else if (line.rfind("worst-case stack: ", 0) == 0) {
            // 18 is the length of the prefix just matched, as 9 is for "reserve: " below. strtoul
            // stops at the first character that is not a digit, so a unit after the number does no
            // harm.
            r.bound = uint32_t(std::strtoul(line.c_str() + 18, nullptr, 10));
            bound = true;
        } else if (line.rfind("reserve: ", 0) == 0) {
            r.reserve = uint32_t(std::strtoul(line.c_str() + 9, nullptr, 10));
        }
    }
    if (!bound) {
        error = path + ": no \"worst-case stack:\" line (not a stack report of the target build)";
        return false;
    }
    r.read = true;
    return true;
}

// A quarter of the reserve free under the bound: the bound leaves out what the analysis cannot see
// (frames of code added later, a priority changed), and a thin margin is the first thing a change
// breaks without a word.
constexpr double kStackMargin = 0.25;

// Takes the layout from the linker's symbols: the stack grows down from `_estack` over the
// reserve, static data ends at `_end`, and the heap has the room between. With a top of 0x24080000
// and a reserve of 0x2000 the stack's bottom is 0x2407e000.
void checkMemory(const image::Elf& elf, const StackReport& stack, Verdicts& v) {
    const uint32_t top = elf.symbol("_estack"), reserve = elf.symbol("_Min_Stack_Size"), end = elf.symbol("_end");
    const uint32_t bottom = top - reserve;
    // The order of the tests matters, because `bottom` is an unsigned difference that wraps when
    // the reserve is larger than the top address. Such a reserve is rejected before `bottom` is
    // compared. A top equal to kRamEnd is fine: the stack pointer is lowered before the first word
    // is stored.
    if (top < kRamBase || top > kRamEnd || reserve > top - kRamBase || end < kRamBase || end > bottom) {
        v.add("image.memory", Verdict::Fail,
              "stack " + hex(bottom) + ".." + hex(top) + " and heap from " + hex(end) + " do not fit the RAM " +
                  hex(kRamBase) + ".." + hex(kRamEnd));
    } else {
        v.add("image.memory", Verdict::Pass,
              "static data up to " + hex(end) + ", heap room " + std::to_string(bottom - end) + " bytes, stack " +
                  std::to_string(reserve) + " bytes at " + hex(bottom) + ".." + hex(top) + ", all in RAM " +
                  hex(kRamBase) + ".." + hex(kRamEnd));
    }
    // Computed in double because the bound may exceed the reserve and the margin then has to come
    // out negative instead of wrapping.
    const double margin = double(reserve) - double(stack.bound);
    const std::string figures = "worst case " + std::to_string(stack.bound) + " bytes of a " + std::to_string(reserve) +
                                "-byte reserve: margin " + fmt("%.0f", margin) + " bytes (" +
                                fmt("%.1f", reserve ? 100.0 * margin / reserve : 0.0) + " %, at least " +
                                fmt("%.0f", kStackMargin * 100) + " % wanted)";
    // With a reserve of 8192 bytes, 2048 have to stay free. A bound of 6000 leaves 2192 (26.8 %)
    // and passes, 6500 leaves 1692 (20.7 %) and warns, and 8193 fails. A bound that equals the
    // reserve still fits, so it only warns.
    if (stack.bound > reserve) v.add("image.stack", Verdict::Fail, figures + ": the stack overflows its reserve");
    else if (margin < kStackMargin * reserve) v.add("image.stack", Verdict::Warn, figures);
    else v.add("image.stack", Verdict::Pass, figures);
    // The margin above mixes a bound from the report with a reserve from the image. If the two
    // files come from different builds that figure means little, hence a line of its own.
    if (stack.reserve != 0 && stack.reserve != reserve)
        v.add("image.stack_report", Verdict::Warn,
              "the stack report was made for a reserve of " + std::to_string(stack.reserve) +
                  " bytes: it may belong to another build");
}

// ---- start-up on the image twin (child process) ----

constexpr uintptr_t kFmc = 0x52004000, kSysTickCsr = 0xE000E010;

// Reads a register through the board's debug access. The value starts at 0 and the call's result
// is not examined, so a read that stores nothing yields 0.
uint32_t reg(Board& board, uintptr_t address) {
    uint32_t v = 0;
    board.debugRead(address, v);
    return v;
}

// What the start-up left: figures for the parent, as JSON on `fd`.
Json startUpFacts(Board& board, const image::ImageTwin& t) {
    // Runs in the child when the board stops. The keys written here are read back by name in
    // checkStartUp, and `dcache` in main, so a renamed or dropped key breaks the parent at run
    // time and not at compile time.
    Json j;
    Rcc& rcc = board.rcc();
    auto* pwr = board.find<PwrModel>();
    auto* flash = board.find<FlashModel>();
    auto* rccModel = board.find<RccModel>();
    // The scale is later used as an index into each rule's maxHz table; 1 is taken when the board
    // has no power model.
    const int scale = pwr ? pwr->voltageScale() : 1;
    j["voltage_scale"] = scale;
    j["flash_wait_states"] = flash ? int(flash->latency()) : -1;
    Json clocks = Json::object();
    // The same key strings appear in checkStartUp's clockKey map. A clock that gains an electrical
    // rule needs an entry in both, since the lookup there throws on a clock it does not know.
    const std::pair<const char*, ClockId> named[] = {
        {"cpu", ClockId::Cpu}, {"axi_ahb", ClockId::Hclk}, {"apb1", ClockId::Apb1}, {"apb2", ClockId::Apb2},
        {"apb3", ClockId::Apb3}, {"apb4", ClockId::Apb4}, {"ltdc_pixel", ClockId::LtdcPixel},
        {"fmc_kernel", ClockId::FmcKernel}, {"usart16_kernel", ClockId::Usart16Kernel}};
    for (const auto& [key, id] : named) clocks[key] = rcc.hz(id);
    j["clocks_hz"] = clocks;
    Json plls = Json::array();
    // Counted from 0 in the model and from 1 in the report. Without a clock model the list stays
    // empty, and checkStartUp then adds no PLL lines.
    for (int p = 0; p < 3 && rccModel; ++p) {
        const RccModel::PllState s = rccModel->pll(p);
        plls.push_back({{"pll", p + 1}, {"locked", s.locked}, {"input_hz", s.inputHz}, {"vco_hz", s.vcoHz},
                        {"input_range", s.inputRange}, {"vco_range", s.vcoRange}});
    }
    j["plls"] = plls;
    const ElectricalRules& rules = board.electrical();
    Json violations = Json::array();
    // The whole log is passed on, not only the rules broken at the end, so that a limit exceeded
    // briefly while the clocks were being switched still counts.
    for (const RuleViolation& r : rules.log()) violations.push_back({{"rule", r.rule->key}, {"text", r.text}});
    j["violations"] = violations;
    // SDRAM: the controller's registers as the firmware left them.
    Json sd;
    const uint32_t sdcr1 = reg(board, kFmc + 0x140), sdcr2 = reg(board, kFmc + 0x144), sdtr1 = reg(board, kFmc + 0x148),
                   sdtr2 = reg(board, kFmc + 0x14C), sdrtr = reg(board, kFmc + 0x154);
    const sdram::Timing st = sdram::Timing::decode(sdcr1, sdcr2, sdtr1, sdtr2, sdrtr, rcc.hz(ClockId::FmcKernel), true);
    sd["clock_hz"] = st.clockHz;
    sd["cas"] = st.cas;
    sd["trp"] = st.trp;
    sd["trcd"] = st.trcd;
    sd["trc"] = st.trc;
    sd["twr"] = st.twr;
    // The register fields hold the number of clocks less one in four bits: a field of 1 means 2
    // clocks. The limits in kSdramLimits are in real clocks, so the one is added here.
    sd["tmrd"] = ((sdtr2 >> 0) & 0xF) + 1;
    sd["txsr"] = ((sdtr2 >> 4) & 0xF) + 1;
    sd["refresh_period"] = st.refreshPeriod;
    sd["row_bits"] = st.rowBits;
    j["sdram"] = sd;
    // Display: the controller's timing registers (accumulated values).
    const uint32_t sscr = reg(board, Ltdc::kBase + 0x08), bpcr = reg(board, Ltdc::kBase + 0x0C),
                   awcr = reg(board, Ltdc::kBase + 0x10), twcr = reg(board, Ltdc::kBase + 0x14);
    // Each field counts from the start of the sync pulse and holds its sum less one. Widths of
    // single parts and the totals therefore need the one added, while the back porch and active
    // ends are passed raw: checkStartUp only uses their difference, where the one cancels out.
    j["ltdc"] = {{"hsync", ((sscr >> 16) & 0xFFF) + 1}, {"vsync", (sscr & 0x7FF) + 1},
                 {"ahbp", (bpcr >> 16) & 0xFFF},          {"avbp", bpcr & 0x7FF},
                 {"aaw", (awcr >> 16) & 0xFFF},           {"aah", awcr & 0x7FF},
                 {"total_width", ((twcr >> 16) & 0xFFF) + 1}, {"total_height", (twcr & 0x7FF) + 1},
                 {"pixel_clock_hz", rcc.hz(ClockId::LtdcPixel)}, {"refreshes", board.find<Ltdc>() ? board.find<Ltdc>()->refreshes() : 0}};
    Json irqs = Json::array();
    for (int n = 0; n < irq::kCount; ++n)
        if (board.nvic().enabled(n)) irqs.push_back(n);
    j["enabled_irqs"] = irqs;
    // Bit 0 runs the counter and bit 1 lets it raise the exception. Both are needed, as a SysTick
    // that is only polled (value 1) needs no handler.
    j["systick_interrupt"] = (reg(board, kSysTickCsr) & 3u) == 3u;
    j["dcache"] = board.core().dCacheEnabled();
    const image::Facts f = t.facts();
    j["faults"] = Json::array();
    for (const image::Fault& fault : f.faults) j["faults"].push_back({{"kind", fault.kind}, {"line", fault.line}});
    j["heap_used"] = f.heapEnd - f.heapStart;
    j["heap_limit"] = f.heapLimit - f.heapStart;
    j["stack_high_water"] = f.stackHighWater;
    // Board time is in nanoseconds, so 1,000,000,000 becomes 1000 ms.
    j["time_ms"] = double(board.now()) / 1e6;
    return j;
}

// The start-up runs until the first frames are out (the first is on the panel about 600 ms after power-on).
constexpr double kStartUpMs = 1000;

// Forks a child that boots the image and sends one JSON object through a pipe; the parent collects
// it, reaps the child and parses it. Returns false with `error` set when the pipe or fork fails,
// when the image cannot be loaded (the child sends an "error" member) or when no complete object
// arrives.
bool runStartUp(const std::string& elfPath, Json& facts, std::string& error) {
    int fds[2];
    if (::pipe(fds) != 0) {
        error = std::string("cannot run the start-up: ") + std::strerror(errno);
        return false;
    }
    // Empties the stdio buffers before the fork. Text still waiting in them would be copied into
    // the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("cannot run the start-up: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        // The image's own fault lines go to the log, not the terminal's verdict.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        Board& board = Board::current();
        // Left to the end of the process on purpose: the stop callback uses it, and the child
        // leaves by _exit.
        auto* t = new image::ImageTwin(board);
        std::string e;
        if (!t->load(elfPath, e)) {
            // A load error travels in the same pipe as the figures, because the child's stderr has
            // been redirected by now. The parent finds the "error" member and returns its text.
            const std::string s = Json{{"error", e}}.dump();
            [[maybe_unused]] ssize_t n = ::write(fds[1], s.data(), s.size());
            ::_exit(0);
        }
        board.stopAt(ms(kStartUpMs));
        // Registered before run(), as this callback is how the child ends: it sends the figures
        // and leaves by _exit, so the exit handlers and static destructors inherited from the
        // parent do not run a second time.
        board.onStop([&board, t, fd = fds[1]] {
            const std::string s = startUpFacts(board, *t).dump();
            size_t done = 0;
            // A pipe takes only as much as it has room for, so one write may send part of the
            // text. If a write fails the loop gives up, and the parent sees a cut JSON text and
            // reports the run as failed.
            while (done < s.size()) {
                const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            ::_exit(0);
        });
        t->run();
    }
    ::close(fds[1]);
    std::string text;
    char buf[65536];
    for (;;) {
        // Read to the end before waiting for the child: a child with more text than the pipe holds
        // would otherwise block in write while the parent blocks in waitpid. The end is seen only
        // because the parent closed its own copy of the writing end above.
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) text.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Parsing with exceptions off turns an empty or cut text into a discarded value. That also
    // covers a child that died before its callback, so the exit status need not be examined.
    facts = Json::parse(text, nullptr, false);
    if (facts.is_discarded() || !facts.is_object()) {
        error = "the start-up run on the image twin ended without its figures";
        return false;
    }
    if (facts.contains("error")) {
        error = facts["error"].get<std::string>();
        return false;
    }
    return true;
}

// Limits of the memory on this board: a 64-Mbit, 16-bit SDRAM (4 banks x 4096 rows x 256 columns) of
// the 166 MHz speed grade, from its data sheet's AC characteristics: every row refreshed within 64 ms,
// tRP and tRCD 18 ns, tRC 60 ns, tWR 2 clocks, tMRD 2 clocks, tXSR 70 ns, CAS latency 3 up to 166 MHz.
struct SdramLimit {
    // Doubles as the key in the start-up's "sdram" object and as the end of the check's name.
    const char* key;
    const char* what;
    double minNs;      // 0: in clocks
    uint32_t minClocks;
};
// Each row sets either a time or a number of clocks and leaves the other at 0, as checkStartUp
// picks the comparison by whether minNs is positive. At a 100 MHz clock of 10 ns, the 18 ns of tRP
// need 2 clocks.
constexpr SdramLimit kSdramLimits[] = {
    {"trp", "row precharge (tRP)", 18, 0},   {"trcd", "row to column (tRCD)", 18, 0},
    {"trc", "row cycle (tRC)", 60, 0},       {"twr", "write recovery (tWR)", 0, 2},
    {"tmrd", "mode register to active (tMRD)", 0, 2}, {"txsr", "exit self-refresh (tXSR)", 70, 0},
};
constexpr double kSdramMaxHz = 166e6, kRefreshWindowMs = 64;

// The panel: 1024 x 600 visible, its refresh within what its liquid crystal holds without flicker.
constexpr uint32_t kPanelWidth = 1024, kPanelHeight = 600;
// Both ends are allowed values.
constexpr double kPanelMinHz = 25, kPanelMaxHz = 75;

// Turns the child's figures into verdicts: PLLs, clocks, flash, SDRAM, display, faults, then the
// handlers of the enabled interrupts. Each limit is judged twice over where the twin logs
// violations: by the state at the end and by what was recorded on the way there.
void checkStartUp(const image::Elf& elf, const Json& s, Verdicts& v) {
    const int scale = s["voltage_scale"].get<int>();
    const Json& clocks = s["clocks_hz"];
    // Violations the twin recorded during the start-up, rule by rule.
    std::map<std::string, std::string> broken;
    // emplace leaves an existing entry alone, so the first violation of each rule is the one
    // quoted.
    for (const Json& x : s["violations"]) broken.emplace(x["rule"].get<std::string>(), x["text"].get<std::string>());
    for (const Json& p : s["plls"]) {
        const int n = p["pll"].get<int>();
        const std::string key = "startup.pll" + std::to_string(n);
        std::string rule;
        // Violations are tied to a PLL by the start of their text. The space after the number
        // belongs to the match.
        for (const auto& [k, text] : broken)
            if (text.rfind("PLL" + std::to_string(n) + " ", 0) == 0) rule = text;
        // Tested before the lock state, so that a PLL which broke a rule and was then switched off
        // still fails instead of being reported as off.
        if (!rule.empty()) {
            v.add(key, Verdict::Fail, rule);
            continue;
        }
        if (!p["locked"].get<bool>()) {
            v.add(key, Verdict::Pass, "off");
            continue;
        }
        const double in = p["input_hz"].get<double>(), vco = p["vco_hz"].get<double>();
        const uint32_t rge = p["input_range"].get<uint32_t>(), vcosel = p["vco_range"].get<uint32_t>();
        std::string text = "input " + mhz(in) + ", VCO " + mhz(vco);
        // Only adds the wording of the ranges the firmware selected; no limit is compared here. A
        // range that does not suit its frequency reaches this check through the violations above.
        for (const ElectricalRule& r : electricalRules()) {
            if ((r.kind == RuleKind::PllInput && uint32_t(r.select) == rge) ||
                (r.kind == RuleKind::PllVco && uint32_t(r.select) == vcosel))
                text += std::string("; ") + r.what;
        }
        v.add(key, Verdict::Pass, text);
    }
    // Each clock rule with its figure and its limit at the voltage scale the firmware set.
    const std::map<int, const char*> clockKey = {
        {int(ClockId::Cpu), "cpu"}, {int(ClockId::Hclk), "axi_ahb"}, {int(ClockId::Apb1), "apb1"},
        {int(ClockId::Apb2), "apb2"}, {int(ClockId::Apb3), "apb3"}, {int(ClockId::Apb4), "apb4"},
        {int(ClockId::LtdcPixel), "ltdc_pixel"}, {int(ClockId::FmcKernel), "fmc_kernel"},
        {int(ClockId::Usart16Kernel), "usart16_kernel"}};
    const int waits = s["flash_wait_states"].get<int>();
    for (const ElectricalRule& r : electricalRules()) {
        if (r.kind != RuleKind::DomainClock && r.kind != RuleKind::KernelClock) continue;
        // `limit` depends on the voltage scale, so the same clock may pass at one scale and fail
        // at another.
        const double hz = clocks[clockKey.at(r.select)].get<double>(), limit = r.maxHz[scale];
        const std::string text = std::string(r.what) + " " + mhz(hz) + ", at most " + mhz(limit) + " at voltage scale " +
                                 std::to_string(scale);
        // Fails on the final clock or on a recorded violation. If only the latter applies, the
        // final figure would look fine beside a failure, so the recorded text is shown in its
        // place.
        v.add(std::string("startup.") + r.key, hz > limit || broken.count(r.key) ? Verdict::Fail : Verdict::Pass,
              broken.count(r.key) && hz <= limit ? broken.at(r.key) + " (during start-up)" : text);
    }
    {
        const double axi = clocks["axi_ahb"].get<double>();
        // Stands for "no limit": it stays when no rule names this number of wait states, and the
        // text then says "any clock". The 1e17 test below only has to lie between a real clock and
        // this value.
        double limit = 1e18;
        for (const ElectricalRule& r : electricalRules())
            if (r.kind == RuleKind::FlashWaitStates && r.select == waits) limit = r.maxHz[scale];
        std::string flashBroken;
        for (const auto& [k, text] : broken)
            if (k.rfind("flash_", 0) == 0) flashBroken = text;
        const std::string text = std::to_string(waits) + " flash wait states at AXI " + mhz(axi) + ": at most " +
                                 (limit >= 1e17 ? std::string("any clock") : mhz(limit)) + " at voltage scale " +
                                 std::to_string(scale);
        // The final state comes first because it persists; a violation from the start-up is quoted
        // only when the final setting is within its limit.
        if (axi > limit) v.add("startup.flash_wait_states", Verdict::Fail, text + ": too few for the clock");
        else if (!flashBroken.empty()) v.add("startup.flash_wait_states", Verdict::Fail, flashBroken + " (during start-up)");
        else v.add("startup.flash_wait_states", Verdict::Pass, text);
    }
    // SDRAM against the memory's figures.
    const Json& sd = s["sdram"];
    const double sdHz = sd["clock_hz"].get<double>();
    // Without a clock the periods below would divide by zero, so one failure replaces all the
    // SDRAM checks.
    if (sdHz <= 0) {
        v.add("startup.sdram", Verdict::Fail, "the SDRAM controller is not running after start-up");
    } else {
        const double clockNs = 1e9 / sdHz;
        // Holds the number of rows, not a time: 12 row bits give 4096.
        const double rowMs = double(1u << sd["row_bits"].get<uint32_t>());
        // Refresh period in clocks times the clock's length: 1500 clocks of 10 ns are 15 us.
        const double refreshUs = sd["refresh_period"].get<double>() * clockNs / 1e3;
        // The window shared out over the rows: 64 ms over 4096 rows allows 15.625 us between two
        // refreshes.
        const double allowedUs = kRefreshWindowMs * 1e3 / rowMs;
        // A period of 0 would satisfy the upper limit, so it is ruled out separately.
        v.add("startup.sdram_refresh", refreshUs > 0 && refreshUs <= allowedUs ? Verdict::Pass : Verdict::Fail,
              "one auto-refresh every " + fmt("%.2f us", refreshUs) + ", at most " + fmt("%.3f us", allowedUs) +
                  " (" + fmt("%.0f", rowMs) + " rows in " + fmt("%.0f ms", kRefreshWindowMs) + ")");
        v.add("startup.sdram_clock", sdHz <= kSdramMaxHz ? Verdict::Pass : Verdict::Fail,
              "SDRAM clock " + mhz(sdHz) + " with CAS latency " + std::to_string(sd["cas"].get<uint32_t>()) +
                  ", at most " + mhz(kSdramMaxHz));
        for (const SdramLimit& l : kSdramLimits) {
            const uint32_t clocksSet = sd[l.key].get<uint32_t>();
            const double ns = clocksSet * clockNs;
            // The small allowance keeps a setting that meets its limit exactly, such as 6 clocks
            // of 10 ns for 60 ns, from failing on a rounding error in the clock's length.
            const bool ok = l.minNs > 0 ? ns + 1e-9 >= l.minNs : clocksSet >= l.minClocks;
            v.add(std::string("startup.sdram_") + l.key, ok ? Verdict::Pass : Verdict::Fail,
                  std::string(l.what) + " " + std::to_string(clocksSet) + " clocks (" + fmt("%.0f ns", ns) + "), at least " +
                      (l.minNs > 0 ? fmt("%.0f ns", l.minNs) : std::to_string(l.minClocks) + " clocks"));
        }
    }
    // Display timing against the panel.
    const Json& d = s["ltdc"];
    // The difference of two accumulated positions: a back porch end of 159 and an active end of
    // 1183 give 1024 columns. If the order is wrong the unsigned result wraps to a huge number,
    // which fails the comparison with the panel as it should.
    const uint32_t width = d["aaw"].get<uint32_t>() - d["ahbp"].get<uint32_t>();
    const uint32_t height = d["aah"].get<uint32_t>() - d["avbp"].get<uint32_t>();
    const double pclk = d["pixel_clock_hz"].get<double>();
    const double total = double(d["total_width"].get<uint32_t>()) * double(d["total_height"].get<uint32_t>());
    // Pixel clock over clocks per frame, blanking included: 51.2 MHz over 1344 x 635 = 853440
    // clocks is 59.99 Hz.
    const double refresh = total > 0 ? pclk / total : 0;
    v.add("startup.display_size", width == kPanelWidth && height == kPanelHeight ? Verdict::Pass : Verdict::Fail,
          "active area " + std::to_string(width) + " x " + std::to_string(height) + ", the panel's " +
              std::to_string(kPanelWidth) + " x " + std::to_string(kPanelHeight));
    // Good timing registers are not enough: at least one refresh must have been counted, or the
    // display was set up but not started.
    v.add("startup.display_refresh",
          refresh >= kPanelMinHz && refresh <= kPanelMaxHz && d["refreshes"].get<uint64_t>() > 0 ? Verdict::Pass : Verdict::Fail,
          fmt("%.2f Hz", refresh) + " (" + mhz(pclk) + " pixel clock, " + fmt("%.0f", total) + " clocks a frame, " +
              std::to_string(d["refreshes"].get<uint64_t>()) + " refreshes by " + fmt("%.0f ms", kStartUpMs) +
              "), the panel takes " + fmt("%.0f", kPanelMinHz) + ".." + fmt("%.0f Hz", kPanelMaxHz));
    // Faults during the start-up itself.
    if (s["faults"].empty()) v.add("startup.faults", Verdict::Pass, "none in the first " + fmt("%.0f ms", kStartUpMs));
    else v.add("startup.faults", Verdict::Fail, s["faults"][0]["line"].get<std::string>());
    // Every interrupt the firmware enabled has a handler of its own.
    const uint32_t defaultHandler = elf.symbol("Default_Handler", 0) & ~1u;
    std::vector<std::string> bad;
    int enabled = 0;
    std::vector<int> vectors;
    // Interrupt numbers become vector numbers by adding the 16 core entries. SysTick has no
    // interrupt number and is added as vector 15 below.
    for (const Json& n : s["enabled_irqs"]) vectors.push_back(16 + n.get<int>());
    if (s["systick_interrupt"].get<bool>()) vectors.push_back(15);
    for (int n : vectors) {
        ++enabled;
        bool found = false;
        const uint32_t w = word(elf, kFlashBase + 4u * uint32_t(n), found);
        // A handler counts as missing when its entry is absent, is the shared Default_Handler or
        // points outside the code. Both sides of the comparison have the Thumb bit cleared, as
        // symbol and vector may differ in it.
        if (!found || (w & ~1u) == defaultHandler || !inCode(elf, w & ~1u))
            bad.push_back("vector " + std::to_string(n) + " (" + vectorName(n) + ") " + hex(w) + " (" + elf.describe(w & ~1u) + ")");
    }
    if (!bad.empty()) v.add("image.handlers", Verdict::Fail, "enabled interrupt without a handler of its own: " + bad[0]);
    else v.add("image.handlers", Verdict::Pass, std::to_string(enabled) + " interrupts enabled, each with its own handler");
}

// ---- scenarios, by twin-run ----

struct DmaStarts {
    // Counts starts, not pixels; the number also names the offending transfer in `cached`, counted
    // from 1.
    uint64_t transfers = 0;
    std::string cached; // the first transfer on cacheable RAM
};

// Only these three ranges count, each with its end excluded; the first is the RAM that checkMemory
// works with. An address elsewhere, 0 included, gives false.
bool cacheable(uint32_t a) {
    return (a >= 0x24000000 && a < 0x24080000) || (a >= 0x30000000 && a < 0x30048000) || (a >= 0x38000000 && a < 0x38010000);
}

// DMA2D transfers of a bus log ("dma2d OFFSET VALUE" lines): the memory each reads and writes at START.
DmaStarts dmaStarts(const std::string& log) {
    // Replays the register writes into a shadow copy and looks at it whenever a transfer starts,
    // so an address set once and used for several transfers is judged for each.
    DmaStarts d;
    std::istringstream in(log);
    std::string kind, off, val;
    std::map<uint32_t, uint32_t> regs;
    // Reads three words at a time and takes no notice of line ends, so every line of the log,
    // whatever its kind, needs exactly three words to keep the reader in step.
    while (in >> kind >> off >> val) {
        if (kind != "dma2d") continue;
        const uint32_t o = uint32_t(std::stoul(off, nullptr, 16)), value = uint32_t(std::stoul(val, nullptr, 16));
        regs[o] = value;
        // Offset 0 is the control register and bit 0 starts the transfer; other writes only update
        // the shadow copy.
        if (o != 0 || (value & 1u) == 0) continue;
        ++d.transfers;
        // The mode decides which addresses matter. 0x00030001 starts a plain fill, which reads
        // nothing, so only the output is tested; 0x00020001 starts a blend and adds foreground and
        // background. An address left in a register the mode does not use must not raise a
        // failure.
        const uint32_t mode = (value >> 16) & 3u;
        std::vector<std::pair<const char*, uint32_t>> used = {{"output", regs[0x3C]}};
        if (mode != 3) used.push_back({"foreground", regs[0x0C]});
        if (mode == 2) used.push_back({"background", regs[0x14]});
        for (const auto& [what, address] : used)
            if (d.cached.empty() && cacheable(address))
                d.cached = "transfer " + std::to_string(d.transfers) + ": its " + what + " at " + hex(address) +
                           " is in cacheable RAM";
    }
    return d;
}

// One scenario and what its run left. `name` is unique within a preflight, because main derives
// both the check keys and the output folder from it.
struct ScenarioRun {
    std::string name, path, dir;
    int status = 0;
    Json report;
    DmaStarts dma;
};

// Returns false only when there is no report to judge. A twin-run that ends with a nonzero status
// but wrote its report counts as a run: checkScenario judges the content and the status goes into
// the JSON report.
bool runScenario(const std::string& runner, const std::string& elf, ScenarioRun& s, std::string& error) {
    std::error_code ec;
    // A failure here is not reported on its own; it shows up below as a missing report. The logs
    // lie beside the folder, not in it.
    fs::create_directories(s.dir, ec);
    const std::string log = s.dir + ".log", busLog = s.dir + ".bus.log";
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("cannot run twin-run: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        // Output and errors go to one file, so that its last line can be quoted when no report
        // comes out.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(runner.c_str(), runner.c_str(), s.path.c_str(), "--image", elf.c_str(), "--check", "--out", s.dir.c_str(),
                "--bus-log", busLog.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gets 128 plus the signal's number, as in a shell: a segmentation
    // fault, 11, becomes 139.
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // 127 is what the child above exits with when execl fails. In that case the log holds nothing
    // useful, so the message names the runner.
    if (s.status == 127) {
        error = runner + ": cannot run it";
        return false;
    }
    s.report = Json::parse(slurp(s.dir + "/report.json"), nullptr, false);
    if (s.report.is_discarded() || !s.report.is_object()) {
        // Quotes the last line of the log as the likely reason; trailing newlines are dropped
        // first, or that line would be empty.
        std::string last = slurp(log);
        while (!last.empty() && last.back() == '\n') last.pop_back();
        const size_t nl = last.rfind('\n');
        error = "scenario " + s.path + ": no report (twin-run status " + std::to_string(s.status) + ": " +
                (nl == std::string::npos ? last : last.substr(nl + 1)) + ")";
        return false;
    }
    s.dma = dmaStarts(slurp(busLog));
    return true;
}

// Turns one twin-run report into verdicts under "paths.NAME.". Each group of problems shows its
// first example, the full list stays in the scenario's own report.
void checkScenario(const ScenarioRun& s, double latencyBoundMs, Verdicts& v) {
    const std::string key = "paths." + s.name + ".";
    const Json& r = s.report;
    std::vector<std::string> faults, unaligned, hangs;
    if (r.contains("image") && r["image"].is_object())
        for (const Json& f : r["image"]["faults"]) {
            const std::string line = f.is_string() ? f.get<std::string>() : f.dump();
            // Faults are sorted by words in their text, "unaligned" before "hang"; what matches
            // neither is an ordinary fault, so an unknown kind still fails a check.
            if (line.find("unaligned") != std::string::npos) unaligned.push_back(line);
            else if (line.find("hang") != std::string::npos) hangs.push_back(line);
            else faults.push_back(line);
        }
    const double ms = r.value("simulated_ms", 0.0);
    v.add(key + "fault", faults.empty() ? Verdict::Pass : Verdict::Fail,
          faults.empty() ? fmt("none in %.0f ms", ms) : faults[0]);
    v.add(key + "device_alignment", unaligned.empty() ? Verdict::Pass : Verdict::Fail,
          unaligned.empty() ? std::string("no unaligned access to Device memory") : unaligned[0]);
    v.add(key + "hang", hangs.empty() ? Verdict::Pass : Verdict::Fail,
          hangs.empty() ? std::to_string(r["display"].value("refreshes", uint64_t(0))) + " refreshes handled" : hangs[0]);
    // Two separate counters of the report are added, so the figure is a sum of torn refreshes and
    // torn frames.
    const uint64_t torn = r["display"].value("torn_refreshes", uint64_t(0)) + r["display"].value("torn_frames", uint64_t(0));
    const uint64_t anomalies = r.contains("checks") ? r["checks"].value("anomalies", uint64_t(0)) : 0;
    std::string first;
    if (anomalies != 0 && !r["checks"]["first_anomalies"].empty()) first = r["checks"]["first_anomalies"][0].get<std::string>();
    v.add(key + "refresh", torn == 0 && anomalies == 0 ? Verdict::Pass : Verdict::Fail,
          torn == 0 && anomalies == 0
              ? std::to_string(r["checks"].value("refreshes_checked", uint64_t(0))) + " refreshes checked, none torn"
              : std::to_string(torn) + " torn, " + std::to_string(anomalies) + " anomalies" + (first.empty() ? "" : ": " + first));
    // The chip's electrical rules after the start-up (the start-up's own are checked above, once): a
    // clock the firmware changes later.
    uint64_t broken = 0;
    std::string firstBroken;
    if (r.contains("electrical_rules")) {
        const Json& e = r["electrical_rules"];
        const Json& log = e["log"];
        // The counter may run past what the log holds. With 40 violations, 32 of them logged and 2
        // of those after the first second, this gives 8 and the loop makes it 10. The subtraction
        // is unsigned and needs a counter at least as large as the log.
        broken = e.value("violations", uint64_t(0)) - log.size(); // past the log's length: all late
        for (const Json& x : log)
            if (x.value("at_ms", 0.0) > kStartUpMs) {
                if (firstBroken.empty()) firstBroken = x.value("text", std::string());
                ++broken;
            }
    }
    v.add(key + "electrical", broken == 0 ? Verdict::Pass : Verdict::Fail,
          broken == 0 ? fmt("no electrical rule broken after the first %.0f ms", kStartUpMs)
                      : std::to_string(broken) + " electrical rule violations after start-up" +
                            (firstBroken.empty() ? "" : ", first: " + firstBroken));
    const Json& lat = r["touch_latency_ms"];
    // Nothing to measure is a pass, since a scenario need not touch the screen. `max` and `p50`
    // are read only once a shown touch is known to exist.
    if (lat.value("shown", uint64_t(0)) == 0) {
        v.add(key + "latency", Verdict::Pass, "no touch shown on the panel in this scenario");
    } else {
        const double worst = lat["max"].get<double>();
        v.add(key + "latency", worst <= latencyBoundMs ? Verdict::Pass : Verdict::Fail,
              "touch to panel at most " + fmt("%.1f ms", worst) + " (p50 " + fmt("%.1f", lat["p50"].get<double>()) +
                  "), bound " + fmt("%.0f ms", latencyBoundMs));
    }
}

// ---- risks ----

void checkRisks(const StackReport& stack, const std::vector<ScenarioRun>& runs, bool dcache, Verdicts& v) {
    // Judges the static findings of the stack report and then the DMA2D transfers of all scenario
    // runs together. A reach line is an assertion only if its kind says so exactly; any other kind
    // counts as the serious sort and fails.
    std::vector<std::string> unsafe, asserts;
    for (const std::string& r : stack.reach)
        (r.find(": assertion: ") != std::string::npos ? asserts : unsafe).push_back(r);
    v.add("risks.interrupt_heap_or_print", unsafe.empty() ? Verdict::Pass : Verdict::Fail,
          unsafe.empty() ? std::string("no interrupt handler reaches the heap or formatted output") : unsafe[0]);
    // An assertion in a handler stops the system with its report (written straight to the console, no
    // heap, no stream): a warning to know of, not a fault.
    v.add("risks.interrupt_assertion", asserts.empty() ? Verdict::Pass : Verdict::Warn,
          asserts.empty() ? std::string("no assertion reachable from an interrupt handler")
                          : std::to_string(asserts.size()) + " handlers may stop on an assertion, e.g. " + asserts[0]);
    v.add("risks.wait_without_timeout", stack.waits.empty() ? Verdict::Pass : Verdict::Fail,
          stack.waits.empty() ? std::string("every wait on a peripheral flag has another way out")
                              : "a wait on a peripheral flag without a timeout: " + stack.waits[0]);
    uint64_t transfers = 0;
    std::string cached;
    for (const ScenarioRun& s : runs) {
        // The transfers of all runs are summed, but only the first finding is kept, with the
        // scenario's name in front.
        transfers += s.dma.transfers;
        if (cached.empty() && !s.dma.cached.empty()) cached = s.name + ": " + s.dma.cached;
    }
    // Both conditions are needed: with the data cache off, a transfer on cacheable RAM cannot meet
    // dirty lines. `dcache` is the state at the end of the start-up run, not one taken during the
    // scenarios.
    if (!cached.empty() && dcache)
        v.add("risks.dma2d_dirty_cache", Verdict::Fail, cached + " with the data cache on (its lines may be dirty)");
    else
        v.add("risks.dma2d_dirty_cache", Verdict::Pass,
              std::to_string(transfers) + " DMA2D transfers, none on memory the data cache " +
                  (dcache ? "(on) holds" : "(off) could hold"));
}

// ---- the report ----

std::string htmlEscape(const std::string& s) { return twin::text::xml(s); }

// Builds a self-contained page with its style inline. Every text that comes from outside passes
// through htmlEscape; verdict names go in as they are, since they are fixed words that match the
// classes in the style.
std::string htmlPage(const std::string& elf, const Verdicts& v, Verdict overall, const std::vector<ScenarioRun>& runs) {
    std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Preflight: " + htmlEscape(elf) +
                    "</title>\n<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
                    "td,th{border:1px solid #ccc;padding:.2em .6em;text-align:left;vertical-align:top}"
                    ".pass{color:#070}.warn{color:#a60}.FAIL{color:#c00;font-weight:bold}</style></head><body>\n"
                    "<section id=\"preflight\"><h2>Preflight</h2>\n<p>Image <code>" +
                    htmlEscape(elf) + "</code>: <span class=\"" + name(overall) + "\">" + name(overall) +
                    "</span></p>\n<table><tr><th>Check</th><th>Verdict</th><th>Figure and limit</th></tr>\n";
    for (const Check& c : v.checks)
        h += "<tr><td>" + htmlEscape(c.key) + "</td><td class=\"" + name(c.verdict) + "\">" + name(c.verdict) + "</td><td>" +
             htmlEscape(c.text) + "</td></tr>\n";
    h += "</table>\n";
    // The links are relative to the report's own folder and follow the layout main sets up,
    // scenarios/NAME, so the output folder can be moved as a whole.
    if (!runs.empty()) {
        h += "<p>Scenario runs:";
        for (const ScenarioRun& s : runs)
            h += " <a href=\"scenarios/" + htmlEscape(s.name) + "/report.html\">" + htmlEscape(s.name) + "</a>";
        h += "</p>\n";
    }
    h += "</section>\n</body></html>\n";
    return h;
}

// Only the last extension is replaced: out/firmware.elf becomes out/firmware.stack.txt.
std::string defaultStackReport(const std::string& elf) {
    fs::path p(elf);
    p.replace_extension(".stack.txt");
    return p.string();
}

// Finds the folder of the running program through /proc, whatever the current directory is; if the
// link cannot be read, the current directory is used.
std::string selfDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

} // namespace

// Goes from cheap to costly: command line, input files and output folder are settled before
// anything is simulated. Failed checks are collected and do not stop the sequence, but a run that
// gives no result ends the program before any report is written.
int main(int argc, char** argv) {
    image::reserveChipMemory(argv);
    std::string elfPath, stackPath, outDir = "out/preflight", latencyText, runnerPath = selfDir() + "/twin-run";
    std::vector<std::string> scenarios;
    bool noScenarios = false;
    CLI::App cli{"A verdict on a firmware image before it is flashed: image, start-up, scenario paths and risks, "
                 "each check with its figure and limit."};
    cli.add_option("image", elfPath, "the firmware image (firmware.elf of the target build)")->required();
    cli.add_option("--stack-report", stackPath, "the build's stack report (default: IMAGE with .stack.txt)")
        ->option_text("FILE");
    cli.add_option("--scenario", scenarios,
                   "a scenario to play besides those of the scenario folder (" TWIN_SCENARIO_DIR "); repeatable")
        ->option_text("FILE");
    cli.add_flag("--no-default-scenarios", noScenarios, "play only the scenarios given with --scenario");
    cli.add_option("--out", outDir, "folder of the report and the scenario runs (default out/preflight)")
        ->option_text("DIR");
    cli.add_option("--latency-bound", latencyText, "highest touch-to-panel latency a scenario may show (default 400 ms)")
        ->option_text("MS");
    cli.add_option("--runner", runnerPath, "twin-run to play the scenarios with (default: beside this program)")
        ->option_text("FILE");
    cli.footer("Exit status: 0 every check passed (warnings allowed), 3 a check failed (one line per failed check on "
               "stderr), 64 bad command line, 66 bad image or stack report, 73 output not writable, 1 a run "
               "failed.");
    try {
        // CLI11's help request is itself a kind of ParseError, so it has to be caught first or
        // --help would end as a bad command line.
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "twin-preflight: %s (see twin-preflight --help)\n", e.what());
        return kBadCommandLine;
    }
    uint64_t latencyBound = 400;
    if (!latencyText.empty()) {
        std::string why;
        // Read as text and parsed here, so that a bad number gets the program's own message and
        // status 64. The default of 400 stays when the option is absent.
        if (!runner::parseWhole(latencyText, 1, 60'000, latencyBound, why)) {
            std::fprintf(stderr, "twin-preflight: --latency-bound: %s (see twin-preflight --help)\n", why.c_str());
            return kBadCommandLine;
        }
    }
    if (!noScenarios) {
        std::vector<std::string> found;
        std::error_code ec;
        // With the error code given, a folder that cannot be opened yields an empty listing
        // instead of an exception, and only the scenarios named on the command line are played.
        for (const auto& e : fs::directory_iterator(TWIN_SCENARIO_DIR, ec))
            if (e.path().extension() == ".scn") found.push_back(e.path().string());
        // A directory listing has no set order. Sorting keeps the report's order, and the
        // numbering of equal names below, the same from run to run.
        std::sort(found.begin(), found.end());
        scenarios.insert(scenarios.begin(), found.begin(), found.end());
    }
    if (stackPath.empty()) stackPath = defaultStackReport(elfPath);

    image::Elf elf;
    std::string error;
    if (!elf.load(elfPath, error)) {
        std::fprintf(stderr, "twin-preflight: %s\n", error.c_str());
        return kBadInput;
    }
    StackReport stack;
    if (!readStackReport(stackPath, stack, error)) {
        std::fprintf(stderr, "twin-preflight: %s\n", error.c_str());
        return kBadInput;
    }
    std::string e;
    if (!runner::prepareDirectory(outDir, e)) {
        std::fprintf(stderr, "twin-preflight: %s\n", e.c_str());
        return kOutputFailed;
    }

    Verdicts v;
    checkVectors(elf, v);
    checkMemory(elf, stack, v);
    Json startUp;
    if (!runStartUp(elfPath, startUp, error)) {
        std::fprintf(stderr, "twin-preflight: %s\n", error.c_str());
        // An error that starts with the image's path is taken as a complaint about the file itself
        // and gives 66; the others describe a run that failed.
        return error.rfind(elfPath, 0) == 0 ? kBadInput : 1;
    }
    checkStartUp(elf, startUp, v);

    std::vector<ScenarioRun> runs;
    std::set<std::string> names;
    for (const std::string& path : scenarios) {
        ScenarioRun s;
        s.path = path;
        s.name = fs::path(path).stem().string();
        // Two scenarios from different folders may share a file name, and would then write into
        // the same folder. The second touch.scn becomes touch-2, the third touch-3.
        for (int n = 2; names.count(s.name); ++n) s.name = fs::path(path).stem().string() + "-" + std::to_string(n);
        names.insert(s.name);
        s.dir = outDir + "/scenarios/" + s.name;
        if (!runScenario(runnerPath, elfPath, s, error)) {
            std::fprintf(stderr, "twin-preflight: %s\n", error.c_str());
            return 1;
        }
        checkScenario(s, double(latencyBound), v);
        runs.push_back(std::move(s));
    }
    checkRisks(stack, runs, startUp["dcache"].get<bool>(), v);

    Verdict overall = Verdict::Pass;
    // A failure replaces whatever came before, a warning only a pass, so the sequence warn, fail,
    // warn ends as a failure.
    for (const Check& c : v.checks)
        if (c.verdict == Verdict::Fail || (c.verdict == Verdict::Warn && overall == Verdict::Pass)) overall = c.verdict;

    Json report;
    report["image"] = elfPath;
    report["stack_report"] = stackPath;
    // The JSON report writes its verdicts in lower case throughout, hence the replacement here and
    // for each check below.
    report["verdict"] = name(overall) == std::string("FAIL") ? "fail" : name(overall);
    Json checks = Json::array();
    for (const Check& c : v.checks)
        checks.push_back({{"check", c.key}, {"verdict", c.verdict == Verdict::Fail ? "fail" : name(c.verdict)}, {"text", c.text}});
    report["checks"] = checks;
    report["startup"] = startUp;
    Json sc = Json::array();
    for (const ScenarioRun& s : runs)
        sc.push_back({{"scenario", s.path}, {"folder", "scenarios/" + s.name}, {"twin_run_status", s.status},
                      {"dma2d_transfers", s.dma.transfers}});
    report["scenarios"] = sc;
    // The HTML page is attempted only after the JSON report was written; either failure leaves its
    // reason in `e`.
    if (!runner::writeFileAtomic(outDir + "/report.json", report.dump(2) + "\n", e) ||
        !runner::writeFileAtomic(outDir + "/report.html", htmlPage(elfPath, v, overall, runs), e)) {
        std::fprintf(stderr, "twin-preflight: %s\n", e.c_str());
        return kOutputFailed;
    }

    std::string out = "preflight of " + elfPath + ":\n";
    for (const Check& c : v.checks) out += "  " + std::string(name(c.verdict)) + "  " + c.key + ": " + c.text + "\n";
    out += "verdict: " + std::string(name(overall)) + " (report in " + outDir + "/report.json, report.html)\n";
    std::fputs(out.c_str(), stdout);
    // Flushed before the failures go to stderr, so that they follow the listing when both streams
    // end in the same place.
    std::fflush(stdout);
    for (const Check& c : v.checks)
        if (c.verdict == Verdict::Fail) std::fprintf(stderr, "twin-preflight: FAIL %s: %s\n", c.key.c_str(), c.text.c_str());
    // Warnings alone leave the status at 0.
    return overall == Verdict::Fail ? kFailed : 0;
}
