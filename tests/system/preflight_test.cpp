// twin-preflight on the release image and on copies of it that each carry one fault: the release
// image passes with every check listed and its margins printed; each faulty copy fails with a line
// naming the check that catches it and a non-zero status. Bad input is one line and its own status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

Outcome preflight(const std::string& args, const std::string& dir) {
    const std::string cmd = std::string(TWIN_PREFLIGHT) + " " + args + " > '" + dir + ".stdout' 2> '" + dir + ".stderr'";
    const int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(dir + ".stdout");
    o.err = slurp(dir + ".stderr");
    return o;
}

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

// Just enough of an ELF32 file to patch it: where an address of a loaded segment lies in the file, and
// where a symbol's value is stored.
struct ElfCopy {
    std::string bytes;

    size_t offsetOf(uint32_t address) const {
        const uint32_t phoff = le32(bytes, 28);
        const uint16_t phentsize = le16(bytes, 42), phnum = le16(bytes, 44);
        for (uint16_t i = 0; i < phnum; ++i) {
            const size_t ph = phoff + size_t(i) * phentsize;
            const uint32_t type = le32(bytes, ph), offset = le32(bytes, ph + 4), paddr = le32(bytes, ph + 12),
                           filesz = le32(bytes, ph + 16);
            if (type == 1 && address >= paddr && address - paddr < filesz) return offset + (address - paddr);
        }
        return std::string::npos;
    }
    // The file offset of the symbol's st_value, npos when there is no such symbol.
    size_t symbolValueAt(const std::string& name) const {
        const uint32_t shoff = le32(bytes, 32);
        const uint16_t shentsize = le16(bytes, 46), shnum = le16(bytes, 48);
        for (uint16_t i = 0; i < shnum; ++i) {
            const size_t sh = shoff + size_t(i) * shentsize;
            if (le32(bytes, sh + 4) != 2) continue; // SHT_SYMTAB
            const size_t strtab = shoff + size_t(le32(bytes, sh + 24)) * shentsize;
            const uint32_t strOff = le32(bytes, strtab + 16), off = le32(bytes, sh + 16), size = le32(bytes, sh + 20);
            for (uint32_t s = 0; s + 16 <= size; s += 16)
                if (std::strcmp(bytes.c_str() + strOff + le32(bytes, off + s), name.c_str()) == 0) return off + s + 4;
        }
        return std::string::npos;
    }
    uint32_t symbol(const std::string& name) const {
        const size_t at = symbolValueAt(name);
        return at == std::string::npos ? 0 : le32(bytes, at);
    }
    // The one place `pattern` occurs in the file (npos when it occurs nowhere or more than once).
    size_t unique(const std::string& pattern) const {
        const size_t first = bytes.find(pattern);
        return first != std::string::npos && bytes.find(pattern, first + 1) == std::string::npos ? first
                                                                                             : std::string::npos;
    }
};

std::string halfwords(std::initializer_list<uint16_t> hs) {
    std::string s;
    for (uint16_t h : hs) {
        s += char(h & 0xFF);
        s += char(h >> 8);
    }
    return s;
}

constexpr uint32_t kVectors = 0x08000000;

bool no(std::string& why, const char* text) {
    why = text;
    return false;
}

// The release image passes; every check is listed with its figure, the stack's margin among them.
TEST(Preflight, ReleaseImagePassesWithEveryCheckAndItsMargins) {
    ASSERT_TRUE(fs::exists(FIRMWARE_IMAGE)) << "no firmware image at " FIRMWARE_IMAGE;
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/preflight-release";
    fs::remove_all(dir);
    const Outcome o = preflight(std::string(FIRMWARE_IMAGE) + " --out " + dir, dir);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.find("FAIL"), std::string::npos) << o.out;
    for (const char* check :
         {"image.vectors", "image.memory", "image.stack", "image.handlers", "startup.pll1", "startup.cpu_clock",
          "startup.flash_wait_states", "startup.fmc_kernel_clock", "startup.sdram_refresh", "startup.sdram_trcd",
          "startup.display_size", "startup.display_refresh", "paths.demo.fault", "paths.demo.device_alignment",
          "paths.demo.hang", "paths.demo.refresh", "paths.demo.latency", "paths.system_touch.latency",
          "risks.interrupt_heap_or_print", "risks.interrupt_assertion", "risks.wait_without_timeout",
          "risks.dma2d_dirty_cache"})
        EXPECT_NE(o.out.find(std::string(check) + ": "), std::string::npos) << check << "\n" << o.out;
    // The margin at least a quarter of the reserve, as the stack report says it too.
    const auto r = nlohmann::json::parse(slurp(dir + "/report.json"));
    bool stackSeen = false;
    for (const auto& c : r["checks"])
        if (c["check"] == "image.stack") {
            stackSeen = true;
            EXPECT_EQ(c["verdict"], "pass") << c.dump();
            EXPECT_NE(c["text"].get<std::string>().find("margin"), std::string::npos);
        }
    EXPECT_TRUE(stackSeen);
    const std::string stack = slurp(fs::path(FIRMWARE_IMAGE).replace_extension(".stack.txt").string());
    const size_t m = stack.find(", margin ", stack.find("\nreserve: "));
    ASSERT_NE(m, std::string::npos) << stack;
    const double percent = std::stod(stack.substr(stack.find('(', m) + 1));
    EXPECT_GE(percent, 25.0) << stack.substr(m);
    EXPECT_NE(slurp(dir + "/report.html").find("<section id=\"preflight\">"), std::string::npos);
}

struct Crafted {
    const char* name;
    const char* check;   // the check that must fail
    bool alone;          // the only check that fails (otherwise what follows from it fails too)
    std::function<bool(ElfCopy&, std::string& why)> patch;
};

// Copies of the release image with one fault each fail the check that catches it, one line each.
TEST(Preflight, ImagesWithOneFaultEachFailTheirCheck) {
    ASSERT_TRUE(fs::exists(FIRMWARE_IMAGE)) << "no firmware image at " FIRMWARE_IMAGE;
    const std::string stackReport = fs::path(FIRMWARE_IMAGE).replace_extension(".stack.txt").string();
    const std::vector<Crafted> cases = {
        // A vector the firmware never takes (IRQ 0, left to the default handler): only the table shows it.
        {"vector without the Thumb bit", "image.vectors", true,
         [](ElfCopy& e, std::string& why) {
             const size_t at = e.offsetOf(kVectors + 4 * 16);
             if (at == std::string::npos) return no(why, "no vector table");
             put32(e.bytes, at, le32(e.bytes, at) & ~1u);
             return true;
         }},
        // The memory controller's interrupt is enabled and never raised on this board: the default
        // handler in its vector would only show the day it fires.
        {"enabled interrupt without a handler", "image.handlers", true,
         [](ElfCopy& e, std::string& why) {
             const uint32_t handler = e.symbol("FMC_IRQHandler"), fallback = e.symbol("Default_Handler");
             if (handler == 0 || fallback == 0) return no(why, "no FMC_IRQHandler or Default_Handler symbol");
             for (uint32_t n = 16; n < 16 + 150; ++n) {
                 const size_t at = e.offsetOf(kVectors + 4 * n);
                 if (at != std::string::npos && le32(e.bytes, at) == handler) {
                     put32(e.bytes, at, fallback);
                     return true;
                 }
             }
             return no(why, "no vector holds FMC_IRQHandler");
         }},
        // A reserve one byte below the worst case: the linker's symbol, which the image twin reads too.
        {"stack reserve below the bound", "image.stack", true,
         [stackReport](ElfCopy& e, std::string& why) {
             const std::string report = slurp(stackReport);
             const size_t w = report.find("worst-case stack: ");
             const size_t at = e.symbolValueAt("_Min_Stack_Size");
             if (w == std::string::npos || at == std::string::npos) return no(why, "no bound or no symbol");
             put32(e.bytes, at, uint32_t(std::stoul(report.substr(w + 18))) - 1);
             return true;
         }},
        // PLL1's multiplier 400 -> 500: a VCO of 1000 MHz, past the wide range's 836 (mov.w r3, #400; the
        // clocks that follow from it are wrong too).
        {"PLL out of range", "startup.pll1", false,
         [](ElfCopy& e, std::string& why) {
             const size_t at = e.unique(halfwords({0xF44F, 0x73C8}));
             if (at == std::string::npos) return no(why, "mov.w r3, #400 not found once");
             e.bytes.replace(at, 4, halfwords({0xF44F, 0x73FA}));
             return true;
         }},
        // Flash latency 2 -> 1 at a 200 MHz AXI clock (orr.w r3, #0x22 ... cmp r3, #2 -> #0x21, #1).
        {"flash wait states too few", "startup.flash_wait_states", true,
         [](ElfCopy& e, std::string& why) {
             // Both of the library's settings (before a faster clock, after a slower one).
             const std::string was = halfwords({0xF043, 0x0322, 0x6013, 0x6813, 0xF003, 0x030F, 0x2B02});
             size_t found = 0;
             for (size_t at = e.bytes.find(was); at != std::string::npos; at = e.bytes.find(was, at + 1), ++found)
                 e.bytes.replace(at, was.size(), halfwords({0xF043, 0x0321, 0x6013, 0x6813, 0xF003, 0x030F, 0x2B01}));
             return found != 0 || no(why, "the flash latency's set-up not found");
         }},
        // The slider's drag handler stores a word at 0xD0000001 (the SDRAM, Device memory) first thing:
        // only a scenario that drags reaches it (and the core then stays in HardFault: a hang follows).
        {"unaligned SDRAM store on a scenario's path", "paths.demo.device_alignment", false,
         [](ElfCopy& e, std::string& why) {
             const uint32_t f = e.symbol("_ZN3gui6Slider15handleDragEventERKNS_9DragEventE") & ~1u;
             const size_t at = f ? e.offsetOf(f) : std::string::npos;
             if (at == std::string::npos) return no(why, "no Slider::handleDragEvent");
             // movs r3, #0xD0; lsls r3, r3, #24; adds r3, #1; str r3, [r3]; bx lr
             e.bytes.replace(at, 10, halfwords({0x23D0, 0x061B, 0x3301, 0x601B, 0x4770}));
             return true;
         }},
    };
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/preflight-crafted";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ElfCopy release{slurp(FIRMWARE_IMAGE)};
    ASSERT_GT(release.bytes.size(), 52u);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Crafted& c = cases[i];
        ElfCopy copy = release;
        std::string why;
        ASSERT_TRUE(c.patch(copy, why)) << c.name << ": " << why;
        const std::string path = dir + "/case" + std::to_string(i) + ".elf", out = dir + "/case" + std::to_string(i);
        std::ofstream(path, std::ios::binary) << copy.bytes;
        const Outcome o = preflight(path + " --stack-report " + stackReport + " --no-default-scenarios --scenario " +
                                        SCENARIO_DIR "/demo.scn --out " + out,
                                    out);
        EXPECT_EQ(o.status, 3) << c.name << "\n" << o.out << o.err;
        std::vector<std::string> failed;
        std::istringstream lines(o.err);
        for (std::string line; std::getline(lines, line);) {
            ASSERT_EQ(line.rfind("twin-preflight: FAIL ", 0), 0u) << c.name << ": " << line;
            failed.push_back(line.substr(21, line.find(':', 21) - 21));
        }
        EXPECT_NE(std::find(failed.begin(), failed.end(), c.check), failed.end()) << c.name << "\n" << o.err;
        if (c.alone) {
            EXPECT_EQ(failed.size(), 1u) << c.name << "\n" << o.err;
        }
        const auto r = nlohmann::json::parse(slurp(out + "/report.json"));
        EXPECT_EQ(r["verdict"], "fail") << c.name;
    }
}

// Input it cannot work with: one line naming the problem and the status for it, nothing run.
TEST(Preflight, BadInputIsOneLine) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/preflight-bad";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/notes.txt") << "nothing of a stack here\n";
    std::ofstream(dir + "/not.elf") << "not an image\n";
    const std::string image = FIRMWARE_IMAGE;
    struct Case {
        const char* name;
        std::string args;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no image", dir + "/missing.elf", 66, "missing.elf"},
        {"not an image", dir + "/not.elf --stack-report " + dir + "/notes.txt", 66, "not.elf"},
        {"no stack report", image + " --stack-report " + dir + "/missing.txt", 66, "cannot read the stack report"},
        {"not a stack report", image + " --stack-report " + dir + "/notes.txt", 66, "no \"worst-case stack:\" line"},
        {"latency bound 0", image + " --latency-bound 0", 64, "--latency-bound"},
        {"latency bound not a number", image + " --latency-bound 5x", 64, "--latency-bound"},
    };
    for (const Case& c : cases) {
        const Outcome o = preflight(c.args + " --out " + dir + "/out", dir + "/run");
        EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << "\n" << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << "\n" << o.err;
        EXPECT_EQ(o.out, "") << c.name;
    }
}

} // namespace
