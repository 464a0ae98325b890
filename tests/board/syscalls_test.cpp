// System calls: console descriptors, the heap rules, the 16-bit split of long console writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "board/syscalls.hpp"

namespace {

// A USART register block in ordinary memory, always ready to take a byte: lets the real polled
// transmission run without the chip.
class ConsoleOnFakeUart : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = huart1;
        uart_.ISR = USART_ISR_TXE | USART_ISR_TC;
        huart1.Instance = &uart_;
        huart1.gState = HAL_UART_STATE_READY;
    }
    void TearDown() override { huart1 = saved_; }

    USART_TypeDef uart_{};
    UART_HandleTypeDef saved_{};
};

TEST_F(ConsoleOnFakeUart, StandardOutputAndErrorReportTheFullLength) {
    char text[] = "Error_Handler\r\n";
    const int len = static_cast<int>(std::strlen(text));
    for (int fd : {1, 2}) {
        EXPECT_EQ(board__write(fd, text, len), len) << "descriptor " << fd;
        EXPECT_EQ(uint32_t(uart_.TDR), uint32_t('\n')) << "the last byte reached the transmit register";
    }
}

TEST_F(ConsoleOnFakeUart, OtherDescriptorsAreRefusedWithEbadf) {
    char text[] = "x";
    for (int fd : {0, 3, 7, -1}) {
        errno = 0;
        EXPECT_EQ(board__write(fd, text, 1), -1) << "descriptor " << fd;
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(ConsoleOnFakeUart, ZeroLengthWritesNothingAndNegativeLengthIsAnError) {
    char text[] = "x";
    EXPECT_EQ(board__write(1, text, 0), 0);
    errno = 0;
    EXPECT_EQ(board__write(1, text, -5), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Console, TextBeforeTheUartIsSetUpIsLostAndReportedAsNotWritten) {
    const UART_HandleTypeDef saved = huart1;
    huart1.gState = HAL_UART_STATE_RESET;
    char text[] = "Error_Handler\r\n";
    EXPECT_EQ(board__write(1, text, 15), 0);
    huart1 = saved;
}

// Records the pieces a long write is split into; fails from piece `failAt` on, sending `partial`
// bytes of that piece.
struct Recorder {
    static inline std::vector<uint32_t> pieces;
    static inline size_t failAt = SIZE_MAX;
    static inline uint32_t partial = 0;
    static uint32_t send(const uint8_t*, uint16_t size) {
        pieces.push_back(size);
        return pieces.size() - 1 >= failAt ? partial : size;
    }
    static void reset(size_t fail, uint32_t sentOfFailing) {
        pieces.clear();
        failAt = fail;
        partial = sentOfFailing;
    }
};

struct SplitCase {
    int len;
    size_t failAt;
    uint32_t partial;
    int expectedResult;
    std::vector<uint32_t> expectedPieces;
};

TEST(ConsoleSplit, LongWritesGoOutInSixteenBitPiecesAndReportOnlyWhatWasSent) {
    const SplitCase cases[] = {
        {5, SIZE_MAX, 0, 5, {5}},
        {0xFFFF, SIZE_MAX, 0, 0xFFFF, {0xFFFF}},
        {0x10000, SIZE_MAX, 0, 0x10000, {0xFFFF, 1}},
        {70000, SIZE_MAX, 0, 70000, {0xFFFF, 70000 - 0xFFFF}},
        {200000, SIZE_MAX, 0, 200000, {0xFFFF, 0xFFFF, 0xFFFF, 200000 - 3 * 0xFFFF}},
        {70000, 0, 0, 0, {0xFFFF}},                        // first piece refused: nothing written
        {70000, 1, 0, 0xFFFF, {0xFFFF, 70000 - 0xFFFF}},   // second piece refused
        {70000, 0, 1000, 1000, {0xFFFF}},                  // timed out after 1000 bytes
    };
    static char data[200000];
    for (const SplitCase& c : cases) {
        Recorder::reset(c.failAt, c.partial);
        EXPECT_EQ(board::writeConsole(data, c.len, Recorder::send), c.expectedResult) << "len " << c.len;
        EXPECT_EQ(Recorder::pieces, c.expectedPieces) << "len " << c.len;
    }
}

// The heap rules with the chip's numbers: heap from the end of static data, limit 4 KB below the
// top of the AXI SRAM.
constexpr uintptr_t kEnd = 0x24001000u;
constexpr uintptr_t kLimit = 0x24080000u - 0x1000u; // 0x2407F000

TEST(Heap, GrowsFromTheEndOfStaticDataUpToTheReservedStack) {
    struct Step {
        ptrdiff_t incr;
        uintptr_t expectedReturn; // 0 = refused
        uintptr_t expectedEnd;
    };
    const Step steps[] = {
        {0, kEnd, kEnd},                                                 // first call starts at _end
        {0x100, kEnd, kEnd + 0x100},
        {0, kEnd + 0x100, kEnd + 0x100},                                 // zero request: current end
        {static_cast<ptrdiff_t>(kLimit - kEnd - 0x100 + 1), 0, kEnd + 0x100}, // one byte too many
        {static_cast<ptrdiff_t>(kLimit - kEnd - 0x100), kEnd + 0x100, kLimit}, // exactly up to the limit
        {1, 0, kLimit},
        {-0x100, kLimit, kLimit - 0x100},                                 // giving back
        {-static_cast<ptrdiff_t>(kLimit - kEnd), 0, kLimit - 0x100},      // more than was taken
        {PTRDIFF_MAX, 0, kLimit - 0x100},
        {PTRDIFF_MIN, 0, kLimit - 0x100},
    };
    uintptr_t heapEnd = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(board::sbrkStep(heapEnd, kEnd, kLimit, steps[i].incr), steps[i].expectedReturn) << "step " << i;
        EXPECT_EQ(heapEnd, steps[i].expectedEnd) << "step " << i;
    }
}

TEST(Heap, SbrkReportsEnomemAndKeepsTheEndOnExhaustion) {
    auto* const first = static_cast<char*>(board__sbrk(0));
    ASSERT_NE(first, reinterpret_cast<char*>(-1));
    EXPECT_EQ(board__sbrk(16), first);
    errno = 0;
    EXPECT_EQ(board__sbrk(PTRDIFF_MAX), reinterpret_cast<void*>(-1));
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(board__sbrk(0), first + 16);
    EXPECT_EQ(board__sbrk(-16), first + 16);
    EXPECT_EQ(board__sbrk(0), first);
}

TEST(Stubs, NoFilesNoInputATerminalOnEveryDescriptor) {
    struct stat st {};
    st.st_mode = 0xFFFF;
    EXPECT_EQ(board__fstat(1, &st), 0);
    EXPECT_EQ(st.st_mode, 0x2000u) << "character device, so output is line-buffered";
    EXPECT_EQ(board__isatty(1), 1);
    EXPECT_EQ(board__close(1), -1);
    EXPECT_EQ(board__lseek(1, 10, 0), 0);
    EXPECT_EQ(board__getpid(), 1);
    char buf[8];
    EXPECT_EQ(board__read(0, buf, sizeof buf), 0) << "end of file: there is no input";
    errno = 0;
    EXPECT_EQ(board__kill(1, 9), -1);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
