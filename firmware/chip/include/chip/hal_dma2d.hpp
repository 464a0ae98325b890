#pragma once
// DMA2D 2D accelerator.
#include "chip/hal_def.hpp"

struct DMA2D_InitTypeDef {
    uint32_t Mode;           // DMA2D_M2M, ...
    uint32_t ColorMode;      // DMA2D_OUTPUT_...
    uint32_t OutputOffset;   // pixels (or bytes) skipped after each line
    uint32_t AlphaInverted;  // DMA2D_REGULAR_ALPHA / DMA2D_INVERTED_ALPHA
    uint32_t RedBlueSwap;    // DMA2D_RB_REGULAR / DMA2D_RB_SWAP
    uint32_t BytesSwap;      // DMA2D_BYTES_REGULAR / DMA2D_BYTES_SWAP
    uint32_t LineOffsetMode; // DMA2D_LOM_PIXELS / DMA2D_LOM_BYTES
};

struct DMA2D_LayerCfgTypeDef {
    uint32_t InputOffset;
    uint32_t InputColorMode;
    uint32_t AlphaMode;
    // For A4/A8 input: the whole ARGB word (alpha in the top byte, colour in the lower 24 bits);
    // otherwise the alpha value 0..255.
    uint32_t InputAlpha;
    uint32_t AlphaInverted;
    uint32_t RedBlueSwap;
    uint32_t ChromaSubSampling;
};

enum HAL_DMA2D_StateTypeDef : uint32_t {
    HAL_DMA2D_STATE_RESET = 0,
    HAL_DMA2D_STATE_READY = 1,
    HAL_DMA2D_STATE_BUSY = 2,
    HAL_DMA2D_STATE_TIMEOUT = 3,
    HAL_DMA2D_STATE_ERROR = 4,
    HAL_DMA2D_STATE_SUSPEND = 5,
};

inline constexpr uint32_t MAX_DMA2D_LAYER = 2u;

struct DMA2D_HandleTypeDef {
    DMA2D_TypeDef* Instance;
    DMA2D_InitTypeDef Init;
    void (*XferCpltCallback)(DMA2D_HandleTypeDef* hdma2d);
    void (*XferErrorCallback)(DMA2D_HandleTypeDef* hdma2d);
    DMA2D_LayerCfgTypeDef LayerCfg[MAX_DMA2D_LAYER]; // 0 background, 1 foreground
    HAL_LockTypeDef Lock;
    volatile HAL_DMA2D_StateTypeDef State;
    uint32_t ErrorCode;
};

// Modes: the CR MODE field in place.
inline constexpr uint32_t DMA2D_M2M = 0x00000u;
inline constexpr uint32_t DMA2D_M2M_PFC = 0x10000u;
inline constexpr uint32_t DMA2D_M2M_BLEND = 0x20000u;
inline constexpr uint32_t DMA2D_R2M = 0x30000u;
inline constexpr uint32_t DMA2D_M2M_BLEND_FG = 0x40000u;
inline constexpr uint32_t DMA2D_M2M_BLEND_BG = 0x50000u;

inline constexpr uint32_t DMA2D_OUTPUT_ARGB8888 = 0u;
inline constexpr uint32_t DMA2D_OUTPUT_RGB888 = 1u;
inline constexpr uint32_t DMA2D_OUTPUT_RGB565 = 2u;
inline constexpr uint32_t DMA2D_OUTPUT_ARGB1555 = 3u;
inline constexpr uint32_t DMA2D_OUTPUT_ARGB4444 = 4u;

inline constexpr uint32_t DMA2D_INPUT_ARGB8888 = 0u;
inline constexpr uint32_t DMA2D_INPUT_RGB888 = 1u;
inline constexpr uint32_t DMA2D_INPUT_RGB565 = 2u;
inline constexpr uint32_t DMA2D_INPUT_ARGB1555 = 3u;
inline constexpr uint32_t DMA2D_INPUT_ARGB4444 = 4u;
inline constexpr uint32_t DMA2D_INPUT_L8 = 5u;
inline constexpr uint32_t DMA2D_INPUT_AL44 = 6u;
inline constexpr uint32_t DMA2D_INPUT_AL88 = 7u;
inline constexpr uint32_t DMA2D_INPUT_L4 = 8u;
inline constexpr uint32_t DMA2D_INPUT_A8 = 9u;
inline constexpr uint32_t DMA2D_INPUT_A4 = 10u;

inline constexpr uint32_t DMA2D_NO_MODIF_ALPHA = 0u;
inline constexpr uint32_t DMA2D_REPLACE_ALPHA = 1u;
inline constexpr uint32_t DMA2D_COMBINE_ALPHA = 2u;
inline constexpr uint32_t DMA2D_REGULAR_ALPHA = 0u;
inline constexpr uint32_t DMA2D_INVERTED_ALPHA = 1u;
inline constexpr uint32_t DMA2D_RB_REGULAR = 0u;
inline constexpr uint32_t DMA2D_RB_SWAP = 1u;
inline constexpr uint32_t DMA2D_BYTES_REGULAR = 0u;
inline constexpr uint32_t DMA2D_BYTES_SWAP = 1u;
inline constexpr uint32_t DMA2D_LOM_PIXELS = 0u;
inline constexpr uint32_t DMA2D_LOM_BYTES = 1u;
inline constexpr uint32_t DMA2D_NO_CSS = 0u;

inline constexpr uint32_t DMA2D_BACKGROUND_LAYER = 0u;
inline constexpr uint32_t DMA2D_FOREGROUND_LAYER = 1u;

inline constexpr uint32_t HAL_DMA2D_ERROR_NONE = 0x00u;
inline constexpr uint32_t HAL_DMA2D_ERROR_TE = 0x01u;
inline constexpr uint32_t HAL_DMA2D_ERROR_CE = 0x02u;
inline constexpr uint32_t HAL_DMA2D_ERROR_CAE = 0x04u;
inline constexpr uint32_t HAL_DMA2D_ERROR_TIMEOUT = 0x20u;

extern "C" {
// Calls HAL_DMA2D_MspInit on first use; programs mode, output format and output offset.
HAL_StatusTypeDef HAL_DMA2D_Init(DMA2D_HandleTypeDef* hdma2d);
// Stops a running transfer, clears the registers, calls HAL_DMA2D_MspDeInit.
HAL_StatusTypeDef HAL_DMA2D_DeInit(DMA2D_HandleTypeDef* hdma2d);
// Programs layer `LayerIdx` (0 background, 1 foreground) from hdma2d->LayerCfg[LayerIdx].
HAL_StatusTypeDef HAL_DMA2D_ConfigLayer(DMA2D_HandleTypeDef* hdma2d, uint32_t LayerIdx);
// One transfer at a time: while one runs these return HAL_BUSY. In register-to-memory mode `pdata`
// is an ARGB8888 colour word, converted to the output format.
HAL_StatusTypeDef HAL_DMA2D_Start_IT(DMA2D_HandleTypeDef* hdma2d, uint32_t pdata, uint32_t DstAddress,
                                     uint32_t Width, uint32_t Height);
HAL_StatusTypeDef HAL_DMA2D_BlendingStart_IT(DMA2D_HandleTypeDef* hdma2d, uint32_t SrcAddress1,
                                             uint32_t SrcAddress2, uint32_t DstAddress, uint32_t Width,
                                             uint32_t Height);
HAL_StatusTypeDef HAL_DMA2D_Abort(DMA2D_HandleTypeDef* hdma2d);
// Dispatcher: on transfer, configuration or CLUT access error the handle's XferErrorCallback; on
// completion the handle's XferCpltCallback (the handle is ready again when it runs).
void HAL_DMA2D_IRQHandler(DMA2D_HandleTypeDef* hdma2d);
// Hooks; the library's own definitions do nothing.
void HAL_DMA2D_MspInit(DMA2D_HandleTypeDef* hdma2d);
void HAL_DMA2D_MspDeInit(DMA2D_HandleTypeDef* hdma2d);
void HAL_DMA2D_LineEventCallback(DMA2D_HandleTypeDef* hdma2d);
}
