#include "touch/GT911.hpp"

#include <cstdio>

#include "touch/Analog_I2C.hpp"
#include "touch/DEV_Config.hpp"

GT911_Dev Dev_Now;
uint16_t temp;
volatile uint32_t GT911_OffPanelReports;

namespace {

// The last sample reported a touch at this point on the panel, of the finger with this track id.
bool g_pressed = false;
uint16_t g_lastX = 0, g_lastY = 0;
uint8_t g_track = 0;


constexpr uint8_t kStatusReady = 0x80;
constexpr uint8_t kStatusCountMask = 0x0F;
constexpr uint8_t kPointBytes = 8;

void sendRegisterAddress(uint16_t reg) {
    I2C_Start();
    I2C_Send_Byte(CT_CMD_WR);
    I2C_Wait_Ack();
    I2C_Send_Byte(uint8_t(reg >> 8));
    I2C_Wait_Ack();
    I2C_Send_Byte(uint8_t(reg & 0xFF));
    I2C_Wait_Ack();
}

void acknowledgeStatus() {
    uint8_t zero = 0;
    GT911_WR_Reg(GT911_READ_XY_REG, &zero, 1);
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

uint8_t GT911_WR_Reg(uint16_t reg, uint8_t* buf, uint8_t len) {
    uint8_t ret = 0;
    sendRegisterAddress(reg);
    for (uint8_t i = 0; i < len; ++i) {
        I2C_Send_Byte(buf[i]);
        ret = I2C_Wait_Ack();
        if (ret != 0) break;
    }
    I2C_Stop();
    return ret;
}

void GT911_RD_Reg(uint16_t reg, uint8_t* buf, uint8_t len) {
    sendRegisterAddress(reg);
    I2C_Stop();
    I2C_Start();
    I2C_Send_Byte(CT_CMD_RD);
    I2C_Wait_Ack();
    for (uint8_t i = 0; i < len; ++i) buf[i] = I2C_Read_Byte(i + 1 < len ? 1 : 0);
    I2C_Stop();
}

void GT911_Reset() {
    DEV_Set_GPIOMode(DEV_INT_PIN, 0);
    HAL_GPIO_WritePin(DEV_RST_PIN, GPIO_PIN_RESET);
    HAL_Delay(100);
    HAL_GPIO_WritePin(DEV_INT_PIN, GPIO_PIN_RESET);
    HAL_Delay(100);
    // INT low while RST rises selects the 0xBA/0xBB address pair.
    HAL_GPIO_WritePin(DEV_RST_PIN, GPIO_PIN_SET);
    HAL_Delay(200);

    GPIO_InitTypeDef init = {};
    init.Pin = INT_Pin;
    init.Mode = GPIO_MODE_IT_FALLING;
    init.Pull = GPIO_PULLUP;
    HAL_GPIO_Init(INT_GPIO_Port, &init);
    HAL_Delay(100);
}

uint8_t GT911_Read_ID() {
    uint8_t id[3] = {};
    uint8_t version = 0;
    GT911_RD_Reg(GT911_PRODUCT_ID_REG, id, 3);
    GT911_RD_Reg(GT911_CONFIG_REG, &version, 1);
    printf("TouchPad_ID:%c,%c,%c\r\nTouchPad_Config_Version:%2x\r\n", id[0], id[1], id[2], unsigned(version));
    return version;
}

uint16_t GT911_Read_FirmwareVersion() {
    uint8_t buf[2] = {};
    GT911_RD_Reg(GT911_FIRMWARE_VERSION_REG, buf, 2);
    uint16_t version = uint16_t((buf[1] << 8) + buf[0]);
    printf("FirmwareVersion:%2x\r\n", unsigned(version));
    return version;
}

void GT911_Init() {
    printf("GT911_Init\r\n");
    GT911_Reset();
    GT911_Read_ID();
    GT911_Read_FirmwareVersion();
}

void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin) {
    if (GPIO_Pin == INT_Pin && Dev_Now.Touch == 0) Dev_Now.Touch = 1;
}

void GT911_Sample(int32_t* x_0, int32_t* y_0, int8_t* touchOnOff) {
    // A press lasts only from one touch sample to the next.
    const bool wasPressed = g_pressed;
    g_pressed = false;
    if (Dev_Now.Touch != 1) {
        *touchOnOff = 0;
        return;
    }

    uint8_t buf[1 + CT_MAX_TOUCH * kPointBytes] = {};
    GT911_RD_Reg(GT911_READ_XY_REG, buf, 1);

    if ((buf[0] & kStatusReady) == 0) {
        acknowledgeStatus();
        HAL_Delay(10);
        Dev_Now.Touch = 0;
        return;
    }

    Dev_Now.TouchpointFlag = buf[0];
    Dev_Now.TouchCount = buf[0] & kStatusCountMask;
    if (Dev_Now.TouchCount == 0 || Dev_Now.TouchCount > CT_MAX_TOUCH) {
        // All fingers gone, or a count the controller cannot have: take the report, report nothing.
        acknowledgeStatus();
        Dev_Now.Touch = 0;
        return;
    }

    // The first reports after power-up are thrown away without acknowledging them.
    if (temp <= 4) {
        ++temp;
        if (temp == 4) Dev_Now.Touch = 0;
        return;
    }

    GT911_RD_Reg(GT911_READ_XY_REG + 1, &buf[1], uint8_t(Dev_Now.TouchCount * kPointBytes));
    acknowledgeStatus();

    // The GUI takes one point: during a press the finger that made it (by its track id), whatever other
    // fingers come and go and wherever the controller lists it; a new press starts with the first point
    // listed. When the pressing finger lifts while others stay, the press goes on with the first of them.
    const uint8_t* first = &buf[1];
    if (wasPressed)
        for (uint8_t i = 0; i < Dev_Now.TouchCount; ++i)
            if (buf[1 + i * kPointBytes] == g_track) first = &buf[1 + i * kPointBytes];
    g_track = first[0];
    Dev_Now.Touchkeytrackid[0] = first[0];
    Dev_Now.X[0] = le16(&first[1]);
    Dev_Now.Y[0] = le16(&first[3]);
    Dev_Now.S[0] = le16(&first[5]);

    Dev_Now.Touch = 0;
    // A point off the panel is never taken as it is: the GUI takes the coordinates as signed 16-bit
    // values, so x = 40000 would become a point far to the left. It is a corrupted report, counted; in
    // the middle of a press the last point on the panel stands for it (a release there would click a
    // button under the finger), and the next report decides. Out of a press it is no touch.
    uint16_t x = Dev_Now.X[0], y = Dev_Now.Y[0];
    if (x >= GT911_MAX_WIDTH || y >= GT911_MAX_HEIGHT) {
        GT911_OffPanelReports = GT911_OffPanelReports + 1;
        if (!wasPressed) return;
        x = g_lastX;
        y = g_lastY;
    }
    g_pressed = true;
    g_lastX = x;
    g_lastY = y;
    *x_0 = x;
    *y_0 = y;
    *touchOnOff = 1;
}
