// Chip library operations on register blocks in ordinary memory: what the set-up values become in
// the registers, the handle states and the dispatchers. The expected register values are computed
// here from the panel, timer and colour definitions, not from the library's own arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "board/board.hpp"

namespace {

// A zeroed memory window standing in for a peripheral's register block.
template <typename Block, size_t Bytes = sizeof(Block)>
struct FakeBlock {
    // The byte count is rounded up to whole words. A size larger than the block type is allowed:
    // the LTDC fixture asks for 0x200 bytes, so that the layer registers at 0x84 and 0x104 lie
    // inside the window.
    alignas(8) std::array<uint32_t, (Bytes + 3) / 4> words{};
    Block* get() { return reinterpret_cast<Block*>(words.data()); }
    // Takes a byte offset, as register maps give them, and turns it into a word index: 0x2C reads
    // words[11]. There is no bounds check, so the offset must stay inside the window.
    uint32_t at(size_t offset) const { return words[offset / 4]; }
};

// ---------------------------------------------------------------------------------------------------
// LTDC
// ---------------------------------------------------------------------------------------------------
int lineEvents = 0;
} // namespace

// The library's dispatcher calls this function by name, so it needs C linkage and has to stand
// outside the unnamed namespace, where it would get internal linkage and the library could not
// reach it.
extern "C" void HAL_LTDC_LineEventCallback(LTDC_HandleTypeDef*) { ++lineEvents; }

namespace {

// Gives each LTDC test a fresh zeroed window and a handle filled with the panel timings, but
// leaves the call to HAL_LTDC_Init to the test itself.
class LtdcOnFakeBlock : public ::testing::Test {
protected:
    void SetUp() override {
        h_ = LTDC_HandleTypeDef{};
        h_.Instance = block_.get();
        // The panel: sync 30/10, back porch 46/23, active 1024 x 600, front porch 6/22.
        constexpr uint32_t hsw = 30, hbp = 46, aw = 1024, hfp = 6;
        constexpr uint32_t vsh = 10, vbp = 23, ah = 600, vfp = 22;
        // Each field is a running total minus one, because the controller counts from zero.
        // Horizontally that gives 29, 30 + 46 - 1 = 75, then 1099 and 1105; vertically 9, 32, 632
        // and 654.
        h_.Init.HorizontalSync = hsw - 1;
        h_.Init.AccumulatedHBP = hsw + hbp - 1;
        h_.Init.AccumulatedActiveW = hsw + hbp + aw - 1;
        h_.Init.TotalWidth = hsw + hbp + aw + hfp - 1;
        h_.Init.VerticalSync = vsh - 1;
        h_.Init.AccumulatedVBP = vsh + vbp - 1;
        h_.Init.AccumulatedActiveH = vsh + vbp + ah - 1;
        h_.Init.TotalHeigh = vsh + vbp + ah + vfp - 1;
        // The colour structure starts with blue, then green, then red. Red 0x33 therefore ends up
        // in the top byte of the 24-bit register value, which reads 0x332211.
        h_.Init.Backcolor = LTDC_ColorTypeDef{0x11, 0x22, 0x33, 0};
        h_.Instance = reinterpret_cast<LTDC_TypeDef*>(block_.words.data());
        // The counter is shared by the whole program, so it must return to zero here or events
        // from an earlier test would be counted again.
        lineEvents = 0;
    }

    // The window is given relative to the active area, so it starts at 0,0 through the zeroed
    // fields; the library adds sync and back porch. A fresh copy is returned, which lets a test
    // spoil single fields.
    static LTDC_LayerCfgTypeDef frameBufferLayer() {
        LTDC_LayerCfgTypeDef c{};
        c.WindowX1 = 1024;
        c.WindowY1 = 600;
        c.PixelFormat = LTDC_PIXEL_FORMAT_RGB565;
        c.Alpha = 255;
        c.BlendingFactor1 = LTDC_BLENDING_FACTOR1_CA;
        c.BlendingFactor2 = LTDC_BLENDING_FACTOR2_CA;
        c.FBStartAdress = 0xD0000000u;
        c.ImageWidth = 1024;
        c.ImageHeight = 600;
        return c;
    }

    // Byte offsets of the two layers' register groups, 0x80 apart. Adding a register's offset
    // within the group gives its place in the window.
    static constexpr size_t kLayer0 = 0x84, kLayer1 = 0x104;
    FakeBlock<LTDC_TypeDef, 0x200> block_;
    LTDC_HandleTypeDef h_{};
};

TEST_F(LtdcOnFakeBlock, InitProgramsTheTimingsAndSwitchesTheControllerOn) {
    ASSERT_EQ(HAL_LTDC_Init(&h_), HAL_OK);
    // Horizontal values sit in the upper half of these four timing registers and vertical values
    // in the lower half.
    EXPECT_EQ(block_.at(0x08), (29u << 16) | 9u);     // SSCR
    EXPECT_EQ(block_.at(0x0C), (75u << 16) | 32u);    // BPCR
    EXPECT_EQ(block_.at(0x10), (1099u << 16) | 632u); // AWCR
    EXPECT_EQ(block_.at(0x14), (1105u << 16) | 654u); // TWCR
    EXPECT_EQ(block_.at(0x2C), 0x332211u);            // BCCR: red, green, blue
    // The mask picks the four polarity bits 28 to 31 and the enable bit 0. The polarity fields
    // were left at zero in the set-up, so the enable bit alone may remain.
    EXPECT_EQ(block_.at(0x18) & 0xF0000001u, 1u) << "active-low polarities, controller enabled";
    EXPECT_EQ(h_.State, HAL_LTDC_STATE_READY);
}

TEST_F(LtdcOnFakeBlock, LayerWindowPitchAndAddressFollowThePanel) {
    ASSERT_EQ(HAL_LTDC_Init(&h_), HAL_OK);
    const LTDC_LayerCfgTypeDef layer = frameBufferLayer();
    ASSERT_EQ(HAL_LTDC_ConfigLayer(&h_, &layer, 0), HAL_OK);
    // The window opens one clock after sync + back porch and closes at the end of the active area.
    EXPECT_EQ(block_.at(kLayer0 + 0x04), ((30u + 46u + 1024u - 1u) << 16) | (30u + 46u));
    // Same rule vertically: the first line is 10 + 23 = 33 in the lower half, the last is 33 + 600
    // - 1 = 632 in the upper half, equal to the end of the active area in AWCR.
    EXPECT_EQ(block_.at(kLayer0 + 0x08), ((10u + 23u + 600u - 1u) << 16) | (10u + 23u));
    EXPECT_EQ(block_.at(kLayer0 + 0x10), 2u);                           // RGB565
    EXPECT_EQ(block_.at(kLayer0 + 0x14), 255u);                         // constant alpha
    EXPECT_EQ(block_.at(kLayer0 + 0x28), 0xD0000000u);                  // frame buffer
    // Both halves count bytes. 1024 pixels of 2 bytes give a pitch of 2048, and the line length
    // field carries 7 more, 2055.
    EXPECT_EQ(block_.at(kLayer0 + 0x2C), ((1024u * 2u) << 16) | (1024u * 2u + 7u)); // pitch, line length
    EXPECT_EQ(block_.at(kLayer0 + 0x30), 600u);
    EXPECT_EQ(block_.at(kLayer0) & 1u, 1u) << "layer enabled";
    // Layer registers are shadowed and take effect at a reload, so the configuration has to
    // request one. The request bit stays readable here because plain memory does not clear it as
    // the controller would.
    EXPECT_EQ(block_.at(0x24) & 1u, 1u) << "immediate reload";
    EXPECT_EQ(block_.at(kLayer1), 0u) << "the other layer untouched";
}

TEST_F(LtdcOnFakeBlock, BadLayerIndexOrWindowIsRefusedWithoutTouchingRegisters) {
    ASSERT_EQ(HAL_LTDC_Init(&h_), HAL_OK);
    LTDC_LayerCfgTypeDef layer = frameBufferLayer();
    EXPECT_EQ(HAL_LTDC_ConfigLayer(&h_, &layer, 2), HAL_ERROR);
    layer.WindowX0 = 10;
    layer.WindowX1 = 5;
    EXPECT_EQ(HAL_LTDC_ConfigLayer(&h_, &layer, 0), HAL_ERROR);
    // Checked after both refusals: the layer's control register still holds zero, so neither the
    // bad index 2 nor the window from 10 back to 5 switched the layer on.
    EXPECT_EQ(block_.at(kLayer0), 0u);
    EXPECT_EQ(HAL_LTDC_ConfigLayer(&h_, nullptr, 0), HAL_ERROR);
}

TEST_F(LtdcOnFakeBlock, LineEventIsArmedThenDispatchedOnceAndDisarmed) {
    ASSERT_EQ(HAL_LTDC_Init(&h_), HAL_OK);
    ASSERT_EQ(HAL_LTDC_ProgramLineEvent(&h_, 31), HAL_OK);
    EXPECT_EQ(block_.at(0x40), 31u);
    EXPECT_EQ(block_.at(0x34) & LTDC_IER_LIE, LTDC_IER_LIE);

    // Written straight into the status word, since no controller is behind the block to raise the
    // flag.
    block_.words[0x38 / 4] = LTDC_ISR_LIF; // the line is reached
    HAL_LTDC_IRQHandler(&h_);
    EXPECT_EQ(lineEvents, 1);
    EXPECT_EQ(block_.at(0x34) & LTDC_IER_LIE, 0u) << "line interrupt disabled by the dispatcher";
    // Compared without a mask: clearing is a write to a separate register, and the fake simply
    // keeps the last value written there. The status word itself does not change.
    EXPECT_EQ(block_.at(0x3C), LTDC_ICR_CLIF) << "flag cleared";

    // This second call proves that the dispatcher looks at the interrupt enable as well as the
    // flag. Going by the flag alone, it would count a second event.
    HAL_LTDC_IRQHandler(&h_); // flag still set in the fake, but the interrupt is disabled
    EXPECT_EQ(lineEvents, 1);
    // 0x7FF is the largest value that fits in 11 bits, so 0x800 is the first one to be refused.
    EXPECT_EQ(HAL_LTDC_ProgramLineEvent(&h_, 0x800), HAL_ERROR) << "beyond the 11-bit line field";
}

// ---------------------------------------------------------------------------------------------------
// DMA2D
// ---------------------------------------------------------------------------------------------------
int completions = 0;
int errors = 0;
void onComplete(DMA2D_HandleTypeDef*) { ++completions; }
void onError(DMA2D_HandleTypeDef*) { ++errors; }

class Dma2dOnFakeBlock : public ::testing::Test {
protected:
    // The callbacks are stored before the initialisation, which has to leave them in place. If the
    // assertion at the end fails, GoogleTest does not run the test body, so the tests can rely on
    // a ready handle in memory-to-memory mode.
    void SetUp() override {
        h_ = DMA2D_HandleTypeDef{};
        h_.Instance = block_.get();
        h_.Init.Mode = DMA2D_M2M;
        h_.Init.ColorMode = DMA2D_OUTPUT_RGB565;
        h_.XferCpltCallback = onComplete;
        h_.XferErrorCallback = onError;
        completions = 0;
        errors = 0;
        ASSERT_EQ(HAL_DMA2D_Init(&h_), HAL_OK);
    }
    uint32_t reg(size_t offset) const { return block_.at(offset); }
    // Replaces the whole status word instead of adding to it. A flag from an earlier round would
    // otherwise linger, because writing the clear register has no effect on this word in plain
    // memory.
    void raise(uint32_t isr) { block_.words[0x04 / 4] = isr; }

    FakeBlock<DMA2D_TypeDef> block_;
    DMA2D_HandleTypeDef h_{};
};

TEST_F(Dma2dOnFakeBlock, RegisterToMemoryNarrowsTheColourToTheOutputFormat) {
    struct Case {
        uint32_t outputMode;
        uint32_t argb;
        uint32_t expected;
    };
    // Narrowing drops the low bits of each channel without rounding. For 0xFF6141CF in RGB565, red
    // 0x61 becomes 12, green 0x41 becomes 16 and blue 0xCF becomes 25, together 0x6219. In
    // ARGB1555 alpha 0x80 leaves its top bit, 1.
    const Case cases[] = {
        {DMA2D_OUTPUT_RGB565, 0xFF6141CFu, (0x61u >> 3 << 11) | (0x41u >> 2 << 5) | (0xCFu >> 3)},
        {DMA2D_OUTPUT_RGB565, 0xFFFFFFFFu, 0xFFFFu},
        {DMA2D_OUTPUT_RGB565, 0x00000000u, 0x0000u},
        {DMA2D_OUTPUT_ARGB8888, 0x80102030u, 0x80102030u},
        {DMA2D_OUTPUT_RGB888, 0x80102030u, 0x102030u},
        {DMA2D_OUTPUT_ARGB1555, 0x80F80800u, (1u << 15) | (0x1Fu << 10) | (0x01u << 5)},
        {DMA2D_OUTPUT_ARGB4444, 0xF0A05010u, 0xFA51u},
    };
    for (const Case& c : cases) {
        h_.Init.Mode = DMA2D_R2M;
        h_.Init.ColorMode = c.outputMode;
        // Initialised again for each case, because the mode and output format reach the registers
        // through this call and the fixture had chosen memory-to-memory.
        ASSERT_EQ(HAL_DMA2D_Init(&h_), HAL_OK);
        ASSERT_EQ(HAL_DMA2D_Start_IT(&h_, c.argb, 0xD0000100u, 20, 10), HAL_OK);
        EXPECT_EQ(reg(0x38), c.expected) << std::hex << c.argb << " mode " << c.outputMode;
        EXPECT_EQ(reg(0x3C), 0xD0000100u);
        // Pixels per line are in the upper half and the number of lines in the lower half.
        EXPECT_EQ(reg(0x44), (20u << 16) | 10u);
        EXPECT_EQ(reg(0x00) & DMA2D_CR_MODE, DMA2D_R2M);
        raise(DMA2D_ISR_TCIF);
        // Dispatching the completion makes the handle ready again; without it the start in the
        // next round would be answered with HAL_BUSY.
        HAL_DMA2D_IRQHandler(&h_);
    }
    EXPECT_EQ(completions, static_cast<int>(std::size(cases)));
}

TEST_F(Dma2dOnFakeBlock, OneTransferAtATimeUntilTheCompletionInterrupt) {
    ASSERT_EQ(HAL_DMA2D_Start_IT(&h_, 0x24000000u, 0xD0000000u, 8, 8), HAL_OK);
    EXPECT_EQ(reg(0x0C), 0x24000000u) << "memory-to-memory reads the foreground";
    EXPECT_EQ(reg(0x00) & (DMA2D_CR_START | DMA2D_CR_TCIE | DMA2D_CR_TEIE | DMA2D_CR_CEIE),
              DMA2D_CR_START | DMA2D_CR_TCIE | DMA2D_CR_TEIE | DMA2D_CR_CEIE);
    // Nothing completes on its own in plain memory, so the handle stays busy until the flag is
    // raised below. A second transfer, a blend and a layer change are all turned away in that
    // time.
    EXPECT_EQ(HAL_DMA2D_Start_IT(&h_, 0x24000000u, 0xD0000000u, 8, 8), HAL_BUSY);
    EXPECT_EQ(HAL_DMA2D_BlendingStart_IT(&h_, 1, 2, 3, 8, 8), HAL_BUSY);
    EXPECT_EQ(HAL_DMA2D_ConfigLayer(&h_, 1), HAL_BUSY);

    raise(DMA2D_ISR_TCIF);
    HAL_DMA2D_IRQHandler(&h_);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(reg(0x08), DMA2D_IFCR_CTCIF);
    EXPECT_EQ(h_.State, HAL_DMA2D_STATE_READY);
    EXPECT_EQ(HAL_DMA2D_Start_IT(&h_, 0x24000000u, 0xD0000000u, 8, 8), HAL_OK);
}

TEST_F(Dma2dOnFakeBlock, ErrorsReachTheErrorCallbackAndReleaseTheHandle) {
    // The second round starts without a new initialisation, which shows that a handle in the error
    // state accepts the next transfer.
    for (uint32_t flag : {DMA2D_ISR_TEIF, DMA2D_ISR_CEIF}) {
        ASSERT_EQ(HAL_DMA2D_Start_IT(&h_, 0, 0xD0000000u, 4, 4), HAL_OK);
        raise(flag);
        HAL_DMA2D_IRQHandler(&h_);
        EXPECT_EQ(h_.State, HAL_DMA2D_STATE_ERROR);
        EXPECT_EQ(completions, 0);
    }
    EXPECT_EQ(errors, 2);
    // Error bits accumulate: the first round leaves the transfer error and the second adds the
    // configuration error, so a new start does not reset the code.
    EXPECT_EQ(h_.ErrorCode, HAL_DMA2D_ERROR_TE | HAL_DMA2D_ERROR_CE);
}

TEST_F(Dma2dOnFakeBlock, BlendingReadsForegroundAndBackgroundAndWritesTheOutput) {
    h_.Init.Mode = DMA2D_M2M_BLEND;
    ASSERT_EQ(HAL_DMA2D_Init(&h_), HAL_OK);
    // Background and output share one address, the usual way to blend an image in place over what
    // the frame buffer already shows.
    ASSERT_EQ(HAL_DMA2D_BlendingStart_IT(&h_, 0x08001000u, 0xD0000800u, 0xD0000800u, 1024, 600), HAL_OK);
    EXPECT_EQ(reg(0x0C), 0x08001000u); // FGMAR
    EXPECT_EQ(reg(0x14), 0xD0000800u); // BGMAR
    EXPECT_EQ(reg(0x3C), 0xD0000800u); // OMAR
    EXPECT_EQ(reg(0x44), (1024u << 16) | 600u);
}

TEST_F(Dma2dOnFakeBlock, LayerSetUpSplitsTheColourWordOfAlphaOnlyFormats) {
    struct Case {
        uint32_t colorMode, alphaMode, inputAlpha, expectedPfccr, expectedColour;
    };
    // Alpha goes to bits 24 to 31 and the alpha mode to bits 16 and 17. For A4 and A8 the input
    // word carries alpha in its top byte and the colour below: 0x80123456 splits into 0x80 and
    // 0x123456. For RGB565 the word is the plain alpha value, here 100.
    const Case cases[] = {
        // A4 glyph, colour white, alpha 255 in the top byte.
        {DMA2D_INPUT_A4, DMA2D_NO_MODIF_ALPHA, 0xFFFFFFFFu, 0xFF000000u | DMA2D_INPUT_A4, 0xFFFFFFu},
        // A8 with a colour word and replaced alpha 0x80.
        {DMA2D_INPUT_A8, DMA2D_REPLACE_ALPHA, 0x80123456u, 0x80000000u | (1u << 16) | DMA2D_INPUT_A8, 0x123456u},
        // RGB565 image at alpha 100, combined with the pixel alpha.
        {DMA2D_INPUT_RGB565, DMA2D_COMBINE_ALPHA, 100u, (100u << 24) | (2u << 16) | DMA2D_INPUT_RGB565, 0u},
    };
    for (const Case& c : cases) {
        // The colour register is written for the alpha-only formats alone. Without this reset the
        // RGB565 case would still read 0x123456 from the case before it, instead of zero.
        block_.words[0x20 / 4] = 0;
        h_.LayerCfg[1] = DMA2D_LayerCfgTypeDef{};
        // The offset is the number of pixels skipped after each line: a 16-pixel-wide piece of a
        // 1024-pixel row skips 1008.
        h_.LayerCfg[1].InputOffset = 1024 - 16;
        h_.LayerCfg[1].InputColorMode = c.colorMode;
        h_.LayerCfg[1].AlphaMode = c.alphaMode;
        h_.LayerCfg[1].InputAlpha = c.inputAlpha;
        ASSERT_EQ(HAL_DMA2D_ConfigLayer(&h_, 1), HAL_OK);
        EXPECT_EQ(reg(0x1C), c.expectedPfccr) << std::hex << c.inputAlpha;
        EXPECT_EQ(reg(0x20), c.expectedColour);
        EXPECT_EQ(reg(0x10), 1024u - 16u);
    }
    EXPECT_EQ(HAL_DMA2D_ConfigLayer(&h_, 2), HAL_ERROR);
}

TEST_F(Dma2dOnFakeBlock, TransferSizesOutsideTheCountersAreRefused) {
    // Zero is refused in either direction. The upper limits come from the field widths: 14 bits
    // for pixels per line, so 0x3FFF is the largest, and 16 bits for lines, so 0xFFFF is.
    EXPECT_EQ(HAL_DMA2D_Start_IT(&h_, 0, 0, 0, 10), HAL_ERROR);
    EXPECT_EQ(HAL_DMA2D_Start_IT(&h_, 0, 0, 10, 0), HAL_ERROR);
    EXPECT_EQ(HAL_DMA2D_Start_IT(&h_, 0, 0, 0x4000, 10), HAL_ERROR);
    EXPECT_EQ(HAL_DMA2D_Start_IT(&h_, 0, 0, 10, 0x10000), HAL_ERROR);
    EXPECT_EQ(reg(0x00) & DMA2D_CR_START, 0u);
}

// ---------------------------------------------------------------------------------------------------
// Timer
// ---------------------------------------------------------------------------------------------------
TEST(TimerOnFakeBlock, BacklightChannelRunsAtOneKilohertzAndHalfDuty) {
    FakeBlock<TIM_TypeDef> block;
    TIM_HandleTypeDef h{};
    h.Instance = block.get();
    // Prescaler and period registers hold their divisor minus one: 100 MHz / 100 / 1000 gives 1
    // kHz. A pulse of 500 out of 1000 counts is then half duty.
    h.Init.Prescaler = 99;
    h.Init.Period = 999;
    h.Init.CounterMode = TIM_COUNTERMODE_UP;
    h.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_ENABLE;
    ASSERT_EQ(HAL_TIM_PWM_Init(&h), HAL_OK);
    TIM_OC_InitTypeDef oc{};
    oc.OCMode = TIM_OCMODE_PWM1;
    oc.Pulse = 500;
    ASSERT_EQ(HAL_TIM_PWM_ConfigChannel(&h, &oc, TIM_CHANNEL_4), HAL_OK);
    EXPECT_EQ(block.at(0x00) & TIM_CR1_CEN, 0u) << "not running before the start";
    ASSERT_EQ(HAL_TIM_PWM_Start(&h, TIM_CHANNEL_4), HAL_OK);

    const uint32_t timerClock = 100000000u;
    const uint32_t psc = block.at(0x28), arr = block.at(0x2C), ccr4 = block.at(0x40);
    EXPECT_EQ(timerClock / (psc + 1) / (arr + 1), 1000u);
    EXPECT_EQ(ccr4 * 100 / (arr + 1), 50u);
    EXPECT_EQ((block.at(0x1C) >> 12) & 7u, 6u) << "channel 4 in PWM mode 1";
    EXPECT_NE(block.at(0x1C) & TIM_CCMR2_OC4PE, 0u) << "compare preload";
    // Channels 3 and 4 share this mode register, channel 3 in the low byte, so setting up one must
    // preserve the other's half.
    EXPECT_EQ(block.at(0x1C) & 0xFFu, 0u) << "channel 3 untouched";
    EXPECT_EQ(block.at(0x20), TIM_CCER_CC4E) << "only channel 4 output on, active high";
    // The direction bit is in the mask but missing from the expected value: it must be clear,
    // which means counting up.
    EXPECT_EQ(block.at(0x00) & (TIM_CR1_CEN | TIM_CR1_ARPE | TIM_CR1_DIR), TIM_CR1_CEN | TIM_CR1_ARPE);
    EXPECT_EQ(HAL_TIM_PWM_Start(&h, TIM_CHANNEL_4), HAL_ERROR) << "already started";
    EXPECT_EQ(HAL_TIM_PWM_ConfigChannel(&h, &oc, 0x5), HAL_ERROR);
}

// ---------------------------------------------------------------------------------------------------
// UART
// ---------------------------------------------------------------------------------------------------
TEST(UartOnFakeBlock, TransmitRefusesBeforeSetUpAndBadArguments) {
    FakeBlock<USART_TypeDef> block;
    // The polled transmission waits for these two flags. With both set from the start it never has
    // to wait, and the 1000 ms timeout does not come into play.
    block.get()->ISR = USART_ISR_TXE | USART_ISR_TC;
    UART_HandleTypeDef h{};
    h.Instance = block.get();
    const uint8_t text[] = "ok";
    EXPECT_EQ(HAL_UART_Transmit(&h, text, 2, 1000), HAL_BUSY) << "not set up";
    // Set by hand in place of a full initialisation; the zeroed handle counts as not set up, hence
    // the HAL_BUSY above.
    h.gState = HAL_UART_STATE_READY;
    EXPECT_EQ(HAL_UART_Transmit(&h, nullptr, 2, 1000), HAL_ERROR);
    EXPECT_EQ(HAL_UART_Transmit(&h, text, 0, 1000), HAL_ERROR);
    EXPECT_EQ(HAL_UART_Transmit(&h, text, 2, 1000), HAL_OK);
    // The transmit register keeps the last byte written, so 'k' shows that the loop reached the
    // end of the text.
    EXPECT_EQ(block.at(0x28), uint32_t('k'));
    EXPECT_EQ(h.TxXferCount, 0u);
    EXPECT_EQ(h.gState, HAL_UART_STATE_READY);
}

// ---------------------------------------------------------------------------------------------------
// Pins
// ---------------------------------------------------------------------------------------------------
uint32_t field(uint32_t reg, uint32_t pin, uint32_t width) { return (reg >> (pin * width)) & ((1u << width) - 1u); }

TEST(PinsOnFakeBlock, ReinitialisedPinTakesItsNewModeAndKeepsItsLatch) {
    FakeBlock<GPIO_TypeDef> block;
    GPIO_TypeDef* port = block.get();
    // The bus pins: levels first, then push-pull outputs with pull-ups (as the board sets them up).
    HAL_GPIO_WritePin(port, GPIO_PIN_7 | GPIO_PIN_8, GPIO_PIN_SET);
    EXPECT_EQ(block.at(0x18), uint32_t(GPIO_PIN_7 | GPIO_PIN_8)) << "set half of BSRR";
    // In plain memory a write to BSRR does not reach ODR, so the test copies the effect by hand.
    // The latch check further down depends on this value.
    port->ODR = GPIO_PIN_7 | GPIO_PIN_8; // what the set request does to the latch

    GPIO_InitTypeDef init{GPIO_PIN_7 | GPIO_PIN_8, GPIO_MODE_OUTPUT_PP, GPIO_PULLUP, GPIO_SPEED_FREQ_LOW, 0};
    HAL_GPIO_Init(port, &init);
    GPIO_InitTypeDef af{GPIO_PIN_9, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_VERY_HIGH, GPIO_AF7_USART1};
    HAL_GPIO_Init(port, &af);

    struct Expect {
        uint32_t pin, mode, pull, speed, af;
    };
    const Expect before[] = {{7, 1, 1, 0, 0}, {8, 1, 1, 0, 0}, {9, 2, 0, 3, 7}};
    for (const Expect& e : before) {
        EXPECT_EQ(field(block.at(0x00), e.pin, 2), e.mode) << "pin " << e.pin;
        EXPECT_EQ(field(block.at(0x0C), e.pin, 2), e.pull) << "pin " << e.pin;
        EXPECT_EQ(field(block.at(0x08), e.pin, 2), e.speed) << "pin " << e.pin;
        // The alternate function needs 4 bits per pin, so it is spread over two registers of eight
        // pins each. Pin 9 is found in the word at 0x24, bits 4 to 7.
        EXPECT_EQ(field(block.at(0x20 + 4 * (e.pin / 8)), e.pin % 8, 4), e.af) << "pin " << e.pin;
    }

    // The data line turns to input and back: only its mode changes, the latch stays.
    init = GPIO_InitTypeDef{GPIO_PIN_8, GPIO_MODE_INPUT, GPIO_PULLUP, GPIO_SPEED_FREQ_LOW, 0};
    HAL_GPIO_Init(port, &init);
    // Pin 8 now reads as input while its neighbours 7 and 9 keep their modes, so the library
    // changes just the two bits of the pin it was given.
    EXPECT_EQ(field(block.at(0x00), 8, 2), 0u);
    EXPECT_EQ(field(block.at(0x00), 7, 2), 1u);
    EXPECT_EQ(field(block.at(0x00), 9, 2), 2u);
    init.Mode = GPIO_MODE_OUTPUT_PP;
    HAL_GPIO_Init(port, &init);
    EXPECT_EQ(field(block.at(0x00), 8, 2), 1u);
    EXPECT_EQ(block.at(0x14), uint32_t(GPIO_PIN_7 | GPIO_PIN_8)) << "output latch untouched by re-initialisation";

    HAL_GPIO_WritePin(port, GPIO_PIN_8, GPIO_PIN_RESET);
    EXPECT_EQ(block.at(0x18), uint32_t(GPIO_PIN_8) << 16) << "reset half of BSRR";

    port->IDR = GPIO_PIN_7;
    EXPECT_EQ(HAL_GPIO_ReadPin(port, GPIO_PIN_7), GPIO_PIN_SET);
    EXPECT_EQ(HAL_GPIO_ReadPin(port, GPIO_PIN_8), GPIO_PIN_RESET);
}

// ---------------------------------------------------------------------------------------------------
// Priorities
// ---------------------------------------------------------------------------------------------------
TEST(Priorities, FourPreemptionBitsUnderGroupFour) {
    struct Case {
        uint32_t group, preempt, sub, expected;
    };
    // The group decides how the four priority bits are shared. Group 4 gives all to preemption, so
    // sub-priority 3 vanishes and 6 stays 6. Group 2 splits them two and two: 3 * 4 + 1 = 13.
    // Group 0 leaves none for preemption, so 5 is dropped and 7 remains.
    const Case cases[] = {
        {NVIC_PRIORITYGROUP_4, 9, 0, 9},  {NVIC_PRIORITYGROUP_4, 6, 3, 6},  {NVIC_PRIORITYGROUP_4, 0, 0, 0},
        {NVIC_PRIORITYGROUP_4, 15, 0, 15}, {NVIC_PRIORITYGROUP_2, 3, 1, 13}, {NVIC_PRIORITYGROUP_0, 5, 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chip::encodePriority(c.group, c.preempt, c.sub), c.expected)
            << "group " << c.group << " preempt " << c.preempt << " sub " << c.sub;
    }
}

} // namespace
