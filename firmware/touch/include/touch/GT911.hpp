#pragma once
// Driver of the capacitive touch controller: reset and address selection, identification at
// start-up, the INT flag and the sampler that reads the first touch point.
#include <cstdint>

#define CT_CMD_WR 0xBA
#define CT_CMD_RD 0xBB
#define CT_MAX_TOUCH 5

#define GT911_MAX_WIDTH 1024
#define GT911_MAX_HEIGHT 600

#define GT911_CONFIG_REG 0x8047
#define GT911_PRODUCT_ID_REG 0x8140
#define GT911_FIRMWARE_VERSION_REG 0x8144
#define GT911_READ_XY_REG 0x814E

struct GT911_Dev {
    // Set by the INT interrupt, cleared by the sampler; read afresh at every use.
    volatile uint8_t Touch;
    uint8_t TouchpointFlag;
    uint8_t TouchCount;
    uint8_t Touchkeytrackid[CT_MAX_TOUCH];
    uint16_t X[CT_MAX_TOUCH];
    uint16_t Y[CT_MAX_TOUCH];
    uint16_t S[CT_MAX_TOUCH];
};

extern GT911_Dev Dev_Now;
// Reports whose first point lay outside the panel (x >= GT911_MAX_WIDTH or y >= GT911_MAX_HEIGHT):
// taken from the controller and dropped; during a press the sample repeats the last point on the panel
// instead (a corrupted report is no release), otherwise it reports no touch.
extern volatile uint32_t GT911_OffPanelReports;
// Ready samples thrown away after power-up (the first five); stays at 5 afterwards.
extern uint16_t temp;

uint8_t GT911_WR_Reg(uint16_t reg, uint8_t* buf, uint8_t len);
void GT911_RD_Reg(uint16_t reg, uint8_t* buf, uint8_t len);
void GT911_Reset();
uint8_t GT911_Read_ID();
uint16_t GT911_Read_FirmwareVersion();
void GT911_Init();
void GT911_Sample(int32_t* x_0, int32_t* y_0, int8_t* touchOnOff);
