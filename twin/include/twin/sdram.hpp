#pragma once
// The external SDRAM (8 MB on FMC SDRAM bank 2) and its controller's view for other models.
//
// The memory is host memory mapped at the chip's address 0xD0000000, so firmware pointers, the LTDC's
// frame-buffer address and the DMA2D's addresses are used as they are. Before the controller has run
// the device's initialisation sequence the memory holds what such memory holds at power-on: a fixed
// pseudo-random pattern (deterministic, so runs stay reproducible), not zeros.
#include <cstdint>
#include <string>
#include <vector>

#include "twin/time.hpp"

namespace twin {

// One command as the SDRAM device saw it.
struct SdramCommand {
    enum Kind : uint8_t { Normal, ClockEnable, PrechargeAll, AutoRefresh, LoadMode, SelfRefresh, PowerDown, RefreshRate };
    Kind kind;
    uint32_t value; // AutoRefresh: number of cycles; LoadMode: mode register; RefreshRate: refresh count
    Time at;
    bool operator==(const SdramCommand& o) const { return kind == o.kind && value == o.value; }
};
const char* toString(SdramCommand::Kind kind);

class Sdram {
public:
    static constexpr uintptr_t kBase = 0xD0000000;
    static constexpr uint32_t kSize = 8u << 20;

    virtual ~Sdram() = default;

    static uint8_t* memory() { return reinterpret_cast<uint8_t*>(kBase); }
    static bool contains(uintptr_t address, size_t length) {
        return address >= kBase && length <= kSize && address - kBase <= kSize - length;
    }

    // The write journal: every write into the SDRAM's host memory by a model or the image's processor
    // stamps the 1 KB pages it touches with a running sequence number, so that a reader (the display's
    // scan, the frame-buffer comparison) can tell a range nobody wrote since it last looked without
    // comparing its bytes. It holds only where every writer stamps: the natively compiled firmware
    // writes the memory directly, so only the image twin declares the journal complete.
    static void wrote(uintptr_t address, size_t length);
    // The latest stamp on the pages of the range (0: never written); UINT64_MAX when the journal is
    // incomplete or the range is not all SDRAM.
    static uint64_t lastWrite(uintptr_t address, size_t length);
    static uint64_t writeSequence();
    static void setJournalComplete(bool complete);

    // Commands sent to bank 2 in order (refresh-rate programming included as RefreshRate).
    virtual const std::vector<SdramCommand>& commands() const = 0;
    // True once clock enable, precharge all, at least two auto-refreshes and a mode register load have
    // run in that order and the refresh timer is programmed: the memory keeps what is written.
    virtual bool ready() const = 0;
    virtual uint32_t modeRegister() const = 0;
    virtual uint32_t refreshCount() const = 0; // COUNT field of the refresh timer
    virtual double sdramClockHz() const = 0;   // FMC kernel clock / SDCLK divider, 0 when disabled
    virtual std::string sequenceProblem() const = 0; // empty, or what was out of order
};

} // namespace twin
