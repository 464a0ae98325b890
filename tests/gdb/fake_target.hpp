/*
 * Implements the Target interface with plain public members, so a test can preset registers and
 * memory, let a Session act on them, and then inspect the result. A false return is how each
 * override reports a refusal, and a refused call changes nothing.
 */
#pragma once
// A processor for the debugger's protocol alone: registers in an array (the FPU's unavailable while
// `fpuOn` is false), 256 bytes of memory at 0x20000000, breakpoints in a list with the chip's limits
// (8 hardware breakpoints, 4 watchpoints), and monitor commands echoed back.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gdb_protocol.hpp"

namespace twin::image::gdb {

struct FakeTarget : Target {
    static constexpr uint32_t kBase = 0x20000000, kSize = 256;
    // One 64-bit slot per register number, wide enough for the d registers. Accesses do no range
    // check, so r must lie between 0 and kRegisterCount - 1.
    std::array<uint64_t, kRegisterCount> regs{};
    std::array<uint8_t, kSize> memory{};
    bool fpuOn = false;
    struct Break {
        BreakKind kind;
        uint32_t address, length;
        bool operator==(const Break&) const = default;
    };
    std::vector<Break> breaks;
    std::vector<std::string> monitored;

    bool readRegister(int r, uint64_t& v) override {
        if ((r >= kD0 && r < kD0 + 16) || r == kFpscr) {
            if (!fpuOn) return false;
        }
        v = regs[size_t(r)];
        return true;
    }
    bool writeRegister(int r, uint64_t v) override {
        if (((r >= kD0 && r < kD0 + 16) || r == kFpscr) && !fpuOn) return false;
        regs[size_t(r)] = v;
        return true;
    }
    // Compares offsets rather than a + n, which could wrap around. For 0x200000fe and 4 bytes the
    // offset is 254 and only 2 bytes remain, so the range is refused.
    bool inside(uint32_t a, size_t n) const { return a >= kBase && a - kBase <= kSize && n <= kSize - (a - kBase); }
    bool readMemory(uint32_t a, uint8_t* out, size_t n) override {
        if (!inside(a, n)) return false;
        std::memcpy(out, memory.data() + (a - kBase), n);
        return true;
    }
    bool writeMemory(uint32_t a, const uint8_t* data, size_t n) override {
        if (!inside(a, n)) return false;
        std::memcpy(memory.data() + (a - kBase), data, n);
        return true;
    }
    bool insertBreak(BreakKind k, uint32_t a, uint32_t len) override {
        size_t same = 0;
        // Hardware breakpoints are counted alone, while the kinds from Write upwards share one
        // count. This relies on the order of BreakKind. For the remaining kind the count stays 0,
        // so it has no limit.
        for (const Break& b : breaks) same += (k == BreakKind::Hardware) ? b.kind == k : (k >= BreakKind::Write && b.kind >= BreakKind::Write);
        if ((k == BreakKind::Hardware && same >= 8) || (k >= BreakKind::Write && same >= 4)) return false;
        breaks.push_back({k, a, len});
        return true;
    }
    bool removeBreak(BreakKind k, uint32_t a, uint32_t len) override {
        // Erases one matching entry, so a duplicate survives. Removing something that was not set
        // also succeeds.
        for (auto it = breaks.begin(); it != breaks.end(); ++it)
            if (*it == Break{k, a, len}) {
                breaks.erase(it);
                break;
            }
        return true;
    }
    std::string monitor(const std::string& command) override {
        monitored.push_back(command);
        return "you said: " + command + "\n";
    }
};

} // namespace twin::image::gdb
