// The firmware booted in the twin from its reset entry, one child process per boot (a booted system
// cannot be taken down and brought back in one process). The child writes the models' summary into a
// pipe when its run ends.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "BootChild.hpp"
#include "twin/firmware.hpp"
#include "twin/report.hpp"

using namespace twin;

namespace {

struct BootRun {
    int exitCode = -1;
    std::map<std::string, std::string> s;
    double num(const std::string& k) const { return s.count(k) ? std::stod(s.at(k)) : -1; }
};

// `setup` runs in the child before the boot; what it appends to `extra` (key=value lines) is reported
// with the summary.
std::string g_extra;

BootRun bootChild(double runMs, const std::function<void(Board&, std::string& extra)>& setup = {},
                  void (*reset)() = nullptr) {
    const twin_test::ChildBoot child = twin_test::bootInChild(
        [runMs, &setup](Board& b) {
            if (setup) setup(b, g_extra);
            b.stopAt(Time(runMs * 1e9));
        },
        [](Board& b) {
            return summary(b) + "system_core_clock=" + std::to_string(SystemCoreClock) + "\n" + g_extra;
        },
        reset);
    BootRun r;
    r.exitCode = child.exitCode;
    r.s = parseSummary(child.text);
    return r;
}

// Long enough for the touch controller's reset and identification, which come before the banner.
constexpr double kStartUpMs = 1500;

const std::string kBanner = "******** LTDC Example ********\\r\\n";
const std::string kError = "Error_Handler\\r\\n";
const std::string kSdramSequence =
    "clock enable;precharge all;auto-refresh 8;load mode register 0x230;refresh rate 1539";

size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// The clock set-up, then the console, then the pixel clock programmed again with `g_pll3`.
RCC_PLL3InitTypeDef g_pll3{};
void pixelClockAfterTheConsole() {
    SystemInit();
    if (HAL_Init() != HAL_OK) Error_Handler();
    SystemClock_Config();
    MX_GPIO_Init();
    MX_USART1_UART_Init();
    PeriphClock_Config(&g_pll3);
    HAL_Delay(5); // the console's last line leaves the UART
    Board::current().stop(0);
}

} // namespace

TEST(Boot, StartUpProgramsWhatTheBoardNeeds) {
    const BootRun r = bootChild(kStartUpMs);
    ASSERT_EQ(r.exitCode, 0) << (r.s.count("diagnostic_0") ? r.s.at("diagnostic_0") : "");
    const struct {
        const char* key;
        double want;
    } clocks[] = {
        {"cpu_hz", 400e6},     {"hclk_hz", 200e6},        {"apb1_hz", 50e6},         {"apb2_hz", 100e6},
        {"apb3_hz", 100e6},    {"apb4_hz", 100e6},        {"tim_apb1_hz", 100e6},    {"ltdc_pixel_hz", 22e6},
        {"sdram_clock_hz", 100e6}, {"usart16_kernel_hz", 100e6}, {"system_core_clock", 400e6},
        {"tim2_hz", 1000},     {"tim2_duty4", 0.5},       {"backlight", 0.5},        {"voltage_scale", 0},
        {"flash_latency", 2},  {"prigroup", 3},           {"icache", 1},             {"dcache", 1},
        {"dcache_setway_ops", 512},
    };
    for (const auto& c : clocks) EXPECT_DOUBLE_EQ(r.num(c.key), c.want) << c.key;
    EXPECT_NEAR(r.num("usart1_baud"), 115200, 115200 * 0.001);
    EXPECT_EQ(r.s.at("usart1_frame_bits"), "10");
    EXPECT_EQ(r.s.at("sdram_commands"), kSdramSequence);
    EXPECT_EQ(r.s.at("sdram_ready"), "1");
    EXPECT_EQ(r.s.at("sdram_problem"), "");
    EXPECT_EQ(r.s.at("vtor"), "0x8000000");
    EXPECT_EQ(r.s.at("cpacr"), "0xF00000");
    // Interrupt set-up: SysTick and FMC most urgent, touch 6, display and DMA2D 9 after the HAL's set-up.
    const struct {
        const char* key;
        const char* want;
    } irqs[] = {{"systick_priority", "0"}, {"irq_fmc_priority", "0"},   {"irq_fmc_enabled", "1"},
                {"irq_exti9_5_priority", "6"}, {"irq_exti9_5_enabled", "1"}, {"irq_ltdc_enabled", "1"},
                {"irq_dma2d_enabled", "1"}};
    for (const auto& i : irqs) EXPECT_EQ(r.s.at(i.key), i.want) << i.key;
    EXPECT_NEAR(r.num("systick_entries"), kStartUpMs, 2); // 1 ms tick over the run
    // Pins left as the board needs them.
    EXPECT_EQ(r.s.at("pin_disp_mode"), "output");
    EXPECT_EQ(r.s.at("pin_disp_level"), "1");
    EXPECT_EQ(r.s.at("pin_bl_mode"), "alternate");
    EXPECT_EQ(r.s.at("pin_bl_af"), "1");
    EXPECT_EQ(r.s.at("pin_tx_af"), "7");
    EXPECT_EQ(r.s.at("pin_int_mode"), "input");
    EXPECT_EQ(r.s.at("bus_unclocked"), "0");
    EXPECT_EQ(r.s.at("electrical_violations"), "0") << r.s.at("electrical_counts");
    EXPECT_EQ(count(r.s.at("console"), kBanner), 1u);
    EXPECT_EQ(count(r.s.at("console"), kError), 0u) << r.s.at("console");
}

TEST(Boot, RunsAreDeterministic) {
    const BootRun a = bootChild(120), b = bootChild(120);
    ASSERT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.s, b.s);
}

TEST(Boot, SetUpFailureAfterTheConsoleIsPrintedAndStartUpGoesOn) {
    // The receiver's enable acknowledge never comes: the console's set-up reports a failure.
    const BootRun r = bootChild(kStartUpMs, [](Board& b, std::string&) { b.forceBits(Usart::kUsart1Base + 0x1C, 1u << 22, false); });
    ASSERT_EQ(r.exitCode, 0);
    const std::string& console = r.s.at("console");
    EXPECT_EQ(count(console, kError), 1u) << console;
    EXPECT_EQ(count(console, kBanner), 1u) << console;
    EXPECT_LT(console.find(kError), console.find(kBanner));
    // Start-up reached its end: the SDRAM sequence and the 50 ms wait come last.
    EXPECT_EQ(r.s.at("sdram_commands"), kSdramSequence);
    EXPECT_DOUBLE_EQ(r.num("backlight"), 0.5);
}

TEST(Boot, SetUpFailureBeforeTheConsolePrintsNothing) {
    // The crystal's ready flag never comes: the clock set-up fails while the console does not exist.
    const BootRun r = bootChild(kStartUpMs, [](Board& b, std::string&) { b.forceBits(Rcc::kBase + 0x00, 1u << 17, false); });
    ASSERT_EQ(r.exitCode, 0);
    const std::string& console = r.s.at("console");
    EXPECT_EQ(count(console, kError), 0u) << console;
    EXPECT_EQ(count(console, kBanner), 1u) << console;
    EXPECT_NE(r.num("cpu_hz"), 400e6); // still on the internal oscillator
    EXPECT_EQ(r.s.at("sdram_commands"), kSdramSequence);
}

TEST(Boot, FallingEdgeOnTheTouchInterruptPinReachesItsHandler) {
    const BootRun r = bootChild(kStartUpMs + 100, [](Board& b, std::string& extra) {
        Pin& pin = b.gpio().pin(Port::D, 7);
        const int probe = pin.attach("probe");
        b.clock().at(ms(uint64_t(kStartUpMs)), [&b, &pin, &extra, probe] {
            extra += "exti_before=" + std::to_string(b.nvic().entries(irq::kExti9_5)) + "\n";
            pin.drive(probe, Drive::Low);
        });
        b.clock().at(ms(uint64_t(kStartUpMs) + 1), [&pin, probe] { pin.drive(probe, Drive::Released); });
    });
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.num("irq_exti9_5_entries"), r.num("exti_before") + 1);
}

TEST(Boot, PixelClockOutOfTheVcoRangeNeverLocksAndTakesTheErrorPath) {
    struct Case {
        const char* name;
        RCC_PLL3InitTypeDef pll;
        bool locks;
    } cases[] = {
        {"the board's factors: 2 MHz x 132 = 264 MHz, R 12", kPixelClockPll, true},
        {"2 MHz x 44 = 88 MHz (below the wide range), R 4", {4, 44, 2, 2, 4, RCC_PLL3VCIRANGE_1, RCC_PLL3VCOWIDE, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pll3 = c.pll;
        const BootRun r = bootChild(1000, {}, pixelClockAfterTheConsole);
        ASSERT_EQ(r.exitCode, 0);
        const std::string& console = r.s.at("console");
        // The ready timeout ran out and the set-up failure hook printed its line.
        EXPECT_EQ(count(console, kError), c.locks ? 0u : 1u) << console;
        EXPECT_DOUBLE_EQ(r.num("ltdc_pixel_hz"), c.locks ? 22e6 : 0);
        EXPECT_DOUBLE_EQ(r.num("cpu_hz"), 400e6);
        EXPECT_EQ(r.s.at("electrical_violations"), c.locks ? "0" : "1");
        if (!c.locks) {
            EXPECT_EQ(r.s.at("electrical_0"), "PLL3 VCO 88 MHz outside the PLL VCO (wide range 192-836 MHz): it does not lock");
        }
    }
}
