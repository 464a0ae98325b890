// The vector table and, in the twin, the reset entry.
#include "board/board.hpp"

namespace {
using Handler = void (*)(void);

// Runs at compile time, so the finished table is constant data and needs no start-up code.
// Default_Handler goes in first, so an interrupt not named below still has a handler.
consteval std::array<VectorEntry, chip::kVectorCount> makeVectorTable() {
    std::array<VectorEntry, chip::kVectorCount> t{};
    for (VectorEntry& e : t) {
        e.handler = Default_Handler;
    }
    // At reset the core loads its stack pointer from entry 0, so this one holds an address, not a
    // handler.
    t[0].word = chip::addr::kInitialStack;
    t[1].handler = Reset_Handler;
    t[2].handler = NMI_Handler;
    t[3].handler = HardFault_Handler;
    t[4].handler = MemManage_Handler;
    t[5].handler = BusFault_Handler;
    t[6].handler = UsageFault_Handler;
    // The architecture reserves these five slots, so the default handler is taken out again.
    for (int reserved : {7, 8, 9, 10, 13}) {
        t[reserved].word = 0;
    }
    t[11].handler = SVC_Handler;
    t[12].handler = DebugMon_Handler;
    t[14].handler = PendSV_Handler;
    t[15].handler = SysTick_Handler;
    t[16 + EXTI9_5_IRQn].handler = EXTI9_5_IRQHandler;
    t[16 + FMC_IRQn].handler = FMC_IRQHandler;
    t[16 + LTDC_IRQn].handler = LTDC_IRQHandler;
    t[16 + DMA2D_IRQn].handler = DMA2D_IRQHandler;
    return t;
}
} // namespace

#if defined(BOARD_TWIN) || !defined(__arm__)
extern "C" constinit const std::array<VectorEntry, chip::kVectorCount> board_vectorTable = makeVectorTable();

// The host has already set up the stack and run static construction.
extern "C" void Reset_Handler(void) {
    SystemInit();
    board_main();
    // Keeps the core here if board_main ever returns.
    for (;;) {
        chip::waitHint();
    }
}
#else
// The named section lets the linker script place the table, and used keeps it though no code here
// refers to it.
extern "C" __attribute__((section(".isr_vector"), used)) constinit const std::array<VectorEntry, chip::kVectorCount>
    board_vectorTable = makeVectorTable();
#endif
