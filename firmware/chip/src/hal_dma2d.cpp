// DMA2D 2D accelerator.
#include "chip/hal_dma2d.hpp"

namespace {
// Runs interrupt-driven fills, copies and blends on the DMA2D. HAL_DMA2D_Init writes the mode and
// output format, HAL_DMA2D_ConfigLayer the format of an input layer, and the two start functions
// write size and addresses before setting START. A successful start returns with the handle's lock
// still held; HAL_DMA2D_IRQHandler or HAL_DMA2D_Abort gives it back, and until then further starts
// and layer changes get HAL_BUSY. The start functions read the mode back from CR, so
// initialisation has to come first.
constexpr uint32_t kAbortTimeoutMs = 1000u;

bool isAlphaOnly(uint32_t colorMode) { return colorMode == DMA2D_INPUT_A8 || colorMode == DMA2D_INPUT_A4; }

// Register-to-memory colour: an ARGB8888 word narrowed to the output format.
uint32_t outputColor(uint32_t argb, uint32_t colorMode) {
    // Each channel keeps only its top bits, without rounding. 0xFFFF8000 becomes 0xFC00 in RGB565:
    // red 31 << 11 is 0xF800 and green 32 << 5 is 0x0400.
    const uint32_t a = (argb >> 24) & 0xFFu;
    const uint32_t r = (argb >> 16) & 0xFFu;
    const uint32_t g = (argb >> 8) & 0xFFu;
    const uint32_t b = argb & 0xFFu;
    switch (colorMode) {
    case DMA2D_OUTPUT_ARGB8888:
        return argb;
    case DMA2D_OUTPUT_RGB888:
        return argb & 0x00FFFFFFu;
    case DMA2D_OUTPUT_RGB565:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case DMA2D_OUTPUT_ARGB1555:
        // Alpha shrinks to one bit: 0x7F becomes 0, 0x80 becomes 1.
        return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    default: // ARGB4444
        return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    }
}

// Both upper limits are the widths of the NLR fields. The callers combine the two values without
// masking, so a larger height would spill into the pixel count.
bool validSize(uint32_t width, uint32_t height) {
    return width >= 1u && width <= (DMA2D_NLR_PL >> DMA2D_NLR_PL_Pos) && height >= 1u && height <= DMA2D_NLR_NL;
}

// The meaning of `src` depends on the mode in CR: in register-to-memory mode it is an ARGB8888
// colour, otherwise the address of the foreground pixels. OCOLR expects the colour already in the
// output format, hence the conversion.
void setTransfer(DMA2D_HandleTypeDef* h, uint32_t src, uint32_t dst, uint32_t width, uint32_t height) {
    DMA2D_TypeDef* d = h->Instance;
    d->NLR = (width << DMA2D_NLR_PL_Pos) | height;
    d->OMAR = dst;
    const uint32_t mode = d->CR & DMA2D_CR_MODE;
    if (mode == DMA2D_R2M) {
        d->OCOLR = outputColor(src, h->Init.ColorMode);
    } else {
        d->FGMAR = src;
    }
}

HAL_StatusTypeDef start(DMA2D_HandleTypeDef* h) {
    DMA2D_TypeDef* d = h->Instance;
    // The interrupt handler switches off each enable it serves, so they are set again for every
    // transfer. This happens before START so that even a very short transfer finds them on.
    d->CR |= DMA2D_CR_TCIE | DMA2D_CR_TEIE | DMA2D_CR_CEIE;
    d->CR |= DMA2D_CR_START;
    return HAL_OK;
}
} // namespace

extern "C" {
HAL_StatusTypeDef HAL_DMA2D_Init(DMA2D_HandleTypeDef* hdma2d) {
    if (hdma2d == nullptr || hdma2d->Instance == nullptr) {
        return HAL_ERROR;
    }
    const DMA2D_InitTypeDef& in = hdma2d->Init;
    // Mode, ColorMode and OutputOffset are ORed into registers unmasked below, so out-of-range
    // values are refused here before they can reach neighbouring bits.
    if ((in.Mode & ~DMA2D_CR_MODE) != 0u || in.ColorMode > DMA2D_OUTPUT_ARGB4444 || in.OutputOffset > DMA2D_OOR_LO) {
        return HAL_ERROR;
    }
    // The board hook runs only on the first initialisation or after HAL_DMA2D_DeInit. Initialising
    // again in another state just rewrites the settings and leaves the lock as it is.
    if (hdma2d->State == HAL_DMA2D_STATE_RESET) {
        hdma2d->Lock = HAL_UNLOCKED;
        HAL_DMA2D_MspInit(hdma2d);
    }
    hdma2d->State = HAL_DMA2D_STATE_BUSY;
    DMA2D_TypeDef* d = hdma2d->Instance;
    d->CR = (d->CR & ~(DMA2D_CR_MODE | DMA2D_CR_LOM)) | in.Mode | ((in.LineOffsetMode & 1u) ? DMA2D_CR_LOM : 0u);
    d->OPFCCR = (d->OPFCCR & ~(DMA2D_OPFCCR_CM | DMA2D_OPFCCR_SB | DMA2D_OPFCCR_AI | DMA2D_OPFCCR_RBS)) | in.ColorMode |
                ((in.BytesSwap & 1u) ? DMA2D_OPFCCR_SB : 0u) | ((in.AlphaInverted & 1u) ? DMA2D_OPFCCR_AI : 0u) |
                ((in.RedBlueSwap & 1u) ? DMA2D_OPFCCR_RBS : 0u);
    d->OOR = (d->OOR & ~DMA2D_OOR_LO) | in.OutputOffset;
    hdma2d->ErrorCode = HAL_DMA2D_ERROR_NONE;
    hdma2d->State = HAL_DMA2D_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_DMA2D_Abort(DMA2D_HandleTypeDef* hdma2d) {
    DMA2D_TypeDef* d = hdma2d->Instance;
    // START is written as 0 so that the write carries only the abort request; the loop then waits
    // for the hardware to report START clear.
    d->CR = (d->CR & ~DMA2D_CR_START) | DMA2D_CR_ABORT;
    const bool stopped = chip::waitUntil([d] { return (d->CR & DMA2D_CR_START) == 0u; }, kAbortTimeoutMs);
    // Done on timeout as well, so a transfer that ends late raises no interrupt for a handle that
    // has already been unlocked.
    d->CR &= ~(DMA2D_CR_TCIE | DMA2D_CR_TEIE | DMA2D_CR_TWIE | DMA2D_CR_CAEIE | DMA2D_CR_CTCIE | DMA2D_CR_CEIE);
    if (!stopped) {
        hdma2d->ErrorCode |= HAL_DMA2D_ERROR_TIMEOUT;
        hdma2d->State = HAL_DMA2D_STATE_TIMEOUT;
        chip::unlock(hdma2d->Lock);
        return HAL_TIMEOUT;
    }
    hdma2d->State = HAL_DMA2D_STATE_READY;
    chip::unlock(hdma2d->Lock);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_DMA2D_DeInit(DMA2D_HandleTypeDef* hdma2d) {
    if (hdma2d == nullptr || hdma2d->Instance == nullptr) {
        return HAL_ERROR;
    }
    DMA2D_TypeDef* d = hdma2d->Instance;
    // A running transfer is stopped first. If that times out, the registers stay as they are and
    // the board hook is not called.
    if ((d->CR & DMA2D_CR_START) != 0u && HAL_DMA2D_Abort(hdma2d) != HAL_OK) {
        return HAL_ERROR;
    }
    d->CR = 0u;
    // Flags are cleared by writing ones to IFCR.
    d->IFCR = DMA2D_IFCR_CTEIF | DMA2D_IFCR_CTCIF | DMA2D_IFCR_CTWIF | DMA2D_IFCR_CAECIF | DMA2D_IFCR_CCTCIF |
              DMA2D_IFCR_CCEIF;
    d->FGOR = 0u;
    d->BGOR = 0u;
    d->FGPFCCR = 0u;
    d->BGPFCCR = 0u;
    d->OPFCCR = 0u;
    HAL_DMA2D_MspDeInit(hdma2d);
    hdma2d->ErrorCode = HAL_DMA2D_ERROR_NONE;
    // The reset state makes the next HAL_DMA2D_Init call the board hook again.
    hdma2d->State = HAL_DMA2D_STATE_RESET;
    chip::unlock(hdma2d->Lock);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_DMA2D_ConfigLayer(DMA2D_HandleTypeDef* hdma2d, uint32_t LayerIdx) {
    if (hdma2d == nullptr || LayerIdx >= MAX_DMA2D_LAYER) {
        return HAL_ERROR;
    }
    const DMA2D_LayerCfgTypeDef& c = hdma2d->LayerCfg[LayerIdx];
    if (c.InputColorMode > DMA2D_INPUT_A4 || c.AlphaMode > DMA2D_COMBINE_ALPHA || c.InputOffset > DMA2D_xGOR_LO) {
        return HAL_ERROR;
    }
    // The lock is also held during a transfer, so a layer cannot be changed while the hardware is
    // reading it. The argument checks come earlier and can return without releasing anything.
    if (!chip::tryLock(hdma2d->Lock)) {
        return HAL_BUSY;
    }
    hdma2d->State = HAL_DMA2D_STATE_BUSY;
    DMA2D_TypeDef* d = hdma2d->Instance;
    // Alpha-only formats take a whole ARGB word: alpha in the top byte, the colour below it.
    const uint32_t alpha = isAlphaOnly(c.InputColorMode) ? (c.InputAlpha >> 24) & 0xFFu : c.InputAlpha & 0xFFu;
    uint32_t pfccr = c.InputColorMode | (c.AlphaMode << DMA2D_xGPFCCR_AM_Pos) | (alpha << DMA2D_xGPFCCR_ALPHA_Pos) |
                     ((c.AlphaInverted & 1u) ? DMA2D_xGPFCCR_AI : 0u) | ((c.RedBlueSwap & 1u) ? DMA2D_xGPFCCR_RBS : 0u);
    if (LayerIdx == DMA2D_BACKGROUND_LAYER) {
        d->BGPFCCR = pfccr;
        d->BGOR = c.InputOffset;
        // With A8 or A4 input the pixels carry no colour, so it comes from the lower 24 bits:
        // InputAlpha 0x80FF0000 gives alpha 0x80 and colour 0xFF0000. For other formats the alpha
        // is the low byte and the colour register is not touched.
        if (isAlphaOnly(c.InputColorMode)) {
            d->BGCOLR = c.InputAlpha & 0x00FFFFFFu;
        }
    } else {
        // Chroma subsampling is applied to the foreground layer only; the mask keeps an oversized
        // value inside its field.
        pfccr |= (c.ChromaSubSampling << DMA2D_FGPFCCR_CSS_Pos) & DMA2D_FGPFCCR_CSS;
        d->FGPFCCR = pfccr;
        d->FGOR = c.InputOffset;
        if (isAlphaOnly(c.InputColorMode)) {
            d->FGCOLR = c.InputAlpha & 0x00FFFFFFu;
        }
    }
    hdma2d->State = HAL_DMA2D_STATE_READY;
    chip::unlock(hdma2d->Lock);
    return HAL_OK;
}

// Returns as soon as the transfer is started, so the source and destination memory must stay valid
// until a callback reports the end. Sizes are checked before the lock is taken, so a refused call
// leaves the handle unchanged.
HAL_StatusTypeDef HAL_DMA2D_Start_IT(DMA2D_HandleTypeDef* hdma2d, uint32_t pdata, uint32_t DstAddress,
                                     uint32_t Width, uint32_t Height) {
    if (hdma2d == nullptr || !validSize(Width, Height)) {
        return HAL_ERROR;
    }
    if (!chip::tryLock(hdma2d->Lock)) {
        return HAL_BUSY; // released by the dispatcher when the transfer ends
    }
    hdma2d->State = HAL_DMA2D_STATE_BUSY;
    setTransfer(hdma2d, pdata, DstAddress, Width, Height);
    return start(hdma2d);
}

HAL_StatusTypeDef HAL_DMA2D_BlendingStart_IT(DMA2D_HandleTypeDef* hdma2d, uint32_t SrcAddress1,
                                             uint32_t SrcAddress2, uint32_t DstAddress, uint32_t Width,
                                             uint32_t Height) {
    if (hdma2d == nullptr || !validSize(Width, Height)) {
        return HAL_ERROR;
    }
    if (!chip::tryLock(hdma2d->Lock)) {
        return HAL_BUSY;
    }
    hdma2d->State = HAL_DMA2D_STATE_BUSY;
    DMA2D_TypeDef* d = hdma2d->Instance;
    d->NLR = (Width << DMA2D_NLR_PL_Pos) | Height;
    d->OMAR = DstAddress;
    // The blend mode decides whether each source argument is an address or a colour. A fixed
    // colour goes into the layer's colour register as given, without the conversion used for
    // OCOLR.
    switch (d->CR & DMA2D_CR_MODE) {
    case DMA2D_M2M_BLEND_FG: // foreground is a fixed colour
        d->FGCOLR = SrcAddress1;
        d->BGMAR = SrcAddress2;
        break;
    case DMA2D_M2M_BLEND_BG: // background is a fixed colour
        d->FGMAR = SrcAddress1;
        d->BGCOLR = SrcAddress2;
        break;
    default:
        d->FGMAR = SrcAddress1;
        d->BGMAR = SrcAddress2;
        break;
    }
    return start(hdma2d);
}

void HAL_DMA2D_IRQHandler(DMA2D_HandleTypeDef* hdma2d) {
    DMA2D_TypeDef* d = hdma2d->Instance;
    // Flags and enables are sampled once, and a flag counts only if its enable was set too. Each
    // branch switches off the enable and clears the flag before it reports anything.
    const uint32_t isr = d->ISR;
    const uint32_t cr = d->CR;
    bool error = false;
    if ((isr & DMA2D_ISR_TEIF) != 0u && (cr & DMA2D_CR_TEIE) != 0u) {
        d->CR &= ~DMA2D_CR_TEIE;
        d->IFCR = DMA2D_IFCR_CTEIF;
        hdma2d->ErrorCode |= HAL_DMA2D_ERROR_TE;
        error = true;
    }
    if ((isr & DMA2D_ISR_CEIF) != 0u && (cr & DMA2D_CR_CEIE) != 0u) {
        d->CR &= ~DMA2D_CR_CEIE;
        d->IFCR = DMA2D_IFCR_CCEIF;
        hdma2d->ErrorCode |= HAL_DMA2D_ERROR_CE;
        error = true;
    }
    if ((isr & DMA2D_ISR_CAEIF) != 0u && (cr & DMA2D_CR_CAEIE) != 0u) {
        d->CR &= ~DMA2D_CR_CAEIE;
        d->IFCR = DMA2D_IFCR_CAECIF;
        hdma2d->ErrorCode |= HAL_DMA2D_ERROR_CAE;
        error = true;
    }
    // Several errors in one interrupt collect in ErrorCode and lead to a single callback.
    if (error) {
        hdma2d->State = HAL_DMA2D_STATE_ERROR;
        chip::unlock(hdma2d->Lock);
        if (hdma2d->XferErrorCallback != nullptr) {
            hdma2d->XferErrorCallback(hdma2d);
        }
    }
    // The line event fires once per enabling. The transfer is still running at this point, so
    // state and lock are left alone.
    if ((isr & DMA2D_ISR_TWIF) != 0u && (cr & DMA2D_CR_TWIE) != 0u) {
        d->CR &= ~DMA2D_CR_TWIE;
        d->IFCR = DMA2D_IFCR_CTWIF;
        HAL_DMA2D_LineEventCallback(hdma2d);
    }
    if ((isr & DMA2D_ISR_TCIF) != 0u && (cr & DMA2D_CR_TCIE) != 0u) {
        d->CR &= ~DMA2D_CR_TCIE;
        d->IFCR = DMA2D_IFCR_CTCIF;
        // State and lock are released before the callback so that it can start the next transfer
        // itself. The enable and flag were dealt with earlier for the same reason: doing it
        // afterwards would switch off the new transfer's interrupt.
        hdma2d->State = HAL_DMA2D_STATE_READY;
        chip::unlock(hdma2d->Lock);
        if (hdma2d->XferCpltCallback != nullptr) {
            hdma2d->XferCpltCallback(hdma2d);
        }
    }
}

// Weak defaults that do nothing; a strong definition elsewhere replaces them at link time.
__attribute__((weak)) void HAL_DMA2D_MspInit(DMA2D_HandleTypeDef* hdma2d) { static_cast<void>(hdma2d); }
__attribute__((weak)) void HAL_DMA2D_MspDeInit(DMA2D_HandleTypeDef* hdma2d) { static_cast<void>(hdma2d); }
__attribute__((weak)) void HAL_DMA2D_LineEventCallback(DMA2D_HandleTypeDef* hdma2d) { static_cast<void>(hdma2d); }
}
