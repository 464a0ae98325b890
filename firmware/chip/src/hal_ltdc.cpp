// LCD-TFT display controller.
#include "chip/hal_ltdc.hpp"

namespace {
uint32_t bytesPerPixel(uint32_t format) {
    switch (format) {
    case LTDC_PIXEL_FORMAT_ARGB8888:
        return 4;
    case LTDC_PIXEL_FORMAT_RGB888:
        return 3;
    case LTDC_PIXEL_FORMAT_L8:
    case LTDC_PIXEL_FORMAT_AL44:
        return 1;
    default:
        return 2;
    }
}

// Horizontal values go into 12-bit fields and vertical ones into 11-bit fields. HAL_LTDC_Init
// shifts them in unmasked, so an oversized value would spill into the neighbouring field.
bool validTiming(const LTDC_InitTypeDef& in) {
    return in.HorizontalSync <= 0xFFFu && in.AccumulatedHBP <= 0xFFFu && in.AccumulatedActiveW <= 0xFFFu &&
           in.TotalWidth <= 0xFFFu && in.VerticalSync <= 0x7FFu && in.AccumulatedVBP <= 0x7FFu &&
           in.AccumulatedActiveH <= 0x7FFu && in.TotalHeigh <= 0x7FFu;
}

bool validLayer(const LTDC_LayerCfgTypeDef& c) {
    // Width is checked at four bytes per pixel whatever the format, to keep the pitch within its
    // 13-bit field: 2047 gives 8188 and passes, 2048 gives 8192 and is refused.
    return c.WindowX0 <= c.WindowX1 && c.WindowX1 <= 0xFFFu && c.WindowY0 <= c.WindowY1 && c.WindowY1 <= 0x7FFu &&
           c.PixelFormat <= LTDC_PIXEL_FORMAT_AL88 && c.Alpha <= 255u && c.Alpha0 <= 255u &&
           (c.BlendingFactor1 == LTDC_BLENDING_FACTOR1_CA || c.BlendingFactor1 == LTDC_BLENDING_FACTOR1_PAxCA) &&
           (c.BlendingFactor2 == LTDC_BLENDING_FACTOR2_CA || c.BlendingFactor2 == LTDC_BLENDING_FACTOR2_PAxCA) &&
           c.ImageHeight <= 0x7FFu && c.ImageWidth * 4u <= 0x1FFFu;
}

// Turns a layer description into register writes. Window positions count from the start of sync,
// so the back porch already held in BPCR is added; HAL_LTDC_Init therefore has to run first.
void programLayer(LTDC_HandleTypeDef* h, const LTDC_LayerCfgTypeDef& c, uint32_t index) {
    LTDC_TypeDef* ltdc = h->Instance;
    LTDC_Layer_TypeDef* layer = chip::ltdcLayer(ltdc, index);
    const uint32_t ahbp = (ltdc->BPCR & LTDC_BPCR_AHBP) >> LTDC_BPCR_AHBP_Pos;
    const uint32_t avbp = ltdc->BPCR & LTDC_BPCR_AVBP;
    // The extra one on the start makes X1 an exclusive end. With AHBP 45, X0 0 and X1 480 the
    // register holds 46 and 525, which is 480 pixels.
    layer->WHPCR = ((c.WindowX0 + ahbp + 1u) & LTDC_LxWHPCR_WHSTPOS) |
                   (((c.WindowX1 + ahbp) << LTDC_LxWHPCR_WHSPPOS_Pos) & LTDC_LxWHPCR_WHSPPOS);
    layer->WVPCR = ((c.WindowY0 + avbp + 1u) & LTDC_LxWVPCR_WVSTPOS) |
                   (((c.WindowY1 + avbp) << LTDC_LxWVPCR_WVSPPOS_Pos) & LTDC_LxWVPCR_WVSPPOS);
    layer->PFCR = c.PixelFormat;
    layer->DCCR = (uint32_t(c.Backcolor.Blue) << LTDC_LxDCCR_DCBLUE_Pos) |
                  (uint32_t(c.Backcolor.Green) << LTDC_LxDCCR_DCGREEN_Pos) |
                  (uint32_t(c.Backcolor.Red) << LTDC_LxDCCR_DCRED_Pos) | (c.Alpha0 << LTDC_LxDCCR_DCALPHA_Pos);
    layer->CACR = c.Alpha;
    layer->BFCR = c.BlendingFactor1 | c.BlendingFactor2;
    layer->CFBAR = c.FBStartAdress;
    const uint32_t bpp = bytesPerPixel(c.PixelFormat);
    // The pitch comes from the whole image width and the length from the window, so a window can
    // show part of a wider buffer. A 480-pixel window at 2 bytes gives a length of 960 + 7 = 967.
    layer->CFBLR = ((c.ImageWidth * bpp) << LTDC_LxCFBLR_CFBP_Pos) |
                   (((c.WindowX1 - c.WindowX0) * bpp + 7u) & LTDC_LxCFBLR_CFBLL);
    layer->CFBLNR = c.ImageHeight;
    layer->CR |= LTDC_LxCR_LEN;
}
} // namespace

extern "C" {
HAL_StatusTypeDef HAL_LTDC_Init(LTDC_HandleTypeDef* hltdc) {
    if (hltdc == nullptr || hltdc->Instance == nullptr || !validTiming(hltdc->Init)) {
        return HAL_ERROR;
    }
    // Only a handle in the reset state gets its lock cleared and HAL_LTDC_MspInit called; a
    // repeated init skips both. The hook runs before the first register access, so an override can
    // switch on the clock those registers need.
    if (hltdc->State == HAL_LTDC_STATE_RESET) {
        hltdc->Lock = HAL_UNLOCKED;
        HAL_LTDC_MspInit(hltdc);
    }
    hltdc->State = HAL_LTDC_STATE_BUSY;
    LTDC_TypeDef* ltdc = hltdc->Instance;
    const LTDC_InitTypeDef& in = hltdc->Init;
    const uint32_t polarity = LTDC_GCR_HSPOL | LTDC_GCR_VSPOL | LTDC_GCR_DEPOL | LTDC_GCR_PCPOL;
    ltdc->GCR = (ltdc->GCR & ~polarity) | ((in.HSPolarity | in.VSPolarity | in.DEPolarity | in.PCPolarity) & polarity);
    ltdc->SSCR = (in.HorizontalSync << LTDC_SSCR_HSW_Pos) | in.VerticalSync;
    ltdc->BPCR = (in.AccumulatedHBP << LTDC_BPCR_AHBP_Pos) | in.AccumulatedVBP;
    ltdc->AWCR = (in.AccumulatedActiveW << LTDC_AWCR_AAW_Pos) | in.AccumulatedActiveH;
    ltdc->TWCR = (in.TotalWidth << LTDC_TWCR_TOTALW_Pos) | in.TotalHeigh;
    ltdc->BCCR = (uint32_t(in.Backcolor.Blue) << LTDC_BCCR_BCBLUE_Pos) |
                 (uint32_t(in.Backcolor.Green) << LTDC_BCCR_BCGREEN_Pos) |
                 (uint32_t(in.Backcolor.Red) << LTDC_BCCR_BCRED_Pos);
    ltdc->IER |= LTDC_IER_TERRIE | LTDC_IER_FUIE;
    ltdc->GCR |= LTDC_GCR_LTDCEN;
    hltdc->ErrorCode = HAL_LTDC_ERROR_NONE;
    hltdc->State = HAL_LTDC_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_LTDC_ConfigLayer(LTDC_HandleTypeDef* hltdc, const LTDC_LayerCfgTypeDef* pLayerCfg,
                                       uint32_t LayerIdx) {
    if (hltdc == nullptr || pLayerCfg == nullptr || LayerIdx >= MAX_LAYER || !validLayer(*pLayerCfg)) {
        return HAL_ERROR;
    }
    // Arguments are checked before the lock is taken, so an error return has nothing to release.
    // When the lock is held elsewhere, state and registers stay untouched.
    if (!chip::tryLock(hltdc->Lock)) {
        return HAL_BUSY;
    }
    hltdc->State = HAL_LTDC_STATE_BUSY;
    hltdc->LayerCfg[LayerIdx] = *pLayerCfg;
    programLayer(hltdc, *pLayerCfg, LayerIdx);
    // Layer registers are shadowed: the writes in programLayer take effect only after a reload,
    // here an immediate one rather than one at vertical blanking.
    hltdc->Instance->SRCR = LTDC_SRCR_IMR;
    hltdc->State = HAL_LTDC_STATE_READY;
    chip::unlock(hltdc->Lock);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_LTDC_ProgramLineEvent(LTDC_HandleTypeDef* hltdc, uint32_t Line) {
    if (hltdc == nullptr || Line > LTDC_LIPCR_LIPOS) {
        return HAL_ERROR;
    }
    if (!chip::tryLock(hltdc->Lock)) {
        return HAL_BUSY;
    }
    hltdc->State = HAL_LTDC_STATE_BUSY;
    LTDC_TypeDef* ltdc = hltdc->Instance;
    // Masked while the line changes. The interrupt handler masks it again when it fires, so each
    // call arms one event.
    ltdc->IER &= ~LTDC_IER_LIE;
    ltdc->LIPCR = Line;
    ltdc->IER |= LTDC_IER_LIE;
    hltdc->State = HAL_LTDC_STATE_READY;
    chip::unlock(hltdc->Lock);
    return HAL_OK;
}

void HAL_LTDC_IRQHandler(LTDC_HandleTypeDef* hltdc) {
    LTDC_TypeDef* ltdc = hltdc->Instance;
    // Both registers are sampled once, so an interrupt that a callback arms again is not served
    // twice in this pass.
    const uint32_t isr = ltdc->ISR;
    const uint32_t ier = ltdc->IER;

    if ((isr & LTDC_ISR_TERRIF) != 0u && (ier & LTDC_IER_TERRIE) != 0u) {
        // Switched off at the first occurrence so that a lasting fault cannot flood the CPU;
        // HAL_LTDC_Init enables it again. Transfer error and underrun accumulate in ErrorCode, and
        // each makes its own callback.
        ltdc->IER &= ~LTDC_IER_TERRIE;
        ltdc->ICR = LTDC_ICR_CTERRIF;
        hltdc->ErrorCode |= HAL_LTDC_ERROR_TE;
        hltdc->State = HAL_LTDC_STATE_ERROR;
        chip::unlock(hltdc->Lock);
        HAL_LTDC_ErrorCallback(hltdc);
    }
    if ((isr & LTDC_ISR_FUIF) != 0u && (ier & LTDC_IER_FUIE) != 0u) {
        ltdc->IER &= ~LTDC_IER_FUIE;
        ltdc->ICR = LTDC_ICR_CFUIF;
        hltdc->ErrorCode |= HAL_LTDC_ERROR_FU;
        hltdc->State = HAL_LTDC_STATE_ERROR;
        chip::unlock(hltdc->Lock);
        HAL_LTDC_ErrorCallback(hltdc);
    }
    if ((isr & LTDC_ISR_LIF) != 0u && (ier & LTDC_IER_LIE) != 0u) {
        ltdc->IER &= ~LTDC_IER_LIE;
        ltdc->ICR = LTDC_ICR_CLIF;
        hltdc->State = HAL_LTDC_STATE_READY;
        // Released before the callback, which can therefore call HAL_LTDC_ProgramLineEvent to arm
        // the next line.
        chip::unlock(hltdc->Lock);
        HAL_LTDC_LineEventCallback(hltdc);
    }
    if ((isr & LTDC_ISR_RRIF) != 0u && (ier & LTDC_IER_RRIE) != 0u) {
        ltdc->IER &= ~LTDC_IER_RRIE;
        ltdc->ICR = LTDC_ICR_CRRIF;
        hltdc->State = HAL_LTDC_STATE_READY;
        chip::unlock(hltdc->Lock);
        HAL_LTDC_ReloadEventCallback(hltdc);
    }
}

// Weak, empty defaults: an application that defines a function of the same name replaces the
// default at link time.
__attribute__((weak)) void HAL_LTDC_MspInit(LTDC_HandleTypeDef* hltdc) { static_cast<void>(hltdc); }
__attribute__((weak)) void HAL_LTDC_MspDeInit(LTDC_HandleTypeDef* hltdc) { static_cast<void>(hltdc); }
__attribute__((weak)) void HAL_LTDC_LineEventCallback(LTDC_HandleTypeDef* hltdc) { static_cast<void>(hltdc); }
__attribute__((weak)) void HAL_LTDC_ReloadEventCallback(LTDC_HandleTypeDef* hltdc) { static_cast<void>(hltdc); }
__attribute__((weak)) void HAL_LTDC_ErrorCallback(LTDC_HandleTypeDef* hltdc) { static_cast<void>(hltdc); }
}
