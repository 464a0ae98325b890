// SDRAM controller of the FMC.
#include "chip/hal_sdram.hpp"

namespace {
// Splits SDCR into the bits that HAL_SDRAM_Init puts into SDCR1 whichever bank is set up, and the
// bits that go to the bank's own register.
constexpr uint32_t kSdcr1Shared = FMC_SDCR_SDCLK | FMC_SDCR_RBURST | FMC_SDCR_RPIPE;
constexpr uint32_t kSdcrPerBank = FMC_SDCR_NC | FMC_SDCR_NR | FMC_SDCR_MWID | FMC_SDCR_NB | FMC_SDCR_CAS | FMC_SDCR_WP;

// Timings are given in cycles and stored minus one in four-bit fields, so 7 cycles become 6. A 0
// would wrap around and fill the neighbouring fields.
bool inRange(uint32_t v) { return v >= 1u && v <= 16u; }
} // namespace

extern "C" {
HAL_StatusTypeDef HAL_SDRAM_Init(SDRAM_HandleTypeDef* hsdram, const FMC_SDRAM_TimingTypeDef* Timing) {
    if (hsdram == nullptr || Timing == nullptr || hsdram->Instance == nullptr || hsdram->Init.SDBank > FMC_SDRAM_BANK2) {
        return HAL_ERROR;
    }
    const FMC_SDRAM_TimingTypeDef& t = *Timing;
    if (!inRange(t.LoadToActiveDelay) || !inRange(t.ExitSelfRefreshDelay) || !inRange(t.SelfRefreshTime) ||
        !inRange(t.RowCycleDelay) || !inRange(t.WriteRecoveryTime) || !inRange(t.RPDelay) || !inRange(t.RCDDelay)) {
        return HAL_ERROR;
    }
    // Runs only for a handle in the reset state, and before the FMC registers are touched, since
    // an override may have to switch on their clock.
    if (hsdram->State == HAL_SDRAM_STATE_RESET) {
        hsdram->Lock = HAL_UNLOCKED;
        HAL_SDRAM_MspInit(hsdram);
    }
    hsdram->State = HAL_SDRAM_STATE_BUSY;

    FMC_SDRAM_TypeDef* dev = hsdram->Instance;
    const FMC_SDRAM_InitTypeDef& in = hsdram->Init;
    const uint32_t shared = (in.SDClockPeriod | in.ReadBurst | in.ReadPipeDelay) & kSdcr1Shared;
    const uint32_t bank = (in.ColumnBitsNumber | in.RowBitsNumber | in.MemoryDataWidth | in.InternalBankNumber |
                           in.CASLatency | in.WriteProtection) &
                          kSdcrPerBank;
    // Clock, burst and pipe settings live in SDCR1 for both banks; so do TRC and TRP in SDTR1.
    const uint32_t sharedTiming = ((t.RowCycleDelay - 1u) << FMC_SDTR_TRC_Pos) | ((t.RPDelay - 1u) << FMC_SDTR_TRP_Pos);
    const uint32_t bankTiming = ((t.LoadToActiveDelay - 1u) << FMC_SDTR_TMRD_Pos) |
                                ((t.ExitSelfRefreshDelay - 1u) << FMC_SDTR_TXSR_Pos) |
                                ((t.SelfRefreshTime - 1u) << FMC_SDTR_TRAS_Pos) |
                                ((t.WriteRecoveryTime - 1u) << FMC_SDTR_TWR_Pos) |
                                ((t.RCDDelay - 1u) << FMC_SDTR_TRCD_Pos);
    // Bank 1 replaces its two registers whole. Bank 2 merges the shared bits into the first pair
    // and keeps bank 1's own bits there. Whichever bank is set up last decides the shared values.
    if (in.SDBank == FMC_SDRAM_BANK1) {
        dev->SDCR[0] = shared | bank;
        dev->SDTR[0] = sharedTiming | bankTiming;
    } else {
        dev->SDCR[0] = (dev->SDCR[0] & ~kSdcr1Shared) | shared;
        dev->SDCR[1] = bank;
        dev->SDTR[0] = (dev->SDTR[0] & ~(FMC_SDTR_TRC | FMC_SDTR_TRP)) | sharedTiming;
        dev->SDTR[1] = bankTiming;
    }
    // The enable bit for the whole FMC sits in the first NOR/SRAM bank register; it is set last,
    // once control and timing are in place.
    FMC_Bank1_R->BTCR[0] |= FMC_BCR1_FMCEN;
    hsdram->State = HAL_SDRAM_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SDRAM_SendCommand(SDRAM_HandleTypeDef* hsdram, const FMC_SDRAM_CommandTypeDef* Command,
                                        uint32_t Timeout) {
    if (hsdram == nullptr || Command == nullptr) {
        return HAL_ERROR;
    }
    if (hsdram->State == HAL_SDRAM_STATE_BUSY) {
        return HAL_BUSY;
    }
    // The precharged state still accepts commands, but HAL_SDRAM_ProgramRefreshRate refuses it, so
    // another command must follow PALL before the refresh rate is programmed.
    if (hsdram->State != HAL_SDRAM_STATE_READY && hsdram->State != HAL_SDRAM_STATE_PRECHARGED) {
        return HAL_ERROR;
    }
    // The checks keep the values inside their SDCMR fields, as the parts are ORed together
    // unmasked. An AutoRefreshNumber of 8 is stored as 7.
    if (Command->CommandMode > FMC_SDRAM_CMD_POWERDOWN_MODE || Command->AutoRefreshNumber < 1u ||
        Command->AutoRefreshNumber > 16u || (Command->CommandTarget & ~FMC_SDRAM_CMD_TARGET_BANK1_2) != 0u ||
        Command->ModeRegisterDefinition > (FMC_SDCMR_MRD >> FMC_SDCMR_MRD_Pos)) {
        return HAL_ERROR;
    }
    hsdram->State = HAL_SDRAM_STATE_BUSY;
    FMC_SDRAM_TypeDef* dev = hsdram->Instance;
    // One start tick serves both waits, so Timeout limits the whole call and not each wait.
    const uint32_t tickstart = HAL_GetTick();
    // Commands run in call order: never overwrite one the controller has not taken yet.
    if (!chip::waitUntil([dev] { return (dev->SDSR & FMC_SDSR_BUSY) == 0u; }, Timeout, tickstart)) {
        // Nothing has been written to SDCMR at this point, so the caller can repeat the command.
        hsdram->State = HAL_SDRAM_STATE_READY;
        return HAL_TIMEOUT;
    }
    dev->SDCMR = Command->CommandMode | Command->CommandTarget |
                 ((Command->AutoRefreshNumber - 1u) << FMC_SDCMR_NRFS_Pos) |
                 (Command->ModeRegisterDefinition << FMC_SDCMR_MRD_Pos);
    // A timeout here differs from the one above: the command is already in SDCMR, so repeating it
    // may issue it twice.
    const bool taken = chip::waitUntil([dev] { return (dev->SDSR & FMC_SDSR_BUSY) == 0u; }, Timeout, tickstart);
    hsdram->State = Command->CommandMode == FMC_SDRAM_CMD_PALL ? HAL_SDRAM_STATE_PRECHARGED : HAL_SDRAM_STATE_READY;
    return taken ? HAL_OK : HAL_TIMEOUT;
}

HAL_StatusTypeDef HAL_SDRAM_ProgramRefreshRate(SDRAM_HandleTypeDef* hsdram, uint32_t RefreshRate) {
    if (hsdram == nullptr || RefreshRate > (FMC_SDRTR_COUNT >> FMC_SDRTR_COUNT_Pos)) {
        return HAL_ERROR;
    }
    if (hsdram->State == HAL_SDRAM_STATE_BUSY) {
        return HAL_BUSY;
    }
    if (hsdram->State != HAL_SDRAM_STATE_READY) {
        return HAL_ERROR;
    }
    hsdram->State = HAL_SDRAM_STATE_BUSY;
    FMC_SDRAM_TypeDef* dev = hsdram->Instance;
    // Only the count is replaced; the other bits of SDRTR keep their values.
    dev->SDRTR = (dev->SDRTR & ~FMC_SDRTR_COUNT) | (RefreshRate << FMC_SDRTR_COUNT_Pos);
    hsdram->State = HAL_SDRAM_STATE_READY;
    return HAL_OK;
}

void HAL_SetFMCMemorySwappingConfig(uint32_t BankMapConfig) {
    // Changes the mapping bits alone, because the FMCEN bit set by HAL_SDRAM_Init lives in the
    // same register and must survive.
    FMC_Bank1_R->BTCR[0] = (FMC_Bank1_R->BTCR[0] & ~FMC_BCR1_BMAP) | (BankMapConfig & FMC_BCR1_BMAP);
}

void HAL_SDRAM_IRQHandler(SDRAM_HandleTypeDef* hsdram) {
    FMC_SDRAM_TypeDef* dev = hsdram->Instance;
    if ((dev->SDSR & FMC_SDSR_RE) != 0u) {
        // The callback runs while the error flag is still set; CRE clears it afterwards.
        HAL_SDRAM_RefreshErrorCallback(hsdram);
        dev->SDRTR |= FMC_SDRTR_CRE;
    }
}

__attribute__((weak)) void HAL_SDRAM_MspInit(SDRAM_HandleTypeDef* hsdram) { static_cast<void>(hsdram); }
__attribute__((weak)) void HAL_SDRAM_RefreshErrorCallback(SDRAM_HandleTypeDef* hsdram) { static_cast<void>(hsdram); }
}
