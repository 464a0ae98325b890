#pragma once
// UART (polled transmission).
#include "chip/hal_def.hpp"

struct UART_InitTypeDef {
    uint32_t BaudRate;
    uint32_t WordLength;
    uint32_t StopBits;
    uint32_t Parity;
    uint32_t Mode;
    uint32_t HwFlowCtl;
    uint32_t OverSampling;
    uint32_t OneBitSampling;
    uint32_t ClockPrescaler;
};

struct UART_AdvFeatureInitTypeDef {
    uint32_t AdvFeatureInit; // UART_ADVFEATURE_NO_INIT only
};

enum HAL_UART_StateTypeDef : uint32_t {
    HAL_UART_STATE_RESET = 0x00u,
    HAL_UART_STATE_READY = 0x20u,
    HAL_UART_STATE_BUSY = 0x24u,
    HAL_UART_STATE_BUSY_TX = 0x21u,
    HAL_UART_STATE_BUSY_RX = 0x22u,
    HAL_UART_STATE_TIMEOUT = 0xA0u,
    HAL_UART_STATE_ERROR = 0xE0u,
};

struct UART_HandleTypeDef {
    USART_TypeDef* Instance;
    UART_InitTypeDef Init;
    UART_AdvFeatureInitTypeDef AdvancedInit;
    const uint8_t* pTxBuffPtr;
    uint16_t TxXferSize;
    volatile uint16_t TxXferCount; // bytes not yet handed to the transmitter
    uint32_t FifoMode;
    HAL_LockTypeDef Lock;
    volatile HAL_UART_StateTypeDef gState;
    volatile HAL_UART_StateTypeDef RxState;
    uint32_t ErrorCode;
};

inline constexpr uint32_t UART_WORDLENGTH_7B = USART_CR1_M1;
inline constexpr uint32_t UART_WORDLENGTH_8B = 0u;
inline constexpr uint32_t UART_WORDLENGTH_9B = USART_CR1_M0;
inline constexpr uint32_t UART_STOPBITS_1 = 0u;
inline constexpr uint32_t UART_STOPBITS_2 = 2u << USART_CR2_STOP_Pos;
inline constexpr uint32_t UART_PARITY_NONE = 0u;
inline constexpr uint32_t UART_PARITY_EVEN = USART_CR1_PCE;
inline constexpr uint32_t UART_PARITY_ODD = USART_CR1_PCE | USART_CR1_PS;
inline constexpr uint32_t UART_MODE_RX = USART_CR1_RE;
inline constexpr uint32_t UART_MODE_TX = USART_CR1_TE;
inline constexpr uint32_t UART_MODE_TX_RX = USART_CR1_TE | USART_CR1_RE;
inline constexpr uint32_t UART_HWCONTROL_NONE = 0u;
inline constexpr uint32_t UART_OVERSAMPLING_16 = 0u;
inline constexpr uint32_t UART_OVERSAMPLING_8 = USART_CR1_OVER8;
inline constexpr uint32_t UART_ONE_BIT_SAMPLE_DISABLE = 0u;
inline constexpr uint32_t UART_ONE_BIT_SAMPLE_ENABLE = USART_CR3_ONEBIT;
inline constexpr uint32_t UART_PRESCALER_DIV1 = 0u;
inline constexpr uint32_t UART_PRESCALER_DIV2 = 1u;
inline constexpr uint32_t UART_PRESCALER_DIV4 = 2u;
inline constexpr uint32_t UART_ADVFEATURE_NO_INIT = 0u;
inline constexpr uint32_t UART_TXFIFO_THRESHOLD_1_8 = 0u << USART_CR3_TXFTCFG_Pos;
inline constexpr uint32_t UART_TXFIFO_THRESHOLD_1_4 = 1u << USART_CR3_TXFTCFG_Pos;
inline constexpr uint32_t UART_TXFIFO_THRESHOLD_1_2 = 2u << USART_CR3_TXFTCFG_Pos;
inline constexpr uint32_t UART_RXFIFO_THRESHOLD_1_8 = 0u << USART_CR3_RXFTCFG_Pos;
inline constexpr uint32_t UART_RXFIFO_THRESHOLD_1_4 = 1u << USART_CR3_RXFTCFG_Pos;
inline constexpr uint32_t UART_RXFIFO_THRESHOLD_1_2 = 2u << USART_CR3_RXFTCFG_Pos;
inline constexpr uint32_t UART_FIFOMODE_DISABLE = 0u;
inline constexpr uint32_t UART_FIFOMODE_ENABLE = USART_CR1_FIFOEN;

inline constexpr uint32_t HAL_UART_ERROR_NONE = 0x00u;
inline constexpr uint32_t HAL_UART_TIMEOUT_VALUE = 100u; // ms for the enable acknowledge

extern "C" {
// Calls HAL_UART_MspInit on first use, programs the frame and baud rate, enables the UART and waits
// for the transmitter's (and receiver's) enable acknowledge (ISR TEACK / REACK).
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart);
HAL_StatusTypeDef HAL_UARTEx_SetTxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold);
HAL_StatusTypeDef HAL_UARTEx_SetRxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold);
HAL_StatusTypeDef HAL_UARTEx_DisableFifoMode(UART_HandleTypeDef* huart);
// Sends `Size` bytes, polling; HAL_OK once the last byte has left the shift register. Fails with
// HAL_BUSY before HAL_UART_Init (or while another transmission runs), HAL_ERROR on a null buffer or
// zero size, HAL_TIMEOUT after `Timeout` ms (TxXferCount then tells how many bytes were not sent).
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* pData, uint16_t Size,
                                    uint32_t Timeout);
// Hook; the library's own definition does nothing.
void HAL_UART_MspInit(UART_HandleTypeDef* huart);
}
