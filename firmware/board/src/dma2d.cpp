// DMA2D start values; the GUI's DMA engine programs the registers itself for every transfer.
#include "board/board.hpp"

extern "C" {
// Prepares the DMA2D for plain RGB565 to RGB565 copies and enables its interrupt. HAL_DMA2D_Init
// calls HAL_DMA2D_MspInit back, which starts the clock before any register is written.
// DMA2D_IRQHandler later works on this same handle.
DMA2D_HandleTypeDef hdma2d;

void MX_DMA2D_Init(void) {
    hdma2d.Instance = DMA2D;
    hdma2d.Init.Mode = DMA2D_M2M;
    hdma2d.Init.ColorMode = DMA2D_OUTPUT_RGB565;
    hdma2d.Init.OutputOffset = 0;
    hdma2d.Init.BytesSwap = DMA2D_BYTES_REGULAR;
    hdma2d.Init.LineOffsetMode = DMA2D_LOM_PIXELS;
    hdma2d.LayerCfg[1].InputOffset = 0;
    hdma2d.LayerCfg[1].InputColorMode = DMA2D_INPUT_RGB565;
    hdma2d.LayerCfg[1].AlphaMode = DMA2D_NO_MODIF_ALPHA;
    hdma2d.LayerCfg[1].InputAlpha = 0;
    hdma2d.LayerCfg[1].AlphaInverted = DMA2D_REGULAR_ALPHA;
    hdma2d.LayerCfg[1].RedBlueSwap = DMA2D_RB_REGULAR;
    hdma2d.LayerCfg[1].ChromaSubSampling = DMA2D_NO_CSS;
    if (HAL_DMA2D_Init(&hdma2d) != HAL_OK) {
        Error_Handler();
    }
    // HAL_DMA2D_Init does not program the layers; this call writes LayerCfg[1], the foreground,
    // which is the source in memory-to-memory mode.
    if (HAL_DMA2D_ConfigLayer(&hdma2d, 1) != HAL_OK) {
        Error_Handler();
    }
}

void HAL_DMA2D_MspInit(DMA2D_HandleTypeDef* dma2dHandle) {
    if (dma2dHandle->Instance != DMA2D) {
        return;
    }
    __HAL_RCC_DMA2D_CLK_ENABLE();
    HAL_NVIC_SetPriority(DMA2D_IRQn, 0, 0);
    HAL_NVIC_EnableIRQ(DMA2D_IRQn);
}

// Undoes the clock and interrupt set-up of HAL_DMA2D_MspInit.
void HAL_DMA2D_MspDeInit(DMA2D_HandleTypeDef* dma2dHandle) {
    if (dma2dHandle->Instance != DMA2D) {
        return;
    }
    __HAL_RCC_DMA2D_CLK_DISABLE();
    HAL_NVIC_DisableIRQ(DMA2D_IRQn);
}
}
