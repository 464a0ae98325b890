// Models added by other files through the registry: built with every board, reachable on the bus and
// by type, told about the board once everything exists.
#include <gtest/gtest.h>

#include "bus.hpp"

using namespace twin;
using namespace twintest;

namespace {

constexpr uintptr_t kScratchBase = 0x40008000; // no model of the board owns it

// A register file that counts its accesses and raises an interrupt line on a write to offset 4.
class Scratch final : public Device {
public:
    explicit Scratch(Board& board) : Device("scratch", kScratchBase, 0x10), board_(board) {}
    uint32_t read(uint32_t offset) override {
        ++reads;
        return regs[offset / 4];
    }
    void write(uint32_t offset, uint32_t value) override {
        regs[offset / 4] = value;
        if (offset == 4) board_.nvic().setLine(irq::kTim2, value != 0);
    }
    void connect(Board& board) override { sawUsart = board.findByName("usart1") != nullptr; }

    uint32_t regs[4] = {};
    int reads = 0;
    bool sawUsart = false;

private:
    Board& board_;
};

TWIN_REGISTER_DEVICE(scratch, [](Board& b) -> std::unique_ptr<Device> { return std::make_unique<Scratch>(b); });

} // namespace

TEST(Registry, RegisteredModelIsBuiltWithEveryBoardAndOnTheBus) {
    Board b;
    Scratch* s = b.find<Scratch>();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->sawUsart);
    wr(b, kScratchBase + 8, 0x1234);
    EXPECT_EQ(s->regs[2], 0x1234u);
    EXPECT_EQ(rd(b, kScratchBase + 8), 0x1234u);
    EXPECT_EQ(s->reads, 1);
    EXPECT_EQ(b.counters().unmapped, 0u);
    wr(b, kScratchBase + 4, 1);
    EXPECT_TRUE(b.nvic().pending(irq::kTim2));

    Board other; // its own instance
    EXPECT_NE(other.find<Scratch>(), s);
}

TEST(Registry, OverlappingWindowsAreReported) {
    Board b;
    b.add(std::make_unique<Scratch>(b)); // a second model on the same window
    bool reported = false;
    for (const auto& d : b.diagnostics()) reported = reported || d.find("overlap") != std::string::npos;
    EXPECT_TRUE(reported);
}
