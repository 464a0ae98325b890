#pragma once
// The two-wire bus to the touch controller, driven in software on SCL (always a push-pull output)
// and SDA (push-pull output while the processor sends, input while the device answers). Main loop
// only; not reentrant.
#include <cstdint>

void I2C_Start();
void I2C_Stop();
void I2C_Send_Byte(uint8_t data);
// 0 when the device acknowledged; 1 after 251 reads of a high data line (a stop has then been sent).
uint8_t I2C_Wait_Ack();
// Reads a byte, most significant bit first, then acknowledges it (ack != 0) or not (ack == 0).
uint8_t I2C_Read_Byte(unsigned char ack);
void I2C_Ack();
void I2C_NAck();
