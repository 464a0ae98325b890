// SDRAM command sequence: clock on, precharge all, 8 auto-refreshes, mode register, refresh rate.
#include "board/board.hpp"

extern "C" {
// Takes the external SDRAM from clock-off to normal use. BSP_SDRAM_Init copies the controller
// handle that MX_FMC_Init fills, so that must run first, and sends the start-up commands through
// the copy. Each command is built in the one shared Command struct, with all four fields set anew
// so that nothing carries over from the step before.
SDRAM_HandleTypeDef sdramHandle;
FMC_SDRAM_CommandTypeDef Command;

void BSP_SDRAM_Init(void) {
    sdramHandle.Instance = hsdram1.Instance;
    sdramHandle.Init = hsdram1.Init;
    // The HAL refuses commands on a handle still in its reset state, so the state is copied too.
    sdramHandle.State = hsdram1.State;
    sdramHandle.hmdma = hsdram1.hmdma;
    BSP_SDRAM_Initialization_sequence(REFRESH_COUNT);
}

// Command results are not checked: there is nothing better to do than to go on.
void BSP_SDRAM_Initialization_sequence(uint32_t RefreshCount) {
    Command.CommandMode = FMC_SDRAM_CMD_CLK_ENABLE;
    Command.CommandTarget = FMC_SDRAM_CMD_TARGET_BANK2;
    Command.AutoRefreshNumber = 1;
    Command.ModeRegisterDefinition = 0;
    static_cast<void>(HAL_SDRAM_SendCommand(&sdramHandle, &Command, SDRAM_TIMEOUT));

    // Lets the SDRAM clock settle before the precharge; this needs the HAL tick running.
    HAL_Delay(1);

    Command.CommandMode = FMC_SDRAM_CMD_PALL;
    Command.CommandTarget = FMC_SDRAM_CMD_TARGET_BANK2;
    Command.AutoRefreshNumber = 1;
    Command.ModeRegisterDefinition = 0;
    static_cast<void>(HAL_SDRAM_SendCommand(&sdramHandle, &Command, SDRAM_TIMEOUT));

    Command.CommandMode = FMC_SDRAM_CMD_AUTOREFRESH_MODE;
    Command.CommandTarget = FMC_SDRAM_CMD_TARGET_BANK2;
    Command.AutoRefreshNumber = 8;
    Command.ModeRegisterDefinition = 0;
    static_cast<void>(HAL_SDRAM_SendCommand(&sdramHandle, &Command, SDRAM_TIMEOUT));

    Command.CommandMode = FMC_SDRAM_CMD_LOAD_MODE;
    Command.CommandTarget = FMC_SDRAM_CMD_TARGET_BANK2;
    Command.AutoRefreshNumber = 1;
    // The CAS latency must equal the one MX_FMC_Init gives the controller, or reads would take the
    // data in the wrong cycle.
    Command.ModeRegisterDefinition = SDRAM_MODEREG_BURST_LENGTH_1 | SDRAM_MODEREG_BURST_TYPE_SEQUENTIAL |
                                     SDRAM_MODEREG_CAS_LATENCY_3 | SDRAM_MODEREG_OPERATING_MODE_STANDARD |
                                     SDRAM_MODEREG_WRITEBURST_MODE_SINGLE;
    static_cast<void>(HAL_SDRAM_SendCommand(&sdramHandle, &Command, SDRAM_TIMEOUT));

    static_cast<void>(HAL_SDRAM_ProgramRefreshRate(&sdramHandle, RefreshCount));
}
}
