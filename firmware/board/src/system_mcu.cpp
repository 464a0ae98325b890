// Reset-time system set-up, run before static data exists: floating point, clock controller reset,
// interconnect tuning, FMC parked, vector table, the cycle counter that time-based delays use.
#include "board/board.hpp"
#include "chip/cycle_counter.hpp"

namespace {
constexpr uint32_t kSafeFlashLatency = 7u;
constexpr uint32_t kCrResetKeep = 0xEAF6ED7Fu; // clears HSE, CSS, CSI, HSI48, CSI kernel, PLLs
constexpr uint32_t kPllCkselrReset = 0x02020200u;
constexpr uint32_t kPllCfgrReset = 0x01FF0000u;
constexpr uint32_t kPllDivrReset = 0x01010280u;
constexpr uint32_t kFmcBcr1Parked = 0x000030D2u; // bank 1 off until the FMC set-up
constexpr uint32_t kRevisionV = 0x2000u;
} // namespace

extern "C" void SystemInit(void) {
    SCB->CPACR |= SCB_CPACR_CP10_CP11;
    __DSB();
    __ISB();

    if ((FLASH->ACR & FLASH_ACR_LATENCY) < kSafeFlashLatency) {
        FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY) | kSafeFlashLatency;
    }

    RCC->CR |= RCC_CR_HSION;
    RCC->CFGR = 0u;
    RCC->CR &= kCrResetKeep;
    if ((FLASH->ACR & FLASH_ACR_LATENCY) > kSafeFlashLatency) {
        FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY) | kSafeFlashLatency;
    }
    RCC->D1CFGR = 0u;
    RCC->D2CFGR = 0u;
    RCC->D3CFGR = 0u;
    RCC->PLLCKSELR = kPllCkselrReset;
    RCC->PLLCFGR = kPllCfgrReset;
    RCC->PLL1DIVR = kPllDivrReset;
    RCC->PLL1FRACR = 0u;
    RCC->PLL2DIVR = kPllDivrReset;
    RCC->PLL2FRACR = 0u;
    RCC->PLL3DIVR = kPllDivrReset;
    RCC->PLL3FRACR = 0u;
    RCC->CR &= ~RCC_CR_HSEBYP;
    RCC->CIER = 0u;

    // Early silicon: limit the AXI SRAM read issuing capability to 1.
    if (((DBGMCU->IDCODE & DBGMCU_IDCODE_REV_ID) >> DBGMCU_IDCODE_REV_ID_Pos) < kRevisionV) {
        AXI->TARG7_FN_MOD = AXI_TARG7_FN_MOD_READ_ISS_OVERRIDE;
    }

    // FMC registers take writes only while the FMC clock runs; the FMC set-up enables it for good.
    RCC->AHB3ENR |= RCC_AHB3ENR_FMCEN;
    static_cast<void>(static_cast<uint32_t>(RCC->AHB3ENR));
    FMC_Bank1_R->BTCR[0] = kFmcBcr1Parked;
    RCC->AHB3ENR &= ~RCC_AHB3ENR_FMCEN;

    SCB->VTOR = static_cast<uint32_t>(chip::addr::kFlash);
    chip::enableCycleCounter();
}
