// The board's blit engine end to end in the twin: records go through the queue, TargetDMA programs the
// DMA2D model through the chip library, the model moves the pixels in SDRAM and its completion
// interrupt advances the queue. The registers are checked as the model saw them, and the pixels are
// held against the software blit executor run on a copy of the same frame buffer, with constant colours
// widened to full range as the engine's colour word carries them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SoftwareBlitExecutor.hpp"
#include "TargetDMA.hpp"
#include "TargetHAL.hpp"
#include "chip/hal.hpp"
#include "dma2d.hpp"
#include "gui/core/OSWrappers.hpp"
#include "gui/render/Bitmap.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "twin/board.hpp"

// The board layer owns the handle; this test stands in for it.
extern "C" {
DMA2D_HandleTypeDef hdma2d;
}

namespace gui {
// A failed assertion stops this process, as it stops the board; tests expect it in a death test.
void assertionFailed(const char* condition, const char*, int, const char*)
{
    std::fprintf(stderr, "assertion \"%s\" failed\n", condition);
    std::abort();
}
} // namespace gui

namespace {

using twin::dma2d::RegOffset;
namespace d = twin::dma2d;

constexpr uint32_t kFb = 0xD0000000;
constexpr uint32_t kSrc = 0xD0400000;
constexpr int kW = 1024;
constexpr int kH = 600;

class NullTouch : public gui::TouchController {
public:
    void init() override {}
    bool sampleTouch(int32_t&, int32_t&) override { return false; }
};

void dma2dIrq() { HAL_DMA2D_IRQHandler(&hdma2d); }

uint16_t* fb() { return reinterpret_cast<uint16_t*>(uintptr_t(kFb)); }
uint8_t* src() { return reinterpret_cast<uint8_t*>(uintptr_t(kSrc)); }

// One board, engine and HAL for the whole test program: the HAL is a singleton.
struct Rig {
    Rig()
    {
        twin::mapChipMemory();
        board = std::make_unique<twin::Board>();
        static twin::Handler vectors[16 + 150] = {};
        vectors[16 + 90] = &dma2dIrq;
        board->core().setVectorTable(vectors, 16 + 150);
        RCC->AHB3ENR = RCC->AHB3ENR | RCC_AHB3ENR_DMA2DEN;
        // The SDRAM controller with the board's geometry and timing, at the reset clocks (FMC kernel
        // clock 64 MHz, so a 32 MHz SDRAM clock) and without refresh: the DMA2D's transfers take the
        // SDRAM's time.
        __HAL_RCC_FMC_CLK_ENABLE();
        SDRAM_HandleTypeDef sdram{};
        sdram.Instance = FMC_SDRAM_DEVICE;
        sdram.Init.SDBank = FMC_SDRAM_BANK2;
        sdram.Init.ColumnBitsNumber = FMC_SDRAM_COLUMN_BITS_NUM_8;
        sdram.Init.RowBitsNumber = FMC_SDRAM_ROW_BITS_NUM_12;
        sdram.Init.MemoryDataWidth = FMC_SDRAM_MEM_BUS_WIDTH_16;
        sdram.Init.InternalBankNumber = FMC_SDRAM_INTERN_BANKS_NUM_4;
        sdram.Init.CASLatency = FMC_SDRAM_CAS_LATENCY_3;
        sdram.Init.SDClockPeriod = FMC_SDRAM_CLOCK_PERIOD_2;
        sdram.Init.ReadPipeDelay = FMC_SDRAM_RPIPE_DELAY_1;
        const FMC_SDRAM_TimingTypeDef timing{2, 7, 4, 6, 2, 2, 2};
        EXPECT_EQ(HAL_SDRAM_Init(&sdram, &timing), HAL_OK);
        // The start values the board's DMA2D set-up leaves in the handle.
        hdma2d.Init.Mode = DMA2D_M2M;
        hdma2d.Init.ColorMode = DMA2D_OUTPUT_RGB565;
        hdma2d.Init.OutputOffset = 0;
        hdma2d.Init.LineOffsetMode = DMA2D_LOM_PIXELS;
        dma.initialize();
        model = board->find<twin::Dma2d>();
    }
    std::unique_ptr<twin::Board> board;
    TargetDMA dma;
    gui::LCD16bpp lcd;
    NullTouch touch;
    TargetHAL hal{dma, lcd, touch, kW, kH};
    twin::Dma2d* model = nullptr;
};

Rig& rig()
{
    static Rig r;
    return r;
}

// Deterministic test data.
uint32_t next(uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

void fillFrameBuffer(uint32_t seed)
{
    for (int i = 0; i < kW * kH; ++i) {
        fb()[i] = uint16_t(next(seed));
    }
}

void fillSource(uint32_t seed, size_t bytes, bool argb)
{
    for (size_t i = 0; i < bytes; ++i) {
        src()[i] = uint8_t(next(seed));
    }
    if (argb) {
        // Many fully transparent and fully opaque pixels, as real artwork has.
        for (size_t i = 3; i < bytes; i += 4) {
            const uint32_t pick = next(seed) % 4;
            src()[i] = pick == 0 ? 0 : pick == 1 ? 255 : src()[i];
        }
    }
}

gui::BlitOp record(uint32_t operation, int x, int y, int w, int h, int srcStride, uint16_t color, uint8_t alpha)
{
    gui::BlitOp op;
    op.operation = operation;
    const bool fill = operation == gui::BLIT_OP_FILL || operation == gui::BLIT_OP_FILL_WITH_ALPHA;
    op.pSrc = fill ? nullptr : reinterpret_cast<const uint16_t*>(src());
    op.pDst = fb() + y * kW + x;
    op.nSteps = uint16_t(w);
    op.nLoops = uint16_t(h);
    op.srcLoopStride = uint16_t(fill ? 0 : srcStride);
    op.dstLoopStride = kW;
    op.color = color;
    op.alpha = alpha;
    // Glyph records carry the frame-buffer format as both formats, as the HAL fills them.
    op.srcFormat = operation == gui::BLIT_OP_COPY_ARGB8888 || operation == gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA
                       ? gui::Bitmap::ARGB8888
                       : gui::Bitmap::RGB565;
    op.dstFormat = gui::Bitmap::RGB565;
    return op;
}

// Queues the records as the HAL would and waits, as the frame's end does, until the queue has drained.
void runOnBoard(const std::vector<gui::BlitOp>& ops)
{
    Rig& r = rig();
    r.dma.setAllowed(true);
    for (const auto& op : ops) {
        r.dma.addToQueue(op);
    }
    r.dma.flush();
    ASSERT_TRUE(r.dma.isDmaQueueEmpty());
    ASSERT_FALSE(r.model->busy());
}

// The same records through the software executor on a copy of the frame buffer.
std::vector<uint16_t> runInSoftware(const std::vector<uint16_t>& before, std::vector<gui::BlitOp> ops)
{
    std::vector<uint16_t> out = before;
    for (auto& op : ops) {
        op.pDst = out.data() + (op.pDst - fb());
        EXPECT_TRUE(gui::testing::executeBlitOp(op, gui::testing::ConstantColourWidening::EngineFullRange));
    }
    return out;
}

uint32_t reg(RegOffset off) { return rig().model->reg(off); }

} // namespace

struct EqualityCase {
    const char* what;
    uint32_t operation;
    int x, y, w, h, srcStride;
    uint16_t color;
    uint8_t alpha;
};

class TargetDmaPixels : public testing::TestWithParam<EqualityCase> {};

TEST_P(TargetDmaPixels, EqualTheSoftwareExecutors)
{
    const auto& c = GetParam();
    rig();
    fillFrameBuffer(0x1234 + c.x);
    const bool argb = c.operation == gui::BLIT_OP_COPY_ARGB8888 || c.operation == gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA;
    fillSource(0x777 + c.y, size_t(c.srcStride) * c.h * 4, argb);
    const std::vector<uint16_t> before(fb(), fb() + kW * kH);
    const std::vector<gui::BlitOp> ops{record(c.operation, c.x, c.y, c.w, c.h, c.srcStride, c.color, c.alpha)};
    const std::vector<uint16_t> expected = runInSoftware(before, ops);
    runOnBoard(ops);
    int differing = 0;
    for (int i = 0; i < kW * kH; ++i) {
        if (fb()[i] != expected[i] && differing++ < 5) {
            ADD_FAILURE() << c.what << ": pixel (" << i % kW << ", " << i / kW << ") is " << std::hex << fb()[i]
                          << ", software gives " << expected[i] << " (was " << before[i] << ")";
        }
    }
    EXPECT_EQ(differing, 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperationKind, TargetDmaPixels,
    testing::Values(
        EqualityCase{"opaque fill", gui::BLIT_OP_FILL, 3, 5, 100, 7, 0, 0xF800, 255},
        EqualityCase{"full-screen fill", gui::BLIT_OP_FILL, 0, 0, kW, kH, 0, 0x6219, 255},
        EqualityCase{"fill at alpha 128", gui::BLIT_OP_FILL_WITH_ALPHA, 10, 20, 33, 9, 0, 0x8410, 128},
        EqualityCase{"fill at alpha 1", gui::BLIT_OP_FILL_WITH_ALPHA, 1000, 590, 24, 10, 0, 0xFFFF, 1},
        EqualityCase{"fill at alpha 254", gui::BLIT_OP_FILL_WITH_ALPHA, 0, 0, 17, 3, 0, 0x1234, 254},
        EqualityCase{"opaque RGB565 copy", gui::BLIT_OP_COPY, 7, 9, 30, 11, 37, 0, 255},
        EqualityCase{"RGB565 copy at alpha 77", gui::BLIT_OP_COPY_WITH_ALPHA, 100, 200, 31, 12, 40, 0, 77},
        EqualityCase{"ARGB8888 bitmap", gui::BLIT_OP_COPY_ARGB8888, 213, 82, 58, 58, 58, 0, 255},
        EqualityCase{"ARGB8888 part of a wider bitmap", gui::BLIT_OP_COPY_ARGB8888, 0, 599, 20, 1, 679, 0, 255},
        EqualityCase{"ARGB8888 at alpha 200", gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA, 50, 60, 45, 13, 45, 0, 200},
        EqualityCase{"ARGB8888 alpha op at 255", gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA, 51, 61, 9, 9, 12, 0, 255},
        EqualityCase{"A4 glyph", gui::BLIT_OP_COPY_A4, 260, 262, 18, 29, 18, 0xFFFF, 255},
        EqualityCase{"A4 glyph at alpha 128", gui::BLIT_OP_COPY_A4, 261, 263, 22, 30, 22, 0x8410, 128},
        EqualityCase{"A8 glyph", gui::BLIT_OP_COPY_A8, 300, 300, 13, 17, 13, 0x07E0, 255},
        EqualityCase{"A8 glyph at alpha 60", gui::BLIT_OP_COPY_A8, 301, 301, 13, 17, 15, 0xF81F, 60}),
    [](const testing::TestParamInfo<EqualityCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(TargetDmaQueue, AWholeQueueDrainsThroughTheCompletionInterruptWithTheSamePixels)
{
    rig();
    fillFrameBuffer(99);
    fillSource(5, 64 * 64 * 4, true);
    const std::vector<uint16_t> before(fb(), fb() + kW * kH);
    std::vector<gui::BlitOp> ops;
    for (int i = 0; i < 150; ++i) { // more than the queue holds: back-pressure on the way
        const uint32_t kinds[] = {gui::BLIT_OP_FILL, gui::BLIT_OP_FILL_WITH_ALPHA, gui::BLIT_OP_COPY_ARGB8888,
                                  gui::BLIT_OP_COPY_A4, gui::BLIT_OP_COPY_WITH_ALPHA};
        ops.push_back(record(kinds[i % 5], (i * 37) % 900, (i * 53) % 500, 16 + i % 20, 8 + i % 9, 40,
                             uint16_t(i * 2654435761u), uint8_t(i % 5 == 0 ? 255 : 40 + i)));
    }
    const std::vector<uint16_t> expected = runInSoftware(before, ops);
    const uint64_t completedBefore = rig().model->transfersCompleted();
    runOnBoard(ops);
    EXPECT_EQ(rig().model->transfersCompleted() - completedBefore, ops.size());
    EXPECT_EQ(std::memcmp(fb(), expected.data(), expected.size() * 2), 0);
    EXPECT_FALSE(gui::OSWrappers::isFrameBufferSemaphoreTaken());
}

TEST(TargetDmaQueue, RecordsWaitUntilTransfersAreAllowed)
{
    Rig& r = rig();
    r.dma.setAllowed(false);
    const uint64_t started = r.model->transfersStarted();
    r.dma.addToQueue(record(gui::BLIT_OP_FILL, 0, 0, 8, 8, 0, 0xFFFF, 255));
    r.board->idleUntil(r.board->now() + twin::ms(1));
    EXPECT_EQ(r.model->transfersStarted(), started);
    r.hal.allowDMATransfers();
    r.dma.flush();
    EXPECT_EQ(r.model->transfersStarted(), started + 1);
    EXPECT_EQ(fb()[7 * kW + 7], 0xFFFF);
}

// The register programming of single records, as the model's registers show it.
TEST(TargetDmaRegisters, OpaqueFillUsesRegisterToMemoryWithTheColourInTheOutputFormat)
{
    // The colour word 0xFFFF0000 comes back to 0xF800 in the RGB565 output format.
    rig();
    EXPECT_EQ(TargetDMA::colorWord(0xF800, 255), 0xFFFF0000u);
    runOnBoard({record(gui::BLIT_OP_FILL, 0, 0, kW, kH, 0, 0xF800, 255)});
    EXPECT_EQ(reg(d::CR) & d::CR_MODE_MASK, DMA2D_R2M);
    EXPECT_EQ(reg(d::OCOLR), 0xF800u);
    EXPECT_EQ(fb()[kW * kH - 1], 0xF800);
    EXPECT_EQ(reg(d::OPFCCR) & 7, DMA2D_OUTPUT_RGB565);
    EXPECT_EQ(reg(d::OOR), 0u);
    EXPECT_EQ(reg(d::NLR), (uint32_t(kW) << 16) | kH);

    runOnBoard({record(gui::BLIT_OP_FILL, 0, 0, 100, 600, 0, 0xF800, 255)});
    EXPECT_EQ(reg(d::OOR), 924u);
}

TEST(TargetDmaRegisters, ColourWordsScaleChannelsToFullRange)
{
    rig(); // the painter's bit depth comes through the HAL
    EXPECT_EQ(TargetDMA::colorWord(0xF800, 255), 0xFFFF0000u);
    EXPECT_EQ(TargetDMA::colorWord(0x8410, 128), 0x80838183u);
    EXPECT_EQ(TargetDMA::colorWord(0xFFFF, 255), 0xFFFFFFFFu);
    EXPECT_EQ(TargetDMA::colorWord(0x07E0, 60), 0x3C00FF00u);
    EXPECT_EQ(TargetDMA::colorWord(0x0000, 0), 0x00000000u);
}

TEST(TargetDmaRegisters, BlendedFillReplacesTheForegroundAlphaOverTheFrameBuffer)
{
    runOnBoard({record(gui::BLIT_OP_FILL_WITH_ALPHA, 0, 0, 100, 10, 0, 0x8410, 128)});
    EXPECT_EQ(reg(d::CR) & d::CR_MODE_MASK, DMA2D_M2M_BLEND);
    const uint32_t fg = reg(d::FGPFCCR);
    EXPECT_EQ(fg & 0xF, DMA2D_INPUT_A8);
    EXPECT_EQ((fg >> 16) & 3, DMA2D_REPLACE_ALPHA);
    EXPECT_EQ(fg >> 24, 0x80u);
    EXPECT_EQ(reg(d::FGCOLR), 0x838183u);
    EXPECT_EQ(reg(d::BGPFCCR) & 0xF, DMA2D_INPUT_RGB565);
    EXPECT_EQ(reg(d::BGOR), 924u);
    EXPECT_EQ(reg(d::OOR), 924u);
    EXPECT_EQ(reg(d::BGMAR), kFb);
    EXPECT_EQ(reg(d::OMAR), kFb);
}

TEST(TargetDmaRegisters, Argb8888BitmapBlendsWithSourceAndFrameBufferOffsets)
{
    runOnBoard({record(gui::BLIT_OP_COPY_ARGB8888, 213, 82, 58, 58, 58, 0, 255)});
    EXPECT_EQ(reg(d::CR) & d::CR_MODE_MASK, DMA2D_M2M_BLEND);
    EXPECT_EQ(reg(d::FGPFCCR) & 0xF, DMA2D_INPUT_ARGB8888);
    EXPECT_EQ((reg(d::FGPFCCR) >> 16) & 3, DMA2D_NO_MODIF_ALPHA);
    EXPECT_EQ(reg(d::FGOR), 0u);
    EXPECT_EQ(reg(d::BGOR), 966u);
    EXPECT_EQ(reg(d::OOR), 966u);
    EXPECT_EQ(reg(d::FGMAR), kSrc);
    EXPECT_EQ(reg(d::OMAR), kFb + 2 * (82 * kW + 213));
}

TEST(TargetDmaRegisters, PlainCopyConfiguresOnlyTheForeground)
{
    runOnBoard({record(gui::BLIT_OP_COPY_ARGB8888, 0, 0, 10, 10, 10, 0, 255)}); // background offset 1014
    runOnBoard({record(gui::BLIT_OP_COPY, 0, 0, 20, 5, 30, 0, 255)});
    EXPECT_EQ(reg(d::CR) & d::CR_MODE_MASK, DMA2D_M2M);
    EXPECT_EQ(reg(d::FGPFCCR) & 0xF, DMA2D_INPUT_RGB565);
    EXPECT_EQ(reg(d::FGOR), 10u);
    EXPECT_EQ(reg(d::OOR), 1004u);
    EXPECT_EQ(reg(d::BGOR), 1014u); // left as the earlier blend set it
}

TEST(TargetDmaRegisters, A4GlyphCarriesItsColourAndAlphaInTheForeground)
{
    // In 0xFFFF at alpha 255: InputAlpha 0xFFFFFFFF, the alpha left unmodified.
    runOnBoard({record(gui::BLIT_OP_COPY_A4, 0, 0, 18, 20, 18, 0xFFFF, 255)});
    EXPECT_EQ(hdma2d.LayerCfg[1].InputAlpha, 0xFFFFFFFFu);
    EXPECT_EQ(hdma2d.LayerCfg[1].AlphaMode, DMA2D_NO_MODIF_ALPHA);
    const uint32_t fg = reg(d::FGPFCCR);
    EXPECT_EQ(fg & 0xF, DMA2D_INPUT_A4);
    EXPECT_EQ((fg >> 16) & 3, DMA2D_NO_MODIF_ALPHA);
    EXPECT_EQ(fg >> 24, 0xFFu);
    EXPECT_EQ(reg(d::FGCOLR), 0xFFFFFFu);

    runOnBoard({record(gui::BLIT_OP_COPY_A4, 0, 0, 18, 20, 18, 0xFFFF, 100)});
    EXPECT_EQ((reg(d::FGPFCCR) >> 16) & 3, DMA2D_COMBINE_ALPHA);
    EXPECT_EQ(reg(d::FGPFCCR) >> 24, 100u);
}

TEST(TargetDmaCaps, EverythingButTransparentPixelCopies)
{
    EXPECT_EQ(uint32_t(rig().dma.getBlitCaps()), 0x1EFu);
    EXPECT_EQ(rig().dma.getBlitCaps() & gui::BLIT_OP_COPY_WITH_TRANSPARENT_PIXELS, 0u);
}

TEST(TargetDmaErrors, ATransferErrorStopsWithTheAssertion)
{
    Rig& r = rig();
    gui::BlitOp op = record(gui::BLIT_OP_FILL, 0, 0, 4, 4, 0, 0xFFFF, 255);
    op.pDst = reinterpret_cast<uint16_t*>(uintptr_t(0x48000000)); // no memory there
    r.dma.setAllowed(true);
    EXPECT_DEATH(
        {
            r.dma.addToQueue(op);
            r.dma.flush();
        },
        "assertion \"0\" failed");
}

TEST(Dma2dModel, CompletionComesAfterTheModelledDurationOfTheTransfer)
{
    Rig& r = rig();
    r.dma.setAllowed(true);
    const uint64_t done = r.model->transfersCompleted();
    const twin::Time start = r.board->now();
    r.dma.addToQueue(record(gui::BLIT_OP_FILL, 0, 0, kW, kH, 0, 0x1234, 255));
    // 600 lines of 1024 register-colour pixels, each line 2048 bytes in four SDRAM rows: 1024 beats, the
    // first row opened (precharge 2, activate 2), the other three after write recovery (2 + 2 + 2), at
    // 32 MHz; 200 ns for the engine to start. No display scans, no refresh is programmed.
    const double lineNs = (1024 + 4 + 3 * 6) * 1e9 / 32e6;
    const twin::Time expected = twin::ns(200) + twin::Time(600 * lineNs * 1000);
    r.board->idleUntil(start + expected - twin::ns(100));
    EXPECT_TRUE(r.model->busy());
    EXPECT_TRUE(gui::OSWrappers::isFrameBufferSemaphoreTaken());
    r.board->idleUntil(start + expected + twin::us(2)); // the queue's own register accesses
    EXPECT_FALSE(r.model->busy());
    EXPECT_EQ(r.model->transfersCompleted(), done + 1);
    EXPECT_FALSE(gui::OSWrappers::isFrameBufferSemaphoreTaken()); // the interrupt released it
}

TEST(Dma2dModel, ABadConfigurationRaisesItsFlagAndStartsNothing)
{
    Rig& r = rig();
    HAL_NVIC_DisableIRQ(DMA2D_IRQn);
    const uint64_t started = r.model->transfersCompleted();
    DMA2D->OPFCCR = 7; // no such output colour mode
    DMA2D->NLR = (4u << 16) | 4u;
    DMA2D->OMAR = kFb;
    DMA2D->CR = DMA2D_R2M | DMA2D_CR_CEIE | DMA2D_CR_START;
    EXPECT_EQ(DMA2D->CR & DMA2D_CR_START, 0u);
    EXPECT_NE(DMA2D->ISR & DMA2D_ISR_CEIF, 0u);
    EXPECT_TRUE(r.board->nvic().line(twin::irq::kDma2d));
    DMA2D->IFCR = DMA2D_IFCR_CCEIF;
    EXPECT_EQ(DMA2D->ISR & DMA2D_ISR_CEIF, 0u);
    EXPECT_FALSE(r.board->nvic().line(twin::irq::kDma2d));
    EXPECT_EQ(r.model->transfersCompleted(), started);
    HAL_NVIC_EnableIRQ(DMA2D_IRQn);
}

TEST(Dma2dModel, AConfigurationErrorInterruptStopsWithTheAssertion)
{
    rig();
    EXPECT_DEATH(
        {
            DMA2D->OPFCCR = 7;
            DMA2D->NLR = (4u << 16) | 4u;
            DMA2D->CR = DMA2D_R2M | DMA2D_CR_CEIE | DMA2D_CR_START;
            rig().board->idleUntil(rig().board->now() + twin::us(10));
        },
        "assertion \"0\" failed");
}

TEST(TargetDmaRegisters, SetModeChangesOnlyItsThreeFields)
{
    rig();
    HAL_NVIC_DisableIRQ(DMA2D_IRQn);
    DMA2D->CR = DMA2D_CR_TCIE | DMA2D_CR_TEIE | DMA2D_CR_CEIE | DMA2D_M2M_BLEND;
    DMA2D->OPFCCR = (1u << 21) | DMA2D_OUTPUT_ARGB8888; // red/blue swap stays
    DMA2D->OOR = 5;
    EXPECT_EQ(HAL_DMA2D_SetMode(&hdma2d, DMA2D_R2M, DMA2D_OUTPUT_RGB565, 924), HAL_OK);
    EXPECT_EQ(reg(d::CR), DMA2D_CR_TCIE | DMA2D_CR_TEIE | DMA2D_CR_CEIE | DMA2D_R2M);
    EXPECT_EQ(reg(d::OPFCCR), (1u << 21) | DMA2D_OUTPUT_RGB565);
    EXPECT_EQ(reg(d::OOR), 924u);
    DMA2D->OPFCCR = DMA2D_OUTPUT_RGB565;
    HAL_NVIC_EnableIRQ(DMA2D_IRQn);
}
