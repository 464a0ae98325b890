// Board-support LCD: end of start-up (SDRAM sequence, layer 1 off) and layer visibility.
#include "board/board.hpp"

extern "C" {
uint32_t ActiveLayer = 0;

uint8_t BSP_LCD_Init(void) {
    BSP_SDRAM_Init();
    BSP_LCD_SetLayerVisible(1, DISABLE);
    BSP_LCD_SelectLayer(0);
    return LCD_OK;
}

void BSP_LCD_SelectLayer(uint32_t LayerIndex) { ActiveLayer = LayerIndex; }

void BSP_LCD_SetLayerVisible(uint32_t LayerIndex, FunctionalState State) {
    if (LayerIndex >= MAX_LAYER) {
        return; // there is no such layer: writing there would hit other registers
    }
    if (State == ENABLE) {
        LTDC_LAYER(LayerIndex)->CR |= LTDC_LxCR_LEN;
    } else {
        LTDC_LAYER(LayerIndex)->CR &= ~LTDC_LxCR_LEN;
    }
    LTDC->SRCR |= LTDC_SRCR_IMR; // take effect now, not at the next blanking
}
}
