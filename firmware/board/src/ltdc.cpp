// LCD-TFT controller: 1024 x 600 panel timings, layer 0 RGB565 frame buffer, layer 1 transparent.
#include "board/board.hpp"

extern "C" {
// Sets the panel timing and both display layers, then leaves the controller scanning out of SDRAM.
// HAL_LTDC_Init calls HAL_LTDC_MspInit back for clock, pins and interrupt before it writes the
// timing. The pixel clock comes from PLL3, so SystemClock_Config has to run first. Layer 1 is
// configured here and switched off later by BSP_LCD_Init.
LTDC_HandleTypeDef hltdc;

void MX_LTDC_Init(void) {
    hltdc.Instance = LTDC;
    hltdc.Init.HSPolarity = LTDC_HSPOLARITY_AL;
    hltdc.Init.VSPolarity = LTDC_VSPOLARITY_AL;
    hltdc.Init.DEPolarity = LTDC_DEPOLARITY_AL;
    hltdc.Init.PCPolarity = LTDC_PCPOLARITY_IPC;
    // Each timing value is a running total minus one. Horizontally: sync 30 pixels, back porch 75
    // - 29 = 46, active 1099 - 75 = 1024, front porch 1105 - 1099 = 6. Vertically: 10, 23, 600 and
    // 22 lines. A frame is 1106 x 655 clocks, about 30 frames a second at 22 MHz.
    hltdc.Init.HorizontalSync = 29;
    hltdc.Init.VerticalSync = 9;
    hltdc.Init.AccumulatedHBP = 75;
    hltdc.Init.AccumulatedVBP = 32;
    hltdc.Init.AccumulatedActiveW = 1099;
    hltdc.Init.AccumulatedActiveH = 632;
    hltdc.Init.TotalWidth = 1105;
    hltdc.Init.TotalHeigh = 654;
    hltdc.Init.Backcolor = LTDC_ColorTypeDef{0, 0, 0, 0};
    if (HAL_LTDC_Init(&hltdc) != HAL_OK) {
        Error_Handler();
    }

    LTDC_LayerCfgTypeDef layer{};
    layer.WindowX0 = 0;
    layer.WindowX1 = 1024;
    layer.WindowY0 = 0;
    layer.WindowY1 = 600;
    layer.PixelFormat = LTDC_PIXEL_FORMAT_RGB565;
    layer.Alpha = 255;
    layer.Alpha0 = 0;
    layer.BlendingFactor1 = LTDC_BLENDING_FACTOR1_CA;
    layer.BlendingFactor2 = LTDC_BLENDING_FACTOR2_CA;
    // The buffer takes 1024 x 600 x 2 = 1,228,800 bytes (0x12C000), so it ends below layer 1's
    // address at offset 0x200000.
    layer.FBStartAdress = static_cast<uint32_t>(chip::addr::kSdram);
    layer.ImageWidth = 1024;
    layer.ImageHeight = 600;
    layer.Backcolor = LTDC_ColorTypeDef{0, 0, 0, 0};
    if (HAL_LTDC_ConfigLayer(&hltdc, &layer, 0) != HAL_OK) {
        Error_Handler();
    }

    // Window, blending factors and image height stay as set for layer 0. With constant-alpha
    // blending, an alpha of 0 lets layer 0 show through unchanged.
    layer.PixelFormat = LTDC_PIXEL_FORMAT_ARGB8888;
    layer.Alpha = 0;
    layer.FBStartAdress = static_cast<uint32_t>(chip::addr::kSdram + 0x200000u);
    layer.ImageWidth = 0;
    if (HAL_LTDC_ConfigLayer(&hltdc, &layer, 1) != HAL_OK) {
        Error_Handler();
    }
}

void HAL_LTDC_MspInit(LTDC_HandleTypeDef* ltdcHandle) {
    if (ltdcHandle->Instance != LTDC) {
        return;
    }
    __HAL_RCC_LTDC_CLK_ENABLE();

    struct PinGroup {
        GPIO_TypeDef* port;
        uint32_t pins;
        uint32_t alternate;
        uint32_t speed;
    };
    // One HAL_GPIO_Init call takes a single port, alternate function and speed, so a port whose
    // pins differ in these appears more than once, as GPIOG does.
    const PinGroup groups[] = {
        {GPIOE, GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_6, GPIO_AF14_LTDC, GPIO_SPEED_FREQ_LOW},
        {GPIOI, GPIO_PIN_9 | GPIO_PIN_10, GPIO_AF14_LTDC, GPIO_SPEED_FREQ_VERY_HIGH},
        {GPIOF, GPIO_PIN_10, GPIO_AF14_LTDC, GPIO_SPEED_FREQ_LOW},
        {GPIOC, GPIO_PIN_0, GPIO_AF14_LTDC, GPIO_SPEED_FREQ_LOW},
        {GPIOH, GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_13 | GPIO_PIN_15,
         GPIO_AF14_LTDC, GPIO_SPEED_FREQ_LOW},
        {GPIOB, GPIO_PIN_1, GPIO_AF9_LTDC, GPIO_SPEED_FREQ_LOW},
        {GPIOG, GPIO_PIN_6 | GPIO_PIN_11 | GPIO_PIN_12, GPIO_AF14_LTDC, GPIO_SPEED_FREQ_LOW},
        {GPIOG, GPIO_PIN_7, GPIO_AF14_LTDC, GPIO_SPEED_FREQ_VERY_HIGH},
        {GPIOI, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7,
         GPIO_AF14_LTDC, GPIO_SPEED_FREQ_LOW},
        {GPIOD, GPIO_PIN_6, GPIO_AF14_LTDC, GPIO_SPEED_FREQ_LOW},
        {GPIOG, GPIO_PIN_10, GPIO_AF9_LTDC, GPIO_SPEED_FREQ_LOW},
    };
    GPIO_InitTypeDef init{};
    init.Mode = GPIO_MODE_AF_PP;
    init.Pull = GPIO_NOPULL;
    for (const PinGroup& g : groups) {
        init.Pin = g.pins;
        init.Alternate = g.alternate;
        init.Speed = g.speed;
        HAL_GPIO_Init(g.port, &init);
    }

    HAL_NVIC_SetPriority(LTDC_IRQn, 0, 0);
    HAL_NVIC_EnableIRQ(LTDC_IRQn);
}
}
