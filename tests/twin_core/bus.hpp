#pragma once
// Test helpers: register accesses as the firmware would make them, by address.
#include <cstdint>

#include "twin/board.hpp"

namespace twintest {

inline uint32_t rd(twin::Board& b, uintptr_t a) { return b.busRead(a); }
inline void wr(twin::Board& b, uintptr_t a, uint32_t v) { b.busWrite(a, v); }
inline void setBits(twin::Board& b, uintptr_t a, uint32_t m) { b.busWrite(a, b.busRead(a) | m); }
inline void clearBits(twin::Board& b, uintptr_t a, uint32_t m) { b.busWrite(a, b.busRead(a) & ~m); }

// Polls until (reg & mask) == want, letting time pass; false after `limit` of virtual time.
inline bool waitFor(twin::Board& b, uintptr_t a, uint32_t mask, uint32_t want, twin::Time limit = twin::ms(200)) {
    const twin::Time end = b.now() + limit;
    while ((b.busRead(a) & mask) != want) {
        if (b.now() > end) return false;
        b.waitHint();
    }
    return true;
}

namespace reg {
constexpr uintptr_t RCC = 0x58024400, PWR = 0x58024800, FLASH = 0x52002000, SYSCFG = 0x58000400, EXTI = 0x58000000;
constexpr uintptr_t RCC_CR = RCC + 0x00, RCC_CFGR = RCC + 0x10, RCC_D1CFGR = RCC + 0x18, RCC_D2CFGR = RCC + 0x1C,
                    RCC_D3CFGR = RCC + 0x20, RCC_PLLCKSELR = RCC + 0x28, RCC_PLLCFGR = RCC + 0x2C,
                    RCC_PLL1DIVR = RCC + 0x30, RCC_PLL1FRACR = RCC + 0x34, RCC_PLL3DIVR = RCC + 0x40,
                    RCC_PLL3FRACR = RCC + 0x44, RCC_D1CCIPR = RCC + 0x4C, RCC_D2CCIP2R = RCC + 0x54,
                    RCC_AHB3ENR = RCC + 0xD4, RCC_AHB4ENR = RCC + 0xE0, RCC_APB3ENR = RCC + 0xE4,
                    RCC_APB1LENR = RCC + 0xE8, RCC_APB2ENR = RCC + 0xF0, RCC_APB4ENR = RCC + 0xF4;
constexpr uintptr_t SYST_CSR = 0xE000E010, SYST_RVR = 0xE000E014, SYST_CVR = 0xE000E018;
constexpr uintptr_t NVIC_ISER = 0xE000E100, NVIC_ICER = 0xE000E180, NVIC_ISPR = 0xE000E200, NVIC_IPR = 0xE000E400;
constexpr uintptr_t SCB_ICSR = 0xE000ED04, SCB_AIRCR = 0xE000ED0C, SCB_SHPR3 = 0xE000ED20;
constexpr uintptr_t GPIO(int port) { return 0x58020000 + 0x400 * uintptr_t(port); }
constexpr uintptr_t FMC = 0x52004000, USART1 = 0x40011000, TIM2 = 0x40000000;
} // namespace reg

// The operating clock tree, programmed register by register as start-up does: HSE 8 MHz, PLL1
// 4/400/2 -> 400 MHz core, HCLK 200 MHz, APB3/APB2/APB4 100 MHz, APB1 50 MHz; PLL3 4/132 (264 MHz VCO), R 12 -> 22 MHz;
// flash 2 wait states; voltage scale 0.
inline void programClockTree(twin::Board& b) {
    using namespace reg;
    setBits(b, RCC_APB4ENR, 1u << 1); // SYSCFG clock
    wr(b, PWR + 0x0C, 0x2);           // supply from the LDO
    waitFor(b, PWR + 0x04, 1u << 13, 1u << 13);
    wr(b, PWR + 0x18, 3u << 14);      // VOS scale 1
    setBits(b, SYSCFG + 0x2C, 1);     // overdrive
    waitFor(b, PWR + 0x18, 1u << 13, 1u << 13);
    setBits(b, RCC_CR, 1u << 16);     // HSE on
    waitFor(b, RCC_CR, 1u << 17, 1u << 17);
    clearBits(b, RCC_CR, 1u << 24);   // PLL1 off while configuring
    waitFor(b, RCC_CR, 1u << 25, 0);
    wr(b, RCC_PLLCKSELR, (rd(b, RCC_PLLCKSELR) & ~0x3F3u) | 2u | (4u << 4));
    wr(b, RCC_PLL1DIVR, (399u) | (1u << 9) | (1u << 16) | (1u << 24));
    wr(b, RCC_PLL1FRACR, 0);
    wr(b, RCC_PLLCFGR, (rd(b, RCC_PLLCFGR) & ~0xFu) | (1u << 2) | (7u << 16)); // range 2-4 MHz, wide VCO, P Q R on
    setBits(b, RCC_CR, 1u << 24);
    waitFor(b, RCC_CR, 1u << 25, 1u << 25);
    wr(b, FLASH + 0x00, 0x22); // 2 wait states, WRHIGHFREQ 2
    wr(b, RCC_D1CFGR, (0u << 8) | 0x8u | (4u << 4)); // D1CPRE 1, HPRE 2, D1PPRE 2
    wr(b, RCC_D2CFGR, (5u << 4) | (4u << 8));        // APB1 /4, APB2 /2
    wr(b, RCC_D3CFGR, 4u << 4);                      // APB4 /2
    wr(b, RCC_CFGR, (rd(b, RCC_CFGR) & ~7u) | 3u);   // system clock from PLL1
    waitFor(b, RCC_CFGR, 7u << 3, 3u << 3);
    // PLL3 for the LTDC
    wr(b, RCC_PLLCKSELR, (rd(b, RCC_PLLCKSELR) & ~(0x3Fu << 20)) | (4u << 20));
    wr(b, RCC_PLL3DIVR, 131u | (1u << 9) | (1u << 16) | (11u << 24));
    wr(b, RCC_PLL3FRACR, 0);
    wr(b, RCC_PLLCFGR, (rd(b, RCC_PLLCFGR) & ~(0xFu << 8)) | (1u << 10) | (1u << 24));
    setBits(b, RCC_CR, 1u << 28);
    waitFor(b, RCC_CR, 1u << 29, 1u << 29);
    wr(b, RCC_D1CCIPR, 0);   // FMC from HCLK
    wr(b, RCC_D2CCIP2R, 0);  // USART1/6 from PCLK2
}

} // namespace twintest
