// Clocks and power.
#include "chip/arith.hpp"
#include "chip/hal_rcc.hpp"

namespace {
// Shift for each prescaler code of D1CPRE and HPRE. Codes below 8 do not divide. The step from 4
// to 6 is there because the hardware has no division by 32, so code 12 means 64.
constexpr uint8_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
// The same for the APB prescalers, whose 3-bit codes divide from 4 upwards: code 5 shifts by 2, a
// division by 4.
constexpr uint8_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};

uint32_t field(uint32_t value, uint32_t mask, uint32_t pos) { return (value & mask) >> pos; }

// Input clock shared by the three PLLs, before their own M divider. HSI is taken after its HSIDIV
// division. With no source selected the result is 0, which pllOutputFreq passes on as a frequency
// of 0.
uint32_t pllSourceFreq() {
    switch (field(RCC->PLLCKSELR, RCC_PLLCKSELR_PLLSRC, RCC_PLLCKSELR_PLLSRC_Pos)) {
    case RCC_PLLSOURCE_HSI:
        return HSI_VALUE >> field(RCC->CR, RCC_CR_HSIDIV, 3);
    case RCC_PLLSOURCE_CSI:
        return CSI_VALUE;
    case RCC_PLLSOURCE_HSE:
        return HSE_VALUE;
    default:
        return 0;
    }
}

// PLL numbers run from 1 to 3. The selectors do not check this, and a number other than 1 or 2
// picks PLL3, so callers must keep to the range.
chip::Reg& pllDivr(unsigned pll) {
    return pll == 1 ? RCC->PLL1DIVR : pll == 2 ? RCC->PLL2DIVR : RCC->PLL3DIVR;
}
chip::Reg& pllFracr(unsigned pll) {
    return pll == 1 ? RCC->PLL1FRACR : pll == 2 ? RCC->PLL2FRACR : RCC->PLL3FRACR;
}
// The on and ready bits of successive PLLs lie two apart and their M fields eight apart: for PLL3
// the shifts are 4 and 16.
uint32_t pllOnBit(unsigned pll) { return RCC_CR_PLL1ON << (2u * (pll - 1u)); }
uint32_t pllRdyBit(unsigned pll) { return RCC_CR_PLL1RDY << (2u * (pll - 1u)); }
uint32_t pllDivmPos(unsigned pll) { return RCC_PLLCKSELR_DIVM1_Pos + 8u * (pll - 1u); }

// Factors as the frequency formula uses them, not as the registers hold them: configurePll stores
// n, p, q and r minus one, and m unchanged.
struct PllFactors {
    uint32_t m, n, p, q, r, rge, vcosel, fracn;
};

// The upper limits follow the register fields, for example six bits for m and 13 for fracn. They
// have to hold before configurePll, which shifts the values in without masking them.
bool validFactors(const PllFactors& f, bool isPll1) {
    if (f.m < 1u || f.m > 63u || f.n < 4u || f.n > 512u || f.p < 1u || f.p > 128u || f.q < 1u ||
        f.q > 128u || f.r < 1u || f.r > 128u || f.rge > 3u || f.vcosel > 1u || f.fracn > 8191u) {
        return false;
    }
    // PLL1's P output takes only even dividers (or 1).
    return !(isPll1 && f.p != 1u && (f.p & 1u) != 0u);
}

// Stops PLL `pll`, programs it and starts it with the outputs in `outputEnables`.
// `source` (RCC_PLLSOURCE_...) is written while the PLL is stopped, unless it is kKeepSource.
constexpr uint32_t kKeepSource = 0xFFu;
// The dividers may only change while the PLL is off, hence the wait for the ready bit to drop
// before the first of those writes. HAL_TIMEOUT from that wait leaves the old factors in place;
// from the last wait it means the new ones are set but the PLL has not locked.
HAL_StatusTypeDef configurePll(unsigned pll, const PllFactors& f, uint32_t outputEnables, uint32_t source) {
    RCC->CR &= ~pllOnBit(pll);
    if (!chip::waitUntil([&] { return (RCC->CR & pllRdyBit(pll)) == 0u; }, PLL_TIMEOUT_VALUE)) {
        return HAL_TIMEOUT;
    }
    if (source != kKeepSource) {
        __HAL_RCC_PLL_PLLSOURCE_CONFIG(source);
    }
    const uint32_t divmPos = pllDivmPos(pll);
    RCC->PLLCKSELR = (RCC->PLLCKSELR & ~(0x3Fu << divmPos)) | (f.m << divmPos);
    pllDivr(pll) = ((f.n - 1u) << RCC_PLLDIVR_DIVN_Pos) | ((f.p - 1u) << RCC_PLLDIVR_DIVP_Pos) |
                   ((f.q - 1u) << RCC_PLLDIVR_DIVQ_Pos) | ((f.r - 1u) << RCC_PLLDIVR_DIVR_Pos);
    // Each PLL has four bits in PLLCFGR. For PLL3 the group starts at bit 8: FRACEN at 8, VCOSEL
    // at 9, RGE at 10 and 11.
    const uint32_t groupPos = 4u * (pll - 1u); // FRACEN, VCOSEL, RGE
    const uint32_t fracen = 1u << groupPos;
    // The hardware takes over the fraction when FRACEN goes from 0 to 1, so the bit is cleared
    // first and set again after the new value is written. With fracn 0 it stays off and the PLL
    // multiplies by a whole number.
    RCC->PLLCFGR &= ~fracen;
    pllFracr(pll) = f.fracn << RCC_PLLFRACR_FRACN_Pos;
    RCC->PLLCFGR = (RCC->PLLCFGR & ~(0xFu << groupPos)) | (f.vcosel << (groupPos + 1u)) |
                   (f.rge << (groupPos + 2u)) | outputEnables;
    if (f.fracn != 0u) {
        RCC->PLLCFGR |= fracen;
    }
    RCC->CR |= pllOnBit(pll);
    if (!chip::waitUntil([&] { return (RCC->CR & pllRdyBit(pll)) != 0u; }, PLL_TIMEOUT_VALUE)) {
        return HAL_TIMEOUT;
    }
    return HAL_OK;
}

// SWS reports the clock really in use, unlike SW, which holds the request.
uint32_t sysclkSource() { return field(RCC->CFGR, RCC_CFGR_SWS, RCC_CFGR_SWS_Pos); }

HAL_StatusTypeDef setFlashLatency(uint32_t latency) {
    // Write-signal delay follows the AXI clock band; 2 suits 185..225 MHz at the highest voltage.
    const uint32_t wrhighfreq = latency >= 2u ? 2u : latency;
    FLASH->ACR = (FLASH->ACR & ~(FLASH_ACR_LATENCY | FLASH_ACR_WRHIGHFREQ)) |
                 (latency << FLASH_ACR_LATENCY_Pos) | (wrhighfreq << FLASH_ACR_WRHIGHFREQ_Pos);
    // The new wait states count only once they read back; the clock must not be raised before
    // that.
    return (FLASH->ACR & FLASH_ACR_LATENCY) == latency ? HAL_OK : HAL_ERROR;
}
} // namespace

namespace chip {
uint32_t pllOutputFreq(unsigned pll, char output) {
    // An unlocked PLL or an unknown number gives 0 rather than a misleading frequency, as does an
    // M of 0 below, which means the input divider is off.
    if (pll < 1u || pll > 3u || (RCC->CR & pllRdyBit(pll)) == 0u) {
        return 0;
    }
    const uint32_t m = (RCC->PLLCKSELR >> pllDivmPos(pll)) & 0x3Fu;
    if (m == 0u) {
        return 0;
    }
    const uint32_t divr = pllDivr(pll);
    const uint32_t n = field(divr, RCC_PLLDIVR_DIVN, RCC_PLLDIVR_DIVN_Pos) + 1u;
    const uint32_t groupPos = 4u * (pll - 1u);
    const uint32_t frac = (RCC->PLLCFGR & (1u << groupPos)) != 0u
                              ? field(pllFracr(pll), RCC_PLLFRACR_FRACN, RCC_PLLFRACR_FRACN_Pos)
                              : 0u;
    uint32_t div = 0;
    switch (output) {
    case 'P':
        div = field(divr, RCC_PLLDIVR_DIVP, RCC_PLLDIVR_DIVP_Pos) + 1u;
        break;
    case 'Q':
        div = field(divr, RCC_PLLDIVR_DIVQ, RCC_PLLDIVR_DIVQ_Pos) + 1u;
        break;
    default:
        div = field(divr, RCC_PLLDIVR_DIVR, RCC_PLLDIVR_DIVR_Pos) + 1u;
        break;
    }
    // source x (n + frac / 8192) / m / div, floored once: m < 64 and div <= 128 are small divisors.
    const uint64_t sourceTimesN = uint64_t(pllSourceFreq()) * (n * 8192u + frac);
    // The shift by 13 is the division by 8192. With a 25 MHz source, m 5, n 192, no fraction and
    // div 2 the steps give 960 MHz, then 480 MHz. The product before them needs 64 bits.
    return static_cast<uint32_t>(chip::divideBySmall(chip::divideBySmall(sourceTimesN, m) >> 13, div));
}

// Refreshes the two global frequencies from the registers, so it has to run after a clock change.
// SystemCoreClock is taken after D1CPRE, SystemD2Clock after HPRE as well.
void updateCoreClock() {
    const uint32_t d1cpre = field(RCC->D1CFGR, RCC_D1CFGR_D1CPRE, RCC_D1CFGR_D1CPRE_Pos);
    SystemCoreClock = HAL_RCC_GetSysClockFreq() >> kAhbShift[d1cpre];
    SystemD2Clock = HAL_RCC_GetHCLKFreq();
}
} // namespace chip

extern "C" {
uint32_t HAL_RCC_GetSysClockFreq(void) {
    switch (sysclkSource()) {
    case RCC_SYSCLKSOURCE_HSI:
        return HSI_VALUE >> field(RCC->CR, RCC_CR_HSIDIV, 3);
    case RCC_SYSCLKSOURCE_CSI:
        return CSI_VALUE;
    case RCC_SYSCLKSOURCE_HSE:
        return HSE_VALUE;
    default:
        return chip::pllOutputFreq(1, 'P');
    }
}

// Both prescalers come from one read of D1CFGR and are applied in turn. A 480 MHz system clock
// with D1CPRE code 0 and HPRE code 8 gives 240 MHz; an APB code of 4 in the functions below then
// gives 120 MHz.
uint32_t HAL_RCC_GetHCLKFreq(void) {
    const uint32_t d1cfgr = RCC->D1CFGR;
    const uint32_t core = HAL_RCC_GetSysClockFreq() >> kAhbShift[field(d1cfgr, RCC_D1CFGR_D1CPRE, RCC_D1CFGR_D1CPRE_Pos)];
    return core >> kAhbShift[field(d1cfgr, RCC_D1CFGR_HPRE, RCC_D1CFGR_HPRE_Pos)];
}

uint32_t HAL_RCC_GetD1PCLK1Freq(void) {
    return HAL_RCC_GetHCLKFreq() >> kApbShift[field(RCC->D1CFGR, RCC_D1CFGR_D1PPRE, RCC_D1CFGR_D1PPRE_Pos)];
}

uint32_t HAL_RCC_GetPCLK1Freq(void) {
    return HAL_RCC_GetHCLKFreq() >> kApbShift[field(RCC->D2CFGR, RCC_D2CFGR_D2PPRE1, RCC_D2CFGR_D2PPRE1_Pos)];
}

uint32_t HAL_RCC_GetPCLK2Freq(void) {
    return HAL_RCC_GetHCLKFreq() >> kApbShift[field(RCC->D2CFGR, RCC_D2CFGR_D2PPRE2, RCC_D2CFGR_D2PPRE2_Pos)];
}

uint32_t HAL_RCC_GetD3PCLK1Freq(void) {
    return HAL_RCC_GetHCLKFreq() >> kApbShift[field(RCC->D3CFGR, RCC_D3CFGR_D3PPRE, RCC_D3CFGR_D3PPRE_Pos)];
}

// A later call with the same source returns HAL_OK without writing, so start-up code may run it
// again; a different source is refused.
HAL_StatusTypeDef HAL_PWREx_ConfigSupply(uint32_t SupplySource) {
    const uint32_t mask = PWR_CR3_LDOEN | PWR_CR3_BYPASS;
    if ((SupplySource & ~mask) != 0u) {
        return HAL_ERROR;
    }
    const uint32_t cr3 = PWR->CR3;
    if ((cr3 & PWR_CR3_SCUEN) == 0u) {
        // The supply configuration is write-once after reset: only the current one is acceptable.
        return (cr3 & mask) == SupplySource ? HAL_OK : HAL_ERROR;
    }
    PWR->CR3 = (cr3 & ~mask) | SupplySource;
    if (!chip::waitUntil([] { return (PWR->CSR1 & PWR_CSR1_ACTVOSRDY) != 0u; }, PWR_FLAG_SETTING_DELAY)) {
        return HAL_TIMEOUT;
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_OscConfig(const RCC_OscInitTypeDef* osc) {
    if (osc == nullptr) {
        return HAL_ERROR;
    }
    const uint32_t pllsrc = field(RCC->PLLCKSELR, RCC_PLLCKSELR_PLLSRC, RCC_PLLCKSELR_PLLSRC_Pos);
    const uint32_t sws = sysclkSource();

    if ((osc->OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0u) {
        // HSE also counts as in use when it feeds PLL1 and the core runs from PLL1.
        const bool hseInUse = sws == RCC_SYSCLKSOURCE_HSE || (sws == RCC_SYSCLKSOURCE_PLLCLK && pllsrc == RCC_PLLSOURCE_HSE);
        if (hseInUse) {
            if (osc->HSEState == RCC_HSE_OFF) {
                return HAL_ERROR; // cannot stop the clock the core runs on
            }
        } else {
            // Bypass may only change while HSE is off, so the order is stop, wait for ready to
            // drop, set bypass, start, wait for ready.
            RCC->CR &= ~(RCC_CR_HSEON | RCC_CR_HSEBYP);
            if (osc->HSEState != RCC_HSE_OFF) {
                if (!chip::waitUntil([] { return (RCC->CR & RCC_CR_HSERDY) == 0u; }, HSE_TIMEOUT_VALUE)) {
                    return HAL_TIMEOUT;
                }
                RCC->CR |= osc->HSEState & RCC_CR_HSEBYP;
                RCC->CR |= RCC_CR_HSEON;
                if (!chip::waitUntil([] { return (RCC->CR & RCC_CR_HSERDY) != 0u; }, HSE_TIMEOUT_VALUE)) {
                    return HAL_TIMEOUT;
                }
            }
        }
    }

    if ((osc->OscillatorType & RCC_OSCILLATORTYPE_HSI) != 0u && osc->HSIState == RCC_HSI_ON) {
        RCC->CR |= RCC_CR_HSION;
        if (!chip::waitUntil([] { return (RCC->CR & RCC_CR_HSIRDY) != 0u; }, HSE_TIMEOUT_VALUE)) {
            return HAL_TIMEOUT;
        }
    }

    const RCC_PLLInitTypeDef& pll = osc->PLL;
    if (pll.PLLState == RCC_PLL_NONE) {
        return HAL_OK;
    }
    if (sws == RCC_SYSCLKSOURCE_PLLCLK) {
        return HAL_ERROR; // the core runs on PLL1: it cannot be reprogrammed now
    }
    if (pll.PLLState == RCC_PLL_OFF) {
        RCC->CR &= ~RCC_CR_PLL1ON;
        return chip::waitUntil([] { return (RCC->CR & RCC_CR_PLL1RDY) == 0u; }, PLL_TIMEOUT_VALUE) ? HAL_OK
                                                                                                 : HAL_TIMEOUT;
    }
    if (pll.PLLState != RCC_PLL_ON || pll.PLLSource > RCC_PLLSOURCE_HSE) {
        return HAL_ERROR;
    }
    const PllFactors f{pll.PLLM, pll.PLLN, pll.PLLP, pll.PLLQ, pll.PLLR, pll.PLLRGE, pll.PLLVCOSEL, pll.PLLFRACN};
    if (!validFactors(f, true)) {
        return HAL_ERROR;
    }
    // The source is shared by the three PLLs; it is only changed while PLL1 is being set up.
    return configurePll(1, f, RCC_PLLCFGR_DIVP1EN | RCC_PLLCFGR_DIVQ1EN | RCC_PLLCFGR_DIVR1EN, pll.PLLSource);
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(const RCC_ClkInitTypeDef* clk, uint32_t FLatency) {
    if (clk == nullptr || FLatency > 15u) {
        return HAL_ERROR;
    }
    // The old latency decides which of the two flash updates runs: a higher value goes in before
    // the clock changes, a lower one after it, so that the wait states suit the faster of the two
    // clocks during the switch.
    const uint32_t current = FLASH->ACR & FLASH_ACR_LATENCY;
    // Slow the flash down before the clock gets faster.
    if (FLatency > current && setFlashLatency(FLatency) != HAL_OK) {
        return HAL_ERROR;
    }

    if ((clk->ClockType & RCC_CLOCKTYPE_D1PCLK1) != 0u) {
        RCC->D1CFGR = (RCC->D1CFGR & ~RCC_D1CFGR_D1PPRE) | (clk->APB3CLKDivider & RCC_D1CFGR_D1PPRE);
    }
    if ((clk->ClockType & RCC_CLOCKTYPE_PCLK1) != 0u) {
        RCC->D2CFGR = (RCC->D2CFGR & ~RCC_D2CFGR_D2PPRE1) | (clk->APB1CLKDivider & RCC_D2CFGR_D2PPRE1);
    }
    if ((clk->ClockType & RCC_CLOCKTYPE_PCLK2) != 0u) {
        RCC->D2CFGR = (RCC->D2CFGR & ~RCC_D2CFGR_D2PPRE2) | (clk->APB2CLKDivider & RCC_D2CFGR_D2PPRE2);
    }
    if ((clk->ClockType & RCC_CLOCKTYPE_D3PCLK1) != 0u) {
        RCC->D3CFGR = (RCC->D3CFGR & ~RCC_D3CFGR_D3PPRE) | (clk->APB4CLKDivider & RCC_D3CFGR_D3PPRE);
    }
    if ((clk->ClockType & RCC_CLOCKTYPE_HCLK) != 0u) {
        RCC->D1CFGR = (RCC->D1CFGR & ~RCC_D1CFGR_HPRE) | (clk->AHBCLKDivider & RCC_D1CFGR_HPRE);
    }

    if ((clk->ClockType & RCC_CLOCKTYPE_SYSCLK) != 0u) {
        RCC->D1CFGR = (RCC->D1CFGR & ~RCC_D1CFGR_D1CPRE) | (clk->SYSCLKDivider & RCC_D1CFGR_D1CPRE);
        uint32_t ready = 0;
        // Each source maps to its ready bit. One that is not running is refused before SW is
        // touched, since the switch could not complete.
        switch (clk->SYSCLKSource) {
        case RCC_SYSCLKSOURCE_HSI:
            ready = RCC_CR_HSIRDY;
            break;
        case RCC_SYSCLKSOURCE_CSI:
            ready = RCC_CR_CSIRDY;
            break;
        case RCC_SYSCLKSOURCE_HSE:
            ready = RCC_CR_HSERDY;
            break;
        case RCC_SYSCLKSOURCE_PLLCLK:
            ready = RCC_CR_PLL1RDY;
            break;
        default:
            return HAL_ERROR;
        }
        if ((RCC->CR & ready) == 0u) {
            return HAL_ERROR;
        }
        RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW) | (clk->SYSCLKSource << RCC_CFGR_SW_Pos);
        const uint32_t source = clk->SYSCLKSource;
        if (!chip::waitUntil([source] { return sysclkSource() == source; }, CLOCKSWITCH_TIMEOUT_VALUE)) {
            return HAL_TIMEOUT;
        }
    }

    if (FLatency < current && setFlashLatency(FLatency) != HAL_OK) {
        return HAL_ERROR;
    }

    // The globals are refreshed first because the tick is then set up again for the new frequency.
    // It keeps its priority, and its status becomes the result.
    chip::updateCoreClock();
    return HAL_InitTick(chip::currentTickPriority());
}

// Each selected peripheral is handled on its own: an out-of-range entry leaves that clock as it
// was, sets the error status and does not stop the others.
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(const RCC_PeriphCLKInitTypeDef* p) {
    if (p == nullptr) {
        return HAL_ERROR;
    }
    HAL_StatusTypeDef status = HAL_OK;
    if ((p->PeriphClockSelection & RCC_PERIPHCLK_FMC) != 0u) {
        if (p->FmcClockSelection > RCC_FMCCLKSOURCE_CLKP) {
            status = HAL_ERROR;
        } else {
            RCC->D1CCIPR = (RCC->D1CCIPR & ~RCC_D1CCIPR_FMCSEL) | (p->FmcClockSelection << RCC_D1CCIPR_FMCSEL_Pos);
        }
    }
    if ((p->PeriphClockSelection & RCC_PERIPHCLK_USART16) != 0u) {
        if (p->Usart16ClockSelection > RCC_USART16CLKSOURCE_LSE) {
            status = HAL_ERROR;
        } else {
            RCC->D2CCIP2R = (RCC->D2CCIP2R & ~RCC_D2CCIP2R_USART16SEL) |
                            (p->Usart16ClockSelection << RCC_D2CCIP2R_USART16SEL_Pos);
        }
    }
    if ((p->PeriphClockSelection & RCC_PERIPHCLK_LTDC) != 0u) {
        // The pixel clock is PLL3's R output.
        const RCC_PLL3InitTypeDef& pll = p->PLL3;
        const PllFactors f{pll.PLL3M, pll.PLL3N, pll.PLL3P, pll.PLL3Q, pll.PLL3R, pll.PLL3RGE, pll.PLL3VCOSEL, pll.PLL3FRACN};
        if (!validFactors(f, false) || field(RCC->PLLCKSELR, RCC_PLLCKSELR_PLLSRC, 0) == RCC_PLLSOURCE_NONE) {
            status = HAL_ERROR;
        } else {
            const uint32_t keep = RCC->PLLCFGR & (RCC_PLLCFGR_DIVP3EN | RCC_PLLCFGR_DIVQ3EN);
            // The source is kept because PLL1 may be running from it and clocking the core. PLL3
            // stops while it is reprogrammed, so the pixel clock pauses as well.
            const HAL_StatusTypeDef s = configurePll(3, f, keep | RCC_PLLCFGR_DIVR3EN, kKeepSource);
            if (s != HAL_OK) {
                status = s;
            }
        }
    }
    return status;
}
}
