// The whole firmware booted in the twin, seen from the display's side: start-up console order, the
// refresh rate the registers give, the pair of line interrupts per refresh, one frame per refresh, and
// an idle screen that leaves the DMA2D and the frame buffer alone. One child process per boot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "BootChild.hpp"
#include "dma2d.hpp"
#include "gt911_board.hpp"
#include "gui/core/HAL.hpp"
#include "gui/core/OSWrappers.hpp"
#include "ltdc.hpp"
#include "twin/firmware.hpp"
#include "twin/report.hpp"

using namespace twin;

namespace {

struct BootRun {
    int exitCode = -1;
    std::map<std::string, std::string> s;
    double num(const std::string& k) const { return s.count(k) ? std::stod(s.at(k)) : -1; }
    std::string str(const std::string& k) const { return s.count(k) ? s.at(k) : std::string(); }
};

// What the child watches while the firmware runs: samples taken by a periodic clock event (hardware
// context: it reads memory, never calls firmware code).
struct Watch {
    Time idleFrom = 0;
    Time mark = kNever; // dmaAtMark: DMA2D transfers started by then
    uint64_t dmaAtMark = 0;
    unsigned maxVSyncCount = 0;
    uint64_t samples = 0;
    uint64_t vsyncPending = 0;
    uint64_t idleSemaphoreTaken = 0;
    uint64_t dmaStartedAtIdle = 0;
    bool idleMarked = false;
};

void sample(Board& b, Watch& w, Dma2d* dma)
{
    if (b.now() <= w.mark) {
        w.dmaAtMark = dma->transfersStarted();
    }
    // From then on the main loop runs (start-up takes the touch controller's reset and the waits).
    if (b.now() >= w.idleFrom) {
        if (gui::HAL* hal = gui::HAL::getInstance()) {
            w.maxVSyncCount = std::max<unsigned>(w.maxVSyncCount, hal->getVSyncCount());
        }
        ++w.samples;
        w.vsyncPending += gui::OSWrappers::isVSyncPending() ? 1 : 0;
        if (!w.idleMarked) {
            w.idleMarked = true;
            w.dmaStartedAtIdle = dma->transfersStarted();
        }
        w.idleSemaphoreTaken += gui::OSWrappers::isFrameBufferSemaphoreTaken() ? 1 : 0;
    }
    b.clock().after(us(97), [&b, &w, dma] { sample(b, w, dma); });
}

BootRun bootChild(double runMs, double idleFromMs, const std::function<void(Board&, Watch&)>& scenario = {},
                  const char* pngName = "display_boot_panel.png")
{
    static Watch w;
    const twin_test::ChildBoot child = twin_test::bootInChild(
        [runMs, idleFromMs, &scenario](Board& b) {
            w.idleFrom = Time(idleFromMs * 1e9);
            if (scenario) {
                scenario(b, w);
            }
            Dma2d* dma = b.find<Dma2d>();
            b.clock().after(ms(1), [&b, dma] { sample(b, w, dma); });
            b.stopAt(Time(runMs * 1e9));
        },
        [pngName](Board& b) {
            Ltdc* ltdc = b.find<Ltdc>();
            Dma2d* dma = b.find<Dma2d>();
            std::ostringstream o;
            o << summary(b);
            o << "ltdc_refresh_hz=" << ltdc->refreshHz() << "\n";
            const auto& log = ltdc->recentRefreshes();
            if (log.size() >= 3) {
                // The last record may be in progress; its start is a whole refresh after the previous one.
                o << "ltdc_measured_hz=" << 1e12 * double(log.size() - 1) / double(log.back().start - log.front().start)
                  << "\n";
            }
            o << "ltdc_refreshes=" << ltdc->refreshes() << "\n";
            o << "ltdc_line_irqs=" << ltdc->lineInterrupts() << "\n";
            o << "ltdc_line_irq_lines=";
            for (uint32_t l : ltdc->lineInterruptLines()) {
                o << l << ",";
            }
            o << "\n";
            o << "ltdc_irq_entries=" << b.nvic().entries(irq::kLtdc) << "\n";
            o << "layer0_enabled=" << ltdc->layer(0).enabled << "\nlayer0_address=" << ltdc->layer(0).address << "\n";
            o << "layer1_enabled=" << ltdc->layer(1).enabled << "\n";
            o << "max_vsync_count=" << w.maxVSyncCount << "\nsamples=" << w.samples << "\n";
            o << "vsync_pending_samples=" << w.vsyncPending << "\n";
            o << "idle_semaphore_taken=" << w.idleSemaphoreTaken << "\n";
            o << "dma_at_mark=" << w.dmaAtMark << "\n";
            o << "dma_started_at_idle=" << w.dmaStartedAtIdle << "\ndma_started=" << dma->transfersStarted() << "\n";
            o << "dma_config_errors=" << dma->configErrors() << "\ndma_bus_errors=" << dma->busErrors() << "\n";
            o << "console=" << escape(b.console().text()) << "\n";
            o << "torn_refreshes=" << ltdc->tornRefreshes() << "\n";
            // The panel against the frame buffer it scans: every pixel widened to 8 bits per channel.
            const uint16_t* fb = reinterpret_cast<const uint16_t*>(uintptr_t(0xD0000000u));
            uint64_t mismatches = 0;
            for (size_t i = 0; i < ltdc->panel().size(); ++i) {
                const uint32_t p = ltdc->panel()[i];
                const uint32_t back = ((p >> 19) << 11) | (((p >> 10) & 0x3F) << 5) | ((p >> 3) & 0x1F);
                mismatches += back != fb[i] ? 1 : 0;
            }
            o << "panel_mismatches=" << mismatches << "\nfb_first_pixel=" << fb[0] << "\n";
            // Next to the test program's working directory (the build tree under ctest).
            char cwd[4096] = ".";
            const std::string png = std::string(::getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + pngName;
            o << "panel_png=" << (ltdc->writePng(png) ? png : std::string("none")) << "\n";
            return o.str();
        });
    BootRun r;
    r.exitCode = child.exitCode;
    r.s = parseSummary(child.text);
    return r;
}

// One boot shared by the checks below.
const BootRun& run()
{
    static const BootRun r = bootChild(2000, 1000);
    return r;
}

} // namespace

TEST(DisplayBoot, ConsoleShowsTheTouchControllerThenTheBanner)
{
    const BootRun& r = run();
    ASSERT_EQ(r.exitCode, 0);
    const std::string console = r.str("console");
    const size_t id = console.find("TouchPad_ID:");
    const size_t banner = console.find("******** LTDC Example ********\\r\\n");
    ASSERT_NE(id, std::string::npos) << console;
    ASSERT_NE(banner, std::string::npos) << console;
    EXPECT_LT(id, banner);
    EXPECT_EQ(console.find("Error_Handler"), std::string::npos) << console;
    EXPECT_EQ(console.find("assertion"), std::string::npos) << console;
}

TEST(DisplayBoot, RefreshRateFollowsFromTheTimingRegistersAndThePixelClock)
{
    const BootRun& r = run();
    EXPECT_NEAR(r.num("ltdc_pixel_hz"), 22e6, 1);
    EXPECT_NEAR(r.num("ltdc_refresh_hz"), 22e6 / (1106.0 * 655.0), 0.001); // 30.37 Hz
    EXPECT_NEAR(r.num("ltdc_measured_hz"), 22e6 / (1106.0 * 655.0), 0.001);
}

TEST(DisplayBoot, LineInterruptsAlternateBetweenLines31And631StartingWith31)
{
    const BootRun& r = run();
    const std::string lines = r.str("ltdc_line_irq_lines");
    std::vector<int> seen;
    std::stringstream in(lines);
    for (std::string item; std::getline(in, item, ',');) {
        seen.push_back(std::stoi(item));
    }
    ASSERT_GE(seen.size(), 20u) << lines;
    // Fewer than 1024 were raised in this run, so the log starts with the first one after arming.
    ASSERT_LT(r.num("ltdc_line_irqs"), 1024);
    EXPECT_EQ(seen.front(), 31);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], i % 2 == 0 ? 31 : 631) << "interrupt " << i;
    }
    // Every raised line interrupt entered the handler once, at priority 9.
    EXPECT_EQ(r.num("ltdc_irq_entries"), r.num("ltdc_line_irqs"));
    EXPECT_EQ(r.num("irq_ltdc_priority"), 9);
    EXPECT_EQ(r.num("irq_dma2d_priority"), 9);
}

TEST(DisplayBoot, EachRefreshIsAnsweredByOneFrame)
{
    const BootRun& r = run();
    ASSERT_GT(r.num("samples"), 5000);
    // The refresh counter is cleared by each frame start: it never reaches 2 when every refresh gets
    // its frame before the next one.
    EXPECT_LE(r.num("max_vsync_count"), 1);
    // And the VSync word is answered at once: it is almost never seen pending.
    EXPECT_LT(r.num("vsync_pending_samples"), r.num("samples") / 100);
}

TEST(DisplayBoot, AnIdleScreenLeavesTheDmaAndTheFrameBufferAlone)
{
    const BootRun& r = run();
    EXPECT_EQ(r.num("dma_started"), r.num("dma_started_at_idle"));
    EXPECT_EQ(r.num("idle_semaphore_taken"), 0);
    EXPECT_EQ(r.num("dma_config_errors"), 0);
    EXPECT_EQ(r.num("dma_bus_errors"), 0);
}

TEST(DisplayBoot, OnlyTheFirstLayerScansOutTheFrameBufferAtTheStartOfSdram)
{
    const BootRun& r = run();
    EXPECT_EQ(r.num("layer0_enabled"), 1);
    EXPECT_EQ(r.num("layer0_address"), double(0xD0000000u));
    EXPECT_EQ(r.num("layer1_enabled"), 0);
}

TEST(DisplayBoot, ThePanelShowsTheFrameBufferAndNoRefreshWasTorn)
{
    const BootRun& r = run();
    std::printf("panel image: %s\n", r.str("panel_png").c_str());
    EXPECT_EQ(r.num("panel_mismatches"), 0);
    EXPECT_EQ(r.num("torn_refreshes"), 0);
    // The first frame painted the screen's background.
    EXPECT_EQ(r.num("fb_first_pixel"), 0x6219);
    EXPECT_GT(r.num("dma_started"), 0);
}

// A finger drags the slider's knob across the track: every frame of the drag repaints the knob and the
// track behind the scan line, with the DMA2D held back to the front porch.
const BootRun& dragRun()
{
    static const BootRun r = bootChild(
        4000, 3500,
        [](Board& b, Watch& w) {
            TouchPanel* panel = b.find<TouchPanel>();
            panel->fingerDown(ms(2000), 240, 110);
            for (int i = 1; i <= 30; ++i) {
                panel->fingerMove(ms(2000) + ms(33) * i, uint16_t(240 + 15 * i), 110);
            }
            panel->fingerUp(ms(3100));
            w.mark = ms(2000);
        },
        "display_drag_panel.png");
    return r;
}

TEST(DisplayDrag, FramesOfADragDrawWithoutTearingAndTheScreenSettles)
{
    const BootRun& r = dragRun();
    ASSERT_EQ(r.exitCode, 0);
    std::printf("panel image: %s\n", r.str("panel_png").c_str());
    EXPECT_GT(r.num("dma_started_at_idle"), r.num("dma_at_mark") + 30); // the drag repainted
    EXPECT_EQ(r.num("dma_started"), r.num("dma_started_at_idle"));     // then nothing more
    EXPECT_EQ(r.num("torn_refreshes"), 0);
    EXPECT_EQ(r.num("panel_mismatches"), 0);
    EXPECT_LE(r.num("max_vsync_count"), 1);
    EXPECT_EQ(r.num("dma_bus_errors") + r.num("dma_config_errors"), 0);
}
