// The firmware image: vector table at the start of flash with the initial stack pointer and the named
// handlers in their slots, asset sections in flash, data and stack in the AXI SRAM, heap and stack
// minimums. Read with the cross binutils from the target build's output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both ends are exclusive: 2 MB of flash and 512 KB of RAM. A section may therefore end exactly on
// the end address.
constexpr uint32_t kFlashStart = 0x08000000u, kFlashEnd = 0x08200000u;
constexpr uint32_t kRamStart = 0x24000000u, kRamEnd = 0x24080000u;

// Collects what the command prints to standard output. The exit status is not looked at, so a tool
// that cannot run yields empty text and shows up later as missing sections or symbols. The
// unique_ptr closes the pipe on each path and skips pclose when popen returned null.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (pipe == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) {
        out.append(buf, n);
    }
    return out;
}

struct Section {
    uint32_t address = 0, offset = 0, size = 0;
};

class FirmwareImage : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tools are started a single time and the tests share
    // the parsed tables. Without an image it returns early and leaves present_ false.
    static void SetUpTestSuite() {
        std::ifstream probe(FIRMWARE_ELF);
        if (!probe) {
            return;
        }
        present_ = true;
        // readelf -S -W: "[Nr] Name Type Address Off Size ..."
        std::istringstream sections(run("arm-none-eabi-readelf -S -W " FIRMWARE_ELF));
        for (std::string line; std::getline(sections, line);) {
            // Parsing starts behind the bracket because readelf pads small indices, as in "[ 1]",
            // and that blank would shift the fields by one.
            const auto close = line.find(']');
            if (line.find('[') == std::string::npos || close == std::string::npos) {
                continue;
            }
            std::istringstream fields(line.substr(close + 1));
            std::string name, type, address, offset, size;
            if (fields >> name >> type >> address >> offset >> size) {
                try {
                    // The numbers are hexadecimal without a prefix. In the header row "Address"
                    // even parses, as 0xADD, but "Off" throws, and since the right side is
                    // evaluated first no entry is created.
                    sections_[name] = Section{uint32_t(std::stoul(address, nullptr, 16)),
                                              uint32_t(std::stoul(offset, nullptr, 16)),
                                              uint32_t(std::stoul(size, nullptr, 16))};
                } catch (...) {
                    // header line
                }
            }
        }
        std::istringstream symbols(run("arm-none-eabi-nm " FIRMWARE_ELF));
        for (std::string line; std::getline(symbols, line);) {
            std::istringstream fields(line);
            std::string value, kind, name;
            // Undefined symbols are printed without a value, so such a line has two fields, the
            // third read fails and the line is skipped.
            if (fields >> value >> kind >> name) {
                symbols_[name] = uint32_t(std::stoul(value, nullptr, 16));
            }
        }
        const auto vectors = sections_.find(".isr_vector");
        if (vectors != sections_.end()) {
            std::ifstream elf(FIRMWARE_ELF, std::ios::binary);
            // Seeks to the section's position in the file, which differs from its address in
            // flash.
            elf.seekg(vectors->second.offset);
            vectorWords_.resize(vectors->second.size / 4);
            elf.read(reinterpret_cast<char*>(vectorWords_.data()), std::streamsize(vectorWords_.size() * 4));
        }
    }

    void SetUp() override {
        if (!present_) {
            GTEST_SKIP() << "no firmware image at " FIRMWARE_ELF " (build the target first)";
        }
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result. A missing symbol is
    // recorded as a failure and reads as 0, so the caller carries on.
    static uint32_t symbol(const std::string& name) {
        const auto it = symbols_.find(name);
        EXPECT_NE(it, symbols_.end()) << name << " missing";
        return it == symbols_.end() ? 0u : it->second;
    }

    static inline bool present_ = false;
    static inline std::map<std::string, Section> sections_;
    static inline std::map<std::string, uint32_t> symbols_;
    static inline std::vector<uint32_t> vectorWords_; // the image is little-endian like the host
};

TEST_F(FirmwareImage, VectorTableOpensTheFlashWithTheInitialStackPointer) {
    ASSERT_TRUE(sections_.count(".isr_vector"));
    EXPECT_EQ(sections_[".isr_vector"].address, kFlashStart);
    // 16 system entries plus 91 interrupts, enough to reach the highest slot looked up in these
    // tests, 16 + 90.
    ASSERT_GE(vectorWords_.size(), 16u + 91u);
    // The initial stack pointer is one past the last byte of RAM, because the stack pointer is
    // lowered before a value is stored.
    EXPECT_EQ(vectorWords_[0], kRamEnd);
    EXPECT_EQ(symbol("_estack"), kRamEnd);
}

TEST_F(FirmwareImage, HandlersSitInTheirSlotsAsThumbAddresses) {
    // Device interrupts start at slot 16, so interrupt 88 is in slot 104. Interrupts 0 and 89
    // stand for slots without a handler of their own, which must lead to the default one.
    const std::pair<unsigned, const char*> slots[] = {
        {1, "Reset_Handler"},       {2, "NMI_Handler"},        {3, "HardFault_Handler"},
        {11, "SVC_Handler"},        {14, "PendSV_Handler"},    {15, "SysTick_Handler"},
        {16 + 23, "EXTI9_5_IRQHandler"}, {16 + 48, "FMC_IRQHandler"}, {16 + 88, "LTDC_IRQHandler"},
        {16 + 90, "DMA2D_IRQHandler"},   {16 + 0, "Default_Handler"}, {16 + 89, "Default_Handler"},
    };
    ASSERT_GE(vectorWords_.size(), 16u + 91u);
    for (const auto& [slot, name] : slots) {
        // Bit 0 is set on both sides so that the comparison does not depend on whether the symbol
        // value carries the Thumb bit. The next check demands that bit in the table itself, since
        // a Cortex-M core runs Thumb code only.
        EXPECT_EQ(vectorWords_[slot] | 1u, symbol(name) | 1u) << "slot " << slot << " " << name;
        EXPECT_EQ(vectorWords_[slot] & 1u, 1u) << "slot " << slot << " must be a Thumb address";
    }
}

TEST_F(FirmwareImage, AssetSectionsLieInFlashAndDataInRam) {
    for (const char* name :
         {"FontFlashSection", "ExtFlashSection", "TextFlashSection", ".text", ".rodata", ".init_array"}) {
        // Must come before the lookup below, because operator[] would quietly add an empty section
        // for a missing name.
        ASSERT_TRUE(sections_.count(name)) << name;
        const Section& s = sections_[name];
        EXPECT_GE(s.address, kFlashStart) << name;
        EXPECT_LE(s.address + s.size, kFlashEnd) << name;
    }
    for (const char* name : {".data", ".bss", "._user_heap_stack"}) {
        ASSERT_TRUE(sections_.count(name)) << name;
        const Section& s = sections_[name];
        EXPECT_GE(s.address, kRamStart) << name;
        EXPECT_LE(s.address + s.size, kRamEnd) << name;
    }
    // The initial values of initialised data are kept in flash, after everything else there.
    const uint32_t initialValues = symbol("_sidata");
    EXPECT_GE(initialValues, sections_["TextFlashSection"].address);
    // The copy in flash is as long as the .data section it fills in RAM, so its end is computed
    // from that size.
    EXPECT_LE(initialValues + sections_[".data"].size, kFlashEnd);
    EXPECT_EQ(sections_[".data"].address, kRamStart);
}

TEST_F(FirmwareImage, HeapAndStackMinimumsAreReserved) {
    // The linker script defines these two symbols as plain sizes, so the symbol's value is the
    // number itself and not a place in memory.
    EXPECT_GE(symbol("_Min_Heap_Size"), 0x800u);
    EXPECT_GE(symbol("_Min_Stack_Size"), 0x1000u);
    ASSERT_TRUE(sections_.count("._user_heap_stack"));
    // 2 KB of heap and 4 KB of stack, 6144 bytes together.
    EXPECT_GE(sections_["._user_heap_stack"].size, 0x800u + 0x1000u);
    // The heap limit leaves the top 4 KB to the stack.
    EXPECT_LE(sections_["._user_heap_stack"].address + 0x800u, kRamEnd - 0x1000u);
}

} // namespace
