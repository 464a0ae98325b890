#pragma once
// LCD-TFT display controller.
#include "chip/hal_def.hpp"

struct LTDC_ColorTypeDef {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
    uint8_t Reserved;
};

// Timings are accumulated values minus one, as the controller's registers take them.
struct LTDC_InitTypeDef {
    uint32_t HSPolarity;
    uint32_t VSPolarity;
    uint32_t DEPolarity;
    uint32_t PCPolarity;
    uint32_t HorizontalSync;
    uint32_t VerticalSync;
    uint32_t AccumulatedHBP;
    uint32_t AccumulatedVBP;
    uint32_t AccumulatedActiveW;
    uint32_t AccumulatedActiveH;
    uint32_t TotalWidth;
    uint32_t TotalHeigh;
    LTDC_ColorTypeDef Backcolor;
};

struct LTDC_LayerCfgTypeDef {
    uint32_t WindowX0;
    uint32_t WindowX1;
    uint32_t WindowY0;
    uint32_t WindowY1;
    uint32_t PixelFormat;
    uint32_t Alpha;
    uint32_t Alpha0;
    uint32_t BlendingFactor1;
    uint32_t BlendingFactor2;
    uint32_t FBStartAdress;
    uint32_t ImageWidth;
    uint32_t ImageHeight;
    LTDC_ColorTypeDef Backcolor;
};

enum HAL_LTDC_StateTypeDef : uint32_t {
    HAL_LTDC_STATE_RESET = 0,
    HAL_LTDC_STATE_READY = 1,
    HAL_LTDC_STATE_BUSY = 2,
    HAL_LTDC_STATE_TIMEOUT = 3,
    HAL_LTDC_STATE_ERROR = 4,
};

inline constexpr uint32_t MAX_LAYER = 2u;

struct LTDC_HandleTypeDef {
    LTDC_TypeDef* Instance;
    LTDC_InitTypeDef Init;
    LTDC_LayerCfgTypeDef LayerCfg[MAX_LAYER];
    HAL_LockTypeDef Lock;
    volatile HAL_LTDC_StateTypeDef State;
    uint32_t ErrorCode;
};

inline constexpr uint32_t LTDC_HSPOLARITY_AL = 0u;
inline constexpr uint32_t LTDC_HSPOLARITY_AH = LTDC_GCR_HSPOL;
inline constexpr uint32_t LTDC_VSPOLARITY_AL = 0u;
inline constexpr uint32_t LTDC_VSPOLARITY_AH = LTDC_GCR_VSPOL;
inline constexpr uint32_t LTDC_DEPOLARITY_AL = 0u;
inline constexpr uint32_t LTDC_DEPOLARITY_AH = LTDC_GCR_DEPOL;
inline constexpr uint32_t LTDC_PCPOLARITY_IPC = 0u;
inline constexpr uint32_t LTDC_PCPOLARITY_IIPC = LTDC_GCR_PCPOL;

inline constexpr uint32_t LTDC_PIXEL_FORMAT_ARGB8888 = 0u;
inline constexpr uint32_t LTDC_PIXEL_FORMAT_RGB888 = 1u;
inline constexpr uint32_t LTDC_PIXEL_FORMAT_RGB565 = 2u;
inline constexpr uint32_t LTDC_PIXEL_FORMAT_ARGB1555 = 3u;
inline constexpr uint32_t LTDC_PIXEL_FORMAT_ARGB4444 = 4u;
inline constexpr uint32_t LTDC_PIXEL_FORMAT_L8 = 5u;
inline constexpr uint32_t LTDC_PIXEL_FORMAT_AL44 = 6u;
inline constexpr uint32_t LTDC_PIXEL_FORMAT_AL88 = 7u;

inline constexpr uint32_t LTDC_BLENDING_FACTOR1_CA = 4u << LTDC_LxBFCR_BF1_Pos;
inline constexpr uint32_t LTDC_BLENDING_FACTOR1_PAxCA = 6u << LTDC_LxBFCR_BF1_Pos;
inline constexpr uint32_t LTDC_BLENDING_FACTOR2_CA = 5u << LTDC_LxBFCR_BF2_Pos;
inline constexpr uint32_t LTDC_BLENDING_FACTOR2_PAxCA = 7u << LTDC_LxBFCR_BF2_Pos;

inline constexpr uint32_t LTDC_LAYER_1 = 0u; // the controller's first layer (index 0)
inline constexpr uint32_t LTDC_LAYER_2 = 1u;

inline constexpr uint32_t HAL_LTDC_ERROR_NONE = 0x00u;
inline constexpr uint32_t HAL_LTDC_ERROR_TE = 0x01u;
inline constexpr uint32_t HAL_LTDC_ERROR_FU = 0x02u;

extern "C" {
// Calls HAL_LTDC_MspInit on first use, programs polarities, timings and background colour, enables
// the transfer-error and FIFO-underrun interrupts and switches the controller on.
HAL_StatusTypeDef HAL_LTDC_Init(LTDC_HandleTypeDef* hltdc);
// Programs layer `LayerIdx` (0 or 1), enables it and reloads the shadow registers at once.
HAL_StatusTypeDef HAL_LTDC_ConfigLayer(LTDC_HandleTypeDef* hltdc, const LTDC_LayerCfgTypeDef* pLayerCfg,
                                       uint32_t LayerIdx);
// Disables the line interrupt, sets its line and enables it again.
HAL_StatusTypeDef HAL_LTDC_ProgramLineEvent(LTDC_HandleTypeDef* hltdc, uint32_t Line);
// Dispatcher: transfer error and FIFO underrun (disabled, then HAL_LTDC_ErrorCallback), line event
// (flag cleared, line interrupt disabled, then HAL_LTDC_LineEventCallback), register reload.
void HAL_LTDC_IRQHandler(LTDC_HandleTypeDef* hltdc);
// Hooks; the library's own definitions do nothing.
void HAL_LTDC_MspInit(LTDC_HandleTypeDef* hltdc);
void HAL_LTDC_MspDeInit(LTDC_HandleTypeDef* hltdc);
void HAL_LTDC_LineEventCallback(LTDC_HandleTypeDef* hltdc);
void HAL_LTDC_ReloadEventCallback(LTDC_HandleTypeDef* hltdc);
void HAL_LTDC_ErrorCallback(LTDC_HandleTypeDef* hltdc);
}
