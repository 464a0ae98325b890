/*
 * Declares the handle, settings and calls that bring up external SDRAM behind the FMC. A caller
 * fills Init with constants already shifted to their SDCR positions, gives the timings as plain
 * cycle counts and calls HAL_SDRAM_Init. That sets up the controller side; the memory chip then
 * needs its own start-up commands through HAL_SDRAM_SendCommand, and a refresh rate to keep its
 * contents. The calls share one handle, which carries their state and lock.
 */
#pragma once
// SDRAM controller of the FMC.
#include "chip/hal_def.hpp"

using FMC_SDRAM_TypeDef = FMC_Bank5_6_TypeDef;

// The geometry must match the memory chip: 12 row bits, 8 column bits, 4 internal banks and a
// 16-bit bus give 4096 x 256 x 4 x 2 bytes = 8 MB. SDClockPeriod, ReadBurst and ReadPipeDelay act
// on both banks, even when SDBank selects bank 2.
struct FMC_SDRAM_InitTypeDef {
    uint32_t SDBank;             // FMC_SDRAM_BANK1 / BANK2
    uint32_t ColumnBitsNumber;   // FMC_SDRAM_COLUMN_BITS_NUM_x
    uint32_t RowBitsNumber;      // FMC_SDRAM_ROW_BITS_NUM_x
    uint32_t MemoryDataWidth;    // FMC_SDRAM_MEM_BUS_WIDTH_x
    uint32_t InternalBankNumber; // FMC_SDRAM_INTERN_BANKS_NUM_x
    uint32_t CASLatency;         // FMC_SDRAM_CAS_LATENCY_x
    uint32_t WriteProtection;    // FMC_SDRAM_WRITE_PROTECTION_...
    uint32_t SDClockPeriod;      // FMC_SDRAM_CLOCK_...
    uint32_t ReadBurst;          // FMC_SDRAM_RBURST_...
    uint32_t ReadPipeDelay;      // FMC_SDRAM_RPIPE_DELAY_x
};

// All in SDRAM clock cycles, 1..16.
struct FMC_SDRAM_TimingTypeDef {
    // The SDTR fields hold cycles - 1 in four bits, hence the range: 7 cycles are stored as 6, 16
    // as 15, and 0 has no encoding.
    uint32_t LoadToActiveDelay;
    uint32_t ExitSelfRefreshDelay;
    uint32_t SelfRefreshTime;
    // This and RPDelay have a field only in SDTR1, so their values are shared by both banks.
    uint32_t RowCycleDelay;
    uint32_t WriteRecoveryTime;
    uint32_t RPDelay;
    uint32_t RCDDelay;
};

struct FMC_SDRAM_CommandTypeDef {
    uint32_t CommandMode;            // FMC_SDRAM_CMD_...
    uint32_t CommandTarget;          // FMC_SDRAM_CMD_TARGET_...
    // Stored as count - 1 in the four NRFS bits: 8 refreshes become 7.
    uint32_t AutoRefreshNumber;      // 1..16
    // Must fit the 14-bit MRD field. The CAS latency encoded in it has to agree with
    // Init.CASLatency, or the controller samples read data in the wrong cycle.
    uint32_t ModeRegisterDefinition; // mode register value for LOAD_MODE
};

enum HAL_SDRAM_StateTypeDef : uint32_t {
    // Zero, so a zero-initialised handle starts in this state.
    HAL_SDRAM_STATE_RESET = 0,
    HAL_SDRAM_STATE_READY = 1,
    HAL_SDRAM_STATE_BUSY = 2,
    HAL_SDRAM_STATE_ERROR = 3,
    HAL_SDRAM_STATE_WRITE_PROTECTED = 4,
    HAL_SDRAM_STATE_PRECHARGED = 5,
};

struct SDRAM_HandleTypeDef {
    FMC_SDRAM_TypeDef* Instance;
    FMC_SDRAM_InitTypeDef Init;
    volatile HAL_SDRAM_StateTypeDef State;
    HAL_LockTypeDef Lock;
    void* hmdma; // DMA link, unused here
};

// A bank number, not a register mask; it matches the index into SDCR[2] and SDTR[2].
inline constexpr uint32_t FMC_SDRAM_BANK1 = 0u;
inline constexpr uint32_t FMC_SDRAM_BANK2 = 1u;
// Size codes count up from the smallest size: column bits - 8, row bits - 11. 13 row bits give 2
// << 2 = 0x8.
inline constexpr uint32_t FMC_SDRAM_COLUMN_BITS_NUM_8 = 0u << FMC_SDCR_NC_Pos;
inline constexpr uint32_t FMC_SDRAM_COLUMN_BITS_NUM_9 = 1u << FMC_SDCR_NC_Pos;
inline constexpr uint32_t FMC_SDRAM_COLUMN_BITS_NUM_10 = 2u << FMC_SDCR_NC_Pos;
inline constexpr uint32_t FMC_SDRAM_COLUMN_BITS_NUM_11 = 3u << FMC_SDCR_NC_Pos;
inline constexpr uint32_t FMC_SDRAM_ROW_BITS_NUM_11 = 0u << FMC_SDCR_NR_Pos;
inline constexpr uint32_t FMC_SDRAM_ROW_BITS_NUM_12 = 1u << FMC_SDCR_NR_Pos;
inline constexpr uint32_t FMC_SDRAM_ROW_BITS_NUM_13 = 2u << FMC_SDCR_NR_Pos;
inline constexpr uint32_t FMC_SDRAM_MEM_BUS_WIDTH_8 = 0u << FMC_SDCR_MWID_Pos;
inline constexpr uint32_t FMC_SDRAM_MEM_BUS_WIDTH_16 = 1u << FMC_SDCR_MWID_Pos;
inline constexpr uint32_t FMC_SDRAM_MEM_BUS_WIDTH_32 = 2u << FMC_SDCR_MWID_Pos;
inline constexpr uint32_t FMC_SDRAM_INTERN_BANKS_NUM_2 = 0u;
inline constexpr uint32_t FMC_SDRAM_INTERN_BANKS_NUM_4 = FMC_SDCR_NB;
inline constexpr uint32_t FMC_SDRAM_CAS_LATENCY_1 = 1u << FMC_SDCR_CAS_Pos;
inline constexpr uint32_t FMC_SDRAM_CAS_LATENCY_2 = 2u << FMC_SDCR_CAS_Pos;
inline constexpr uint32_t FMC_SDRAM_CAS_LATENCY_3 = 3u << FMC_SDCR_CAS_Pos;
inline constexpr uint32_t FMC_SDRAM_WRITE_PROTECTION_DISABLE = 0u;
inline constexpr uint32_t FMC_SDRAM_WRITE_PROTECTION_ENABLE = FMC_SDCR_WP;
inline constexpr uint32_t FMC_SDRAM_CLOCK_DISABLE = 0u;
// The SDRAM clock is the FMC kernel clock divided by this period: 200 MHz with period 2 gives 100
// MHz.
inline constexpr uint32_t FMC_SDRAM_CLOCK_PERIOD_2 = 2u << FMC_SDCR_SDCLK_Pos;
inline constexpr uint32_t FMC_SDRAM_CLOCK_PERIOD_3 = 3u << FMC_SDCR_SDCLK_Pos;
inline constexpr uint32_t FMC_SDRAM_RBURST_DISABLE = 0u;
inline constexpr uint32_t FMC_SDRAM_RBURST_ENABLE = FMC_SDCR_RBURST;
inline constexpr uint32_t FMC_SDRAM_RPIPE_DELAY_0 = 0u << FMC_SDCR_RPIPE_Pos;
inline constexpr uint32_t FMC_SDRAM_RPIPE_DELAY_1 = 1u << FMC_SDCR_RPIPE_Pos;
inline constexpr uint32_t FMC_SDRAM_RPIPE_DELAY_2 = 2u << FMC_SDCR_RPIPE_Pos;

inline constexpr uint32_t FMC_SDRAM_CMD_NORMAL_MODE = 0u;
inline constexpr uint32_t FMC_SDRAM_CMD_CLK_ENABLE = 1u;
inline constexpr uint32_t FMC_SDRAM_CMD_PALL = 2u;
inline constexpr uint32_t FMC_SDRAM_CMD_AUTOREFRESH_MODE = 3u;
inline constexpr uint32_t FMC_SDRAM_CMD_LOAD_MODE = 4u;
inline constexpr uint32_t FMC_SDRAM_CMD_SELFREFRESH_MODE = 5u;
inline constexpr uint32_t FMC_SDRAM_CMD_POWERDOWN_MODE = 6u;
// Bank 2 has the lower bit (3) and bank 1 the higher (4), so both together are 0x18.
inline constexpr uint32_t FMC_SDRAM_CMD_TARGET_BANK2 = FMC_SDCMR_CTB2;
inline constexpr uint32_t FMC_SDRAM_CMD_TARGET_BANK1 = FMC_SDCMR_CTB1;
inline constexpr uint32_t FMC_SDRAM_CMD_TARGET_BANK1_2 = FMC_SDCMR_CTB1 | FMC_SDCMR_CTB2;

// Bank mapping (FMC_BCR1 BMAP).
inline constexpr uint32_t FMC_SWAPBMAP_DISABLE = 0u;
inline constexpr uint32_t FMC_SWAPBMAP_SDRAM_SRAM = 1u << FMC_BCR1_BMAP_Pos;
inline constexpr uint32_t FMC_SWAPBMAP_SDRAMB2 = 2u << FMC_BCR1_BMAP_Pos;

extern "C" {
// Calls HAL_SDRAM_MspInit on first use, programs the bank and enables the FMC.
HAL_StatusTypeDef HAL_SDRAM_Init(SDRAM_HandleTypeDef* hsdram, const FMC_SDRAM_TimingTypeDef* Timing);
// Commands run in call order: each is written once the controller is idle.
HAL_StatusTypeDef HAL_SDRAM_SendCommand(SDRAM_HandleTypeDef* hsdram, const FMC_SDRAM_CommandTypeDef* Command,
                                        uint32_t Timeout);
// The COUNT field of SDRTR has 13 bits, so the largest count is 8191. Call it after the memory's
// start-up commands.
HAL_StatusTypeDef HAL_SDRAM_ProgramRefreshRate(SDRAM_HandleTypeDef* hsdram, uint32_t RefreshRate);
void HAL_SetFMCMemorySwappingConfig(uint32_t BankMapConfig);
void HAL_SDRAM_IRQHandler(SDRAM_HandleTypeDef* hsdram);
// Hooks; the library's own definitions do nothing.
void HAL_SDRAM_MspInit(SDRAM_HandleTypeDef* hsdram);
void HAL_SDRAM_RefreshErrorCallback(SDRAM_HandleTypeDef* hsdram);
}
