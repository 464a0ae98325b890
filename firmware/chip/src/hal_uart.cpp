// UART with polled transmission.
#include "chip/arith.hpp"
#include "chip/hal_rcc.hpp"
#include "chip/hal_uart.hpp"

namespace {
// Indexed by the ClockPrescaler setting, whose register codes are not the divisors themselves:
// code 6 divides by 12 and code 7 by 16.
constexpr uint16_t kPrescalerDivisor[12] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};

uint32_t kernelClock(const USART_TypeDef* usart) {
    if (usart != USART1) {
        return HAL_RCC_GetPCLK1Freq();
    }
    switch ((RCC->D2CCIP2R & RCC_D2CCIP2R_USART16SEL) >> RCC_D2CCIP2R_USART16SEL_Pos) {
    case RCC_USART16CLKSOURCE_D2PCLK2:
        return HAL_RCC_GetPCLK2Freq();
    case RCC_USART16CLKSOURCE_PLL2:
        return chip::pllOutputFreq(2, 'Q');
    case RCC_USART16CLKSOURCE_PLL3:
        return chip::pllOutputFreq(3, 'Q');
    case RCC_USART16CLKSOURCE_HSI:
        // HSIDIV starts at bit 3 of CR and holds a power of two, so the shifted field is itself
        // the shift count: a field of 2 divides the oscillator by 4.
        return HSI_VALUE >> ((RCC->CR & RCC_CR_HSIDIV) >> 3);
    case RCC_USART16CLKSOURCE_CSI:
        return CSI_VALUE;
    case RCC_USART16CLKSOURCE_LSE:
        return LSE_VALUE;
    default:
        return 0;
    }
}

// Expects UE to be clear already, since the frame format, prescaler and baud registers accept
// changes only while the UART is disabled. A divider out of range is detected late, after CR1,
// CR2, CR3 and PRESC have been rewritten, so on HAL_ERROR the old settings are gone although BRR
// is untouched.
HAL_StatusTypeDef setConfig(UART_HandleTypeDef* h) {
    const UART_InitTypeDef& in = h->Init;
    // Checked before any register write; the prescaler bound also keeps the table lookup below
    // inside its 12 entries.
    if (in.BaudRate == 0u || in.ClockPrescaler >= 12u) {
        return HAL_ERROR;
    }
    USART_TypeDef* u = h->Instance;
    // UE and FIFOEN are outside this mask, so the rewrite leaves the UART disabled and its FIFO
    // mode as it was.
    const uint32_t cr1Mask = USART_CR1_M0 | USART_CR1_M1 | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE | USART_CR1_RE |
                             USART_CR1_OVER8;
    u->CR1 = (u->CR1 & ~cr1Mask) | ((in.WordLength | in.Parity | in.Mode | in.OverSampling) & cr1Mask);
    u->CR2 = (u->CR2 & ~USART_CR2_STOP) | (in.StopBits & USART_CR2_STOP);
    const uint32_t cr3Mask = USART_CR3_RTSE | USART_CR3_CTSE | USART_CR3_ONEBIT;
    u->CR3 = (u->CR3 & ~cr3Mask) | ((in.HwFlowCtl | in.OneBitSampling) & cr3Mask);
    u->PRESC = in.ClockPrescaler;

    const uint32_t clock = kernelClock(u) / kPrescalerDivisor[in.ClockPrescaler];
    uint32_t brr;
    if (in.OverSampling == UART_OVERSAMPLING_8) {
        const uint32_t div = chip::roundedUartDivider(clock, in.BaudRate, 2u);
        // With oversampling by 8, BRR takes the low four divider bits shifted right by one, with
        // bit 3 kept clear. A divider of 0x1A7 becomes 0x1A0 | 0x3 = 0x1A3.
        brr = (div & 0xFFF0u) | ((div & 0xFu) >> 1);
        // The range test uses the divider and not brr, because the shift has already changed the
        // low bits.
        if (div < 16u || div > 0xFFFFu) {
            return HAL_ERROR;
        }
    } else {
        brr = chip::roundedUartDivider(clock, in.BaudRate, 1u);
        if (brr < 16u || brr > 0xFFFFu) {
            return HAL_ERROR;
        }
    }
    u->BRR = brr;
    return HAL_OK;
}

// Changes CR3 bits with the UART briefly disabled, as the FIFO settings require.
HAL_StatusTypeDef withUartDisabled(UART_HandleTypeDef* h, uint32_t cr3Mask, uint32_t cr3Value, uint32_t cr1Clear) {
    if (h == nullptr) {
        return HAL_ERROR;
    }
    if (!chip::tryLock(h->Lock)) {
        return HAL_BUSY;
    }
    h->gState = HAL_UART_STATE_BUSY;
    USART_TypeDef* u = h->Instance;
    // This one snapshot serves both writes to CR1, so UE returns to its earlier value and a UART
    // that was off stays off.
    const uint32_t cr1 = u->CR1;
    u->CR1 = cr1 & ~USART_CR1_UE;
    u->CR3 = (u->CR3 & ~cr3Mask) | (cr3Value & cr3Mask);
    u->CR1 = cr1 & ~cr1Clear;
    h->gState = HAL_UART_STATE_READY;
    chip::unlock(h->Lock);
    return HAL_OK;
}
} // namespace

extern "C" {
// Disables the UART, applies the settings through setConfig(), enables it again and waits for the
// hardware to acknowledge each enabled direction.
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart) {
    if (huart == nullptr || huart->Instance == nullptr) {
        return HAL_ERROR;
    }
    // Only a handle in the reset state gets its lock cleared and the board hook called. Repeating
    // the call on a ready handle changes the settings without running the hook again.
    if (huart->gState == HAL_UART_STATE_RESET) {
        huart->Lock = HAL_UNLOCKED;
        HAL_UART_MspInit(huart);
    }
    huart->gState = HAL_UART_STATE_BUSY;
    USART_TypeDef* u = huart->Instance;
    u->CR1 &= ~USART_CR1_UE;
    if (setConfig(huart) != HAL_OK) {
        huart->gState = HAL_UART_STATE_RESET; // not usable: transmissions stay refused
        return HAL_ERROR;
    }
    // These mode bits lie outside setConfig()'s masks; clearing them selects plain asynchronous
    // operation whatever mode was set before.
    u->CR2 &= ~(USART_CR2_LINEN | USART_CR2_CLKEN);
    u->CR3 &= ~(USART_CR3_SCEN | USART_CR3_HDSEL | USART_CR3_IREN);
    u->CR1 |= USART_CR1_UE;

    huart->ErrorCode = HAL_UART_ERROR_NONE;
    // Both waits below measure from this tick, so they share one timeout instead of getting one
    // each.
    const uint32_t tickstart = HAL_GetTick();
    if ((u->CR1 & USART_CR1_TE) != 0u &&
        !chip::waitUntil([u] { return (u->ISR & USART_ISR_TEACK) != 0u; }, HAL_UART_TIMEOUT_VALUE, tickstart)) {
        huart->gState = HAL_UART_STATE_READY;
        return HAL_TIMEOUT;
    }
    if ((u->CR1 & USART_CR1_RE) != 0u &&
        !chip::waitUntil([u] { return (u->ISR & USART_ISR_REACK) != 0u; }, HAL_UART_TIMEOUT_VALUE, tickstart)) {
        huart->gState = HAL_UART_STATE_READY;
        return HAL_TIMEOUT;
    }
    huart->gState = HAL_UART_STATE_READY;
    huart->RxState = HAL_UART_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UARTEx_SetTxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold) {
    // Threshold is the register field already in position, not a byte count; stray bits are
    // refused here because the helper would silently mask them off.
    if ((Threshold & ~USART_CR3_TXFTCFG) != 0u) {
        return HAL_ERROR;
    }
    return withUartDisabled(huart, USART_CR3_TXFTCFG, Threshold, 0u);
}

HAL_StatusTypeDef HAL_UARTEx_SetRxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold) {
    if ((Threshold & ~USART_CR3_RXFTCFG) != 0u) {
        return HAL_ERROR;
    }
    return withUartDisabled(huart, USART_CR3_RXFTCFG, Threshold, 0u);
}

HAL_StatusTypeDef HAL_UARTEx_DisableFifoMode(UART_HandleTypeDef* huart) {
    // The zero mask writes CR3 back unchanged; only FIFOEN is dropped when CR1 is restored.
    const HAL_StatusTypeDef status = withUartDisabled(huart, 0u, 0u, USART_CR1_FIFOEN);
    if (status == HAL_OK) {
        // HAL_OK also proves that huart is not null, so the handle may be touched only inside this
        // branch.
        huart->FifoMode = UART_FIFOMODE_DISABLE;
    }
    return status;
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* pData, uint16_t Size,
                                    uint32_t Timeout) {
    if (huart == nullptr || huart->gState != HAL_UART_STATE_READY) {
        return HAL_BUSY;
    }
    if (pData == nullptr || Size == 0u) {
        return HAL_ERROR;
    }
    huart->ErrorCode = HAL_UART_ERROR_NONE;
    huart->gState = HAL_UART_STATE_BUSY_TX;
    USART_TypeDef* u = huart->Instance;
    // Timeout covers the whole message, since each wait below counts from this tick: with 100 ms,
    // a hundred bytes together must finish in that time.
    const uint32_t tickstart = HAL_GetTick();
    huart->pTxBuffPtr = pData;
    huart->TxXferSize = Size;
    huart->TxXferCount = Size;
    while (huart->TxXferCount > 0u) {
        if (!chip::waitUntil([u] { return (u->ISR & USART_ISR_TXE) != 0u; }, Timeout, tickstart)) {
            // The buffer pointer and the remaining count keep the position reached, while the
            // state returns to ready so that another transmission can start.
            huart->gState = HAL_UART_STATE_READY;
            return HAL_TIMEOUT;
        }
        u->TDR = *huart->pTxBuffPtr;
        ++huart->pTxBuffPtr;
        huart->TxXferCount = static_cast<uint16_t>(huart->TxXferCount - 1u);
    }
    // TXE only says that the data register can take another byte. TC confirms that the last frame
    // has left the shift register, so the caller may then stop the UART without cutting it off.
    if (!chip::waitUntil([u] { return (u->ISR & USART_ISR_TC) != 0u; }, Timeout, tickstart)) {
        huart->gState = HAL_UART_STATE_READY;
        return HAL_TIMEOUT;
    }
    huart->gState = HAL_UART_STATE_READY;
    return HAL_OK;
}

// Weak, so a board's own definition with C linkage replaces it at link time; without one, the
// first initialization does no board setup.
__attribute__((weak)) void HAL_UART_MspInit(UART_HandleTypeDef* huart) { static_cast<void>(huart); }
}
