// The display controller as the board sets it up, driven by the GUI's HAL in the twin without booting
// the whole firmware: the scan line the HAL reports, the pair of line interrupts, the frame-buffer
// hand-over, and the panel image built line by line as the beam passes (with tearing detection).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TargetDMA.hpp"
#include "TargetHAL.hpp"
#include "board/board.hpp"
#include "dma2d.hpp"
#include "gui/core/OSWrappers.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "ltdc.hpp"
#include "twin/firmware.hpp"
#include "twin/sdram.hpp"

namespace {

using twin::Time;

class NullTouch : public gui::TouchController {
public:
    void init() override {}
    bool sampleTouch(int32_t&, int32_t&) override { return false; }
};

constexpr uint32_t kFb = 0xD0000000;
constexpr int kW = 1024;
constexpr int kH = 600;
const Time kLine = twin::cyclesToTime(1106, 22e6);

uint16_t* fb() { return reinterpret_cast<uint16_t*>(uintptr_t(kFb)); }

void fillFrameBuffer(uint16_t c)
{
    for (int i = 0; i < kW * kH; ++i) {
        fb()[i] = c;
    }
}

// The board's clock and display set-up, then the GUI's HAL over it. One per test program: the HAL is a
// singleton and the board's set-up runs once.
struct Rig {
    Rig()
    {
        twin::mapChipMemory();
        board = std::make_unique<twin::Board>();
        const twin::Firmware f = twin::firmwareEntry();
        board->core().setVectorTable(f.vectors, f.vectorCount);
        HAL_Init();
        SystemClock_Config();
        MX_LTDC_Init();
        MX_FMC_Init(); // the SDRAM's timing, shared by the scan-out and the DMA2D
        BSP_SDRAM_Init();
        ltdc = board->find<twin::Ltdc>();
        hal = std::make_unique<TargetHAL>(dma, lcd, touch, kW, kH);
        hal->setFrameBufferStartAddresses(fb(), nullptr, nullptr);
    }
    // Lets time pass until the beam is in the middle of line `line` of a later refresh.
    void toLine(uint32_t line)
    {
        const Time frame = kLine * 655;
        const Time start = ltdc->recentRefreshes().back().start;
        Time t = start + kLine * line + kLine / 2;
        while (t <= board->now()) {
            t += frame;
        }
        board->idleUntil(t);
    }
    void refreshes(int n) { board->idleUntil(board->now() + kLine * 655 * n); }

    std::unique_ptr<twin::Board> board;
    TargetDMA dma;
    gui::LCD16bpp lcd;
    NullTouch touch;
    std::unique_ptr<TargetHAL> hal;
    twin::Ltdc* ltdc = nullptr;
};

Rig& rig()
{
    static Rig r;
    return r;
}

} // namespace

TEST(LtdcHal, ScanLineCountsFromTheFirstVisibleLine)
{
    Rig& r = rig();
    ASSERT_NEAR(r.ltdc->refreshHz(), 30.37, 0.01);
    for (uint32_t line = 0; line < 655; ++line) {
        r.toLine(line);
        ASSERT_EQ(r.ltdc->beam().line, line);
        const uint16_t expected = line < 33 ? 0 : uint16_t(line - 33);
        EXPECT_EQ(r.hal->getTFTCurrentLine(), expected) << "beam line " << line;
    }
    r.toLine(33);
    EXPECT_EQ(r.hal->getTFTCurrentLine(), 0);
    r.toLine(632);
    EXPECT_EQ(r.hal->getTFTCurrentLine(), 599);
    r.toLine(654);
    EXPECT_EQ(r.hal->getTFTCurrentLine(), 621);
}

TEST(LtdcHal, LineInterruptsSignalEachRefreshThenItsFrontPorch)
{
    Rig& r = rig();
    r.hal->configureInterrupts();
    r.hal->enableLCDControllerInterrupt();
    EXPECT_EQ(LTDC->LIPCR, 31u);
    r.hal->enableInterrupts();
    r.toLine(10);
    const uint64_t before = r.ltdc->lineInterrupts();
    const uint8_t counted = r.hal->getVSyncCount();
    r.refreshes(5);
    const auto& lines = r.ltdc->lineInterruptLines();
    ASSERT_EQ(r.ltdc->lineInterrupts() - before, 10u);
    for (size_t i = lines.size() - 10; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], (i - (lines.size() - 10)) % 2 == 0 ? 31u : 631u);
    }
    EXPECT_EQ(uint8_t(r.hal->getVSyncCount() - counted), 5); // no frame ran: every refresh counted
    EXPECT_TRUE(gui::OSWrappers::isVSyncPending());
    EXPECT_TRUE(r.dma.isDMAAllowed()); // the front porch granted it
}

TEST(LtdcHal, FrameBufferAddressTakesEffectAtOnce)
{
    Rig& r = rig();
    r.toLine(300);
    r.hal->setTFTFrameBuffer(reinterpret_cast<uint16_t*>(uintptr_t(0xD0200000)));
    EXPECT_EQ(r.ltdc->layer(0).address, 0xD0200000u);
    EXPECT_EQ(r.hal->getTFTFrameBuffer(), reinterpret_cast<uint16_t*>(uintptr_t(0xD0200000)));
    r.hal->setTFTFrameBuffer(fb());
    EXPECT_EQ(r.ltdc->layer(0).address, kFb);

    // Handing over the address already shown changes nothing on the panel.
    fillFrameBuffer(0x07E0);
    r.refreshes(2);
    const std::vector<uint32_t> shown = r.ltdc->panel();
    r.toLine(200);
    r.hal->setTFTFrameBuffer(fb());
    r.refreshes(1);
    EXPECT_EQ(r.ltdc->panel(), shown);
    EXPECT_EQ(shown[0], 0x00FF00u);
}

TEST(LtdcPanel, ShowsWhatMemoryHeldWhenEachLineWasScanned)
{
    Rig& r = rig();
    fillFrameBuffer(0xF800);
    r.refreshes(2);
    r.toLine(33 + 300); // the beam is on display row 300
    fillFrameBuffer(0x001F);
    r.toLine(640); // that refresh is over
    const auto& panel = r.ltdc->panel();
    EXPECT_EQ(panel[0], 0xFF0000u);
    EXPECT_EQ(panel[300 * kW - 1], 0xFF0000u);
    EXPECT_EQ(panel[301 * kW], 0x0000FFu);
    EXPECT_EQ(panel[kW * kH - 1], 0x0000FFu);
    r.refreshes(1);
    EXPECT_EQ(r.ltdc->panel()[0], 0x0000FFu);
}

// With the SDRAM's write journal complete (the image twin), a row nobody wrote since it was last looked
// at is not compared again: the same writes, each told to the journal, show the same panels with the
// journal complete and without. A write the journal is not told of is then not seen, which is why only
// the image twin, where every writer stamps, declares it complete.
TEST(LtdcPanel, RowsNobodyWroteArePassedOverWithTheSamePanels)
{
    Rig& r = rig();
    auto write = [](int x, int y, int n, uint16_t c) {
        for (int i = 0; i < n; ++i) {
            fb()[y * kW + x + i] = c;
        }
        twin::Sdram::wrote(kFb + uint32_t(y * kW + x) * 2, uint32_t(n) * 2);
    };
    std::vector<std::vector<uint32_t>> shown[2];
    for (const bool complete : {false, true}) {
        twin::Sdram::setJournalComplete(complete);
        for (int y = 0; y < kH; ++y) {
            write(0, y, kW, 0x0000);
        }
        r.refreshes(2);
        for (int step = 0; step < 6; ++step) {
            r.toLine(33 + 97 * step); // the beam mid-panel: rows above are shown next refresh
            for (int y = 40 * step; y < 40 * step + 12; ++y) {
                write(100 + step, y, 300, uint16_t(0x0841 * (step + 1)));
            }
            write(kW - 1, kH - 1 - step, 1, 0xFFFF);           // one pixel, at the end of a row
            write(511, 7 * step + 3, 2, uint16_t(0xF800 >> step)); // two, across a journal page
            r.refreshes(1);
            shown[complete].push_back(r.ltdc->panel());
        }
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[1].back()[(kH - 1) * kW + kW - 1], 0xFFFFFFu);

    r.refreshes(1);
    const uint32_t before = r.ltdc->panel()[5];
    fb()[5] = uint16_t(~fb()[5]); // not told to the journal
    r.refreshes(2);
    EXPECT_EQ(r.ltdc->panel()[5], before);
    twin::Sdram::setJournalComplete(false);
    r.refreshes(2);
    EXPECT_NE(r.ltdc->panel()[5], before);
}

TEST(LtdcPanel, ADma2dFillRacingTheBeamIsReportedTornAndOneInTheFrontPorchIsNot)
{
    Rig& r = rig();
    r.hal->disableInterrupts(); // this test drives the DMA2D itself
    auto fill = [&](uint16_t color) {
        hdma2d.Instance = DMA2D;
        hdma2d.Init.Mode = DMA2D_R2M;
        hdma2d.Init.ColorMode = DMA2D_OUTPUT_RGB565;
        hdma2d.Init.OutputOffset = 0;
        HAL_DMA2D_Init(&hdma2d);
        hdma2d.XferCpltCallback = [](DMA2D_HandleTypeDef*) {};
        hdma2d.XferErrorCallback = [](DMA2D_HandleTypeDef*) { ADD_FAILURE() << "DMA2D error"; };
        HAL_DMA2D_Start_IT(&hdma2d, color == 0xFFFF ? 0xFFFFFFFFu : 0xFF000000u, kFb, kW, kH);
    };
    RCC->AHB3ENR = RCC->AHB3ENR | RCC_AHB3ENR_DMA2DEN;
    twin::Dma2d* dma2d = r.board->find<twin::Dma2d>();
    fillFrameBuffer(0x001F);
    r.refreshes(2);

    // Started while the beam is on row 100: the fill (about 3 ms) overtakes the beam in that refresh.
    r.toLine(33 + 100);
    fill(0xFFFF);
    r.toLine(640);
    ASSERT_FALSE(dma2d->busy());
    const auto torn = r.ltdc->recentRefreshes().back();
    EXPECT_TRUE(r.ltdc->torn(torn, 0, kH - 1));
    EXPECT_EQ(r.ltdc->panel()[0], 0x0000FFu);          // scanned before the fill reached it
    EXPECT_EQ(r.ltdc->panel()[kW * kH - 1], 0xFFFFFFu); // the fill got there first

    // Started in the front porch: it stays ahead of the beam (a line written four times as fast as it
    // is scanned), so that refresh is whole.
    r.toLine(633);
    fill(0x0000);
    r.toLine(33 + 599);
    ASSERT_FALSE(dma2d->busy());
    const auto whole = r.ltdc->recentRefreshes().back();
    EXPECT_FALSE(r.ltdc->torn(whole, 0, kH - 1));
    EXPECT_EQ(r.ltdc->panel()[0], 0x000000u);
    EXPECT_EQ(r.ltdc->panel()[kW * kH - 1], 0x000000u);
}

// The scan-out takes its share of the SDRAM while it scans: a fill started on a visible line takes its
// memory time stretched by the share of each line the display's reads take (per 512-byte row: precharge
// 2, activate 2, 256 beats, CAS 3 and read pipe 1, and the fill's row opened again after it, 2 + 2), and
// started in blanking exactly its memory time: per line 1024 beats, the first row opened (2 + 2) and
// three after write recovery (2 + 2 + 2), at 100 MHz, with 10 of every 1540 clocks taken by the refresh
// (precharge all 2, TRC 6, activate 2). With both layers on (the set-up before start-up turns the second
// off) the display reads 2048 + 4096 bytes a line, with the first alone 2048.
TEST(LtdcPanel, TheScanOutSlowsADma2dFillByItsShareOfTheSdram)
{
    Rig& r = rig();
    r.hal->disableInterrupts(); // this test drives the DMA2D itself
    RCC->AHB3ENR = RCC->AHB3ENR | RCC_AHB3ENR_DMA2DEN;
    twin::Dma2d* dma2d = r.board->find<twin::Dma2d>();
    constexpr uint32_t kLines = 8;
    auto fillFrom = [&](uint32_t line) -> Time {
        r.toLine(line);
        DMA2D->OPFCCR = DMA2D_OUTPUT_RGB565;
        DMA2D->OCOLR = 0x1234;
        DMA2D->OMAR = kFb;
        DMA2D->OOR = 0;
        DMA2D->NLR = (uint32_t(kW) << 16) | kLines;
        const Time before = dma2d->busyTime();
        DMA2D->CR = DMA2D_R2M | DMA2D_CR_START;
        r.board->idleUntil(r.board->now() + twin::ms(1));
        EXPECT_FALSE(dma2d->busy());
        return dma2d->busyTime() - before;
    };
    const double memoryNs = kLines * (1024 + 4 + 3 * 6) * 10.0 * 1540 / 1530;
    const double lineNs = 1106 / 22e6 * 1e9;
    struct Case {
        bool secondLayer;
        uint32_t rowsScanned;
    };
    for (const Case c : {Case{true, 4 + 8}, Case{false, 4}}) {
        BSP_LCD_SetLayerVisible(1, c.secondLayer ? ENABLE : DISABLE);
        const double scanNs = c.rowsScanned * (2 + 2 + 256 + 3 + 1 + 2 + 2) * 10.0;
        const Time blanking = fillFrom(640);
        const Time visible = fillFrom(33 + 100);
        EXPECT_NEAR(twin::toNs(blanking), 200 + memoryNs, 10) << c.rowsScanned << " rows scanned a line";
        EXPECT_NEAR(twin::toNs(visible), 200 + memoryNs * lineNs / (lineNs - scanNs), 10)
            << c.rowsScanned << " rows scanned a line";
    }
    BSP_LCD_SetLayerVisible(1, ENABLE);
}
