// FMC: SDRAM bank 2 (8 MB, 16-bit, 4 banks, CAS 3) mapped at 0xD0000000.
#include "board/board.hpp"

extern "C" {
// Configures the memory controller and its pins for the SDRAM. HAL_SDRAM_Init calls
// HAL_SDRAM_MspInit back, which passes on to HAL_FMC_MspInit for clock, pins and interrupt before
// the controller registers are written. The memory chip itself still needs the command sequence of
// BSP_SDRAM_Init, which copies hsdram1 from here.
SDRAM_HandleTypeDef hsdram1;
uint8_t FMC_Initialized = 0;

void MX_FMC_Init(void) {
    hsdram1.Instance = FMC_SDRAM_DEVICE;
    hsdram1.Init.SDBank = FMC_SDRAM_BANK2;
    // 8 column, 12 row and 2 bank bits address 4 M words of 16 bits, which makes the 8 MB.
    hsdram1.Init.ColumnBitsNumber = FMC_SDRAM_COLUMN_BITS_NUM_8;
    hsdram1.Init.RowBitsNumber = FMC_SDRAM_ROW_BITS_NUM_12;
    hsdram1.Init.MemoryDataWidth = FMC_SDRAM_MEM_BUS_WIDTH_16;
    hsdram1.Init.InternalBankNumber = FMC_SDRAM_INTERN_BANKS_NUM_4;
    hsdram1.Init.CASLatency = FMC_SDRAM_CAS_LATENCY_3;
    hsdram1.Init.WriteProtection = FMC_SDRAM_WRITE_PROTECTION_DISABLE;
    // The 200 MHz bus clock divided by 2 gives a 100 MHz SDRAM clock.
    hsdram1.Init.SDClockPeriod = FMC_SDRAM_CLOCK_PERIOD_2;
    hsdram1.Init.ReadBurst = FMC_SDRAM_RBURST_DISABLE;
    hsdram1.Init.ReadPipeDelay = FMC_SDRAM_RPIPE_DELAY_1;

    FMC_SDRAM_TimingTypeDef timing{};
    // Timings count SDRAM clock cycles of 10 ns, so a row cycle of 6 is 60 ns; a change of clock
    // means new values here.
    timing.LoadToActiveDelay = 2;
    timing.ExitSelfRefreshDelay = 7;
    timing.SelfRefreshTime = 4;
    timing.RowCycleDelay = 6;
    timing.WriteRecoveryTime = 2;
    timing.RPDelay = 2;
    timing.RCDDelay = 2;
    if (HAL_SDRAM_Init(&hsdram1, &timing) != HAL_OK) {
        Error_Handler();
    }

    HAL_SetFMCMemorySwappingConfig(FMC_SWAPBMAP_SDRAMB2);
}

void HAL_FMC_MspInit(void) {
    if (FMC_Initialized != 0u) {
        return;
    }
    // Clock, pins and interrupt are set up once, however often the HAL calls the hook.
    FMC_Initialized = 1;
    __HAL_RCC_FMC_CLK_ENABLE();

    struct PortPins {
        GPIO_TypeDef* port;
        uint32_t pins;
    };
    const PortPins fmcPins[] = {
        {GPIOD, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_14 | GPIO_PIN_15},
        {GPIOE, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_7 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_11 |
                    GPIO_PIN_12 | GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15},
        {GPIOF, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_11 |
                    GPIO_PIN_12 | GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15},
        {GPIOG, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_8 | GPIO_PIN_15},
        {GPIOH, GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7},
    };
    GPIO_InitTypeDef init{};
    init.Mode = GPIO_MODE_AF_PP;
    init.Pull = GPIO_NOPULL;
    init.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
    init.Alternate = GPIO_AF12_FMC;
    // The port clocks are not enabled here; MX_GPIO_Init has to run first, or the pin settings are
    // lost.
    for (const PortPins& p : fmcPins) {
        init.Pin = p.pins;
        HAL_GPIO_Init(p.port, &init);
    }

    HAL_NVIC_SetPriority(FMC_IRQn, 0, 0);
    HAL_NVIC_EnableIRQ(FMC_IRQn);
}

void HAL_SDRAM_MspInit(SDRAM_HandleTypeDef* hsdram) {
    static_cast<void>(hsdram);
    HAL_FMC_MspInit();
}
}
