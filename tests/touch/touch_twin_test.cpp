// The touch driver (firmware/touch over the chip library) against the controller model on the twin's
// pins: the pin set-up of the board for the four touch pins, the tick and the external interrupt,
// then start-up and sampling as the GUI's HAL does them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TargetTouchController.hpp"
#include "chip/board_pins.hpp"
#include "chip/cycle_counter.hpp"
#include "chip/hal.hpp"
#include "devices/gt911_board.hpp"
#include "expected_transactions.hpp"
#include "touch/GT911.hpp"
#include "twin/board.hpp"

using touchtest::readOf;
using touchtest::setPointer;
using twin::Gt911Transaction;

namespace {

void sysTickHandler() { HAL_IncTick(); }
void exti9_5Handler() { HAL_GPIO_EXTI_IRQHandler(INT_Pin); }

void resetDriverState() {
    Dev_Now.Touch = 0;
    Dev_Now.TouchpointFlag = 0;
    Dev_Now.TouchCount = 0;
    for (int i = 0; i < CT_MAX_TOUCH; ++i) {
        Dev_Now.Touchkeytrackid[i] = 0;
        Dev_Now.X[i] = Dev_Now.Y[i] = Dev_Now.S[i] = 0;
    }
    temp = 0;
}

// The touch pins as the board's pin set-up leaves them.
void touchPinsSetUp() {
    __HAL_RCC_GPIOD_CLK_ENABLE();
    __HAL_RCC_GPIOF_CLK_ENABLE();
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    HAL_GPIO_WritePin(RST_GPIO_Port, RST_Pin, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(SCL_GPIO_Port, SCL_Pin | SDA_Pin, GPIO_PIN_SET);
    GPIO_InitTypeDef init{};
    init.Pin = RST_Pin;
    init.Mode = GPIO_MODE_OUTPUT_PP;
    init.Pull = GPIO_NOPULL;
    init.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(RST_GPIO_Port, &init);
    init.Pin = SCL_Pin | SDA_Pin;
    init.Pull = GPIO_PULLUP;
    HAL_GPIO_Init(SCL_GPIO_Port, &init);
    init.Pin = INT_Pin;
    init.Mode = GPIO_MODE_IT_FALLING;
    HAL_GPIO_Init(INT_GPIO_Port, &init);
    HAL_NVIC_SetPriority(INT_EXTI_IRQn, 6, 0);
    HAL_NVIC_EnableIRQ(INT_EXTI_IRQn);
}

class TwinTouch : public testing::Test {
protected:
    explicit TwinTouch(twin::BoardConfig config = {}) : board(config) {
        static twin::Handler vectors[twin::kFirstIrq + twin::irq::kCount] = {};
        vectors[twin::kSysTick] = sysTickHandler;
        vectors[twin::kFirstIrq + twin::irq::kExti9_5] = exti9_5Handler;
        board.core().setVectorTable(vectors, std::size(vectors));
        panel = board.find<twin::TouchPanel>();
        resetDriverState();
        chip::enableCycleCounter(); // as the board's reset-time set-up does: the bus's delays count on it
        HAL_Init();
        touchPinsSetUp();
    }

    twin::Gt911& dev() { return panel->controller(); }

    std::string init() {
        testing::internal::CaptureStdout();
        tc.init();
        return testing::internal::GetCapturedStdout();
    }
    bool frame(int32_t& x, int32_t& y) {
        HAL_Delay(33);
        return tc.sampleTouch(x, y);
    }
    std::vector<Gt911Transaction> since(size_t first) {
        const auto& all = dev().transactions();
        return {all.begin() + long(first), all.end()};
    }

    twin::Board board;
    twin::TouchPanel* panel = nullptr;
    TargetTouchController tc;
};

Gt911Transaction writeOf(uint16_t reg, std::vector<uint8_t> data) {
    Gt911Transaction t = setPointer(reg);
    t.acks.assign(data.size(), true);
    t.data = std::move(data);
    return t;
}

void expectLog(std::vector<Gt911Transaction> got, const std::vector<Gt911Transaction>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(got[i].startNs, got[i].endNs);
        got[i].startNs = got[i].endNs = 0;
        EXPECT_EQ(got[i], want[i]);
    }
}

TEST_F(TwinTouch, StartUpPrintsWhatTheControllerHolds) {
    ASSERT_NE(panel, nullptr);
    const twin::Time t0 = board.now();
    EXPECT_EQ(init(),
              "GT911_Init\r\nTouchPad_ID:9,1,1\r\nTouchPad_Config_Version:61\r\nFirmwareVersion:1060\r\n");
    EXPECT_EQ(dev().address7(), 0x5D);
    // Reset: 100 + 100 + 200 + 100 ms of delays, each between its count and one more.
    const double ms = twin::toMs(board.now() - t0);
    EXPECT_GE(ms, 500.0);
    EXPECT_LT(ms, 520.0);

    // The bus as the device decoded it is what the driver meant to do.
    expectLog(dev().transactions(), {setPointer(0x8140), readOf(0x8140, {'9', '1', '1'}), setPointer(0x8047),
                                     readOf(0x8047, {0x61}), setPointer(0x8144), readOf(0x8144, {0x60, 0x10})});
    EXPECT_EQ(dev().counters().violations, 0u) << testing::PrintToString(dev().violationLog());
    EXPECT_EQ(dev().counters().unanswered, 0u);
    // The processor lets go of SDA for every acknowledge: never driving high against the device, and
    // within the bus's timing minimums throughout.
    EXPECT_EQ(panel->sdaContentions(), 0u) << panel->report();
    EXPECT_EQ(dev().counters().timingViolations, 0u) << testing::PrintToString(dev().timingLog());
    // The reset drove INT low: a falling edge the interrupt saw.
    EXPECT_EQ(Dev_Now.Touch, 1);
}

// The bus's microsecond delay halved (the cycle counter running at twice the core clock): the device
// still decodes every transaction, and the model counts the timing minimums the shorter phases miss.
class ShortDelayTouch : public TwinTouch {
protected:
    static twin::BoardConfig shortLoops() {
        twin::BoardConfig c;
        c.cycleCounterScale = 2.0;
        return c;
    }
    ShortDelayTouch() : TwinTouch(shortLoops()) {}
};

TEST_F(ShortDelayTouch, MissedTimingMinimumsAreCountedByKind) {
    init();
    expectLog(dev().transactions(), {setPointer(0x8140), readOf(0x8140, {'9', '1', '1'}), setPointer(0x8047),
                                     readOf(0x8047, {0x61}), setPointer(0x8144), readOf(0x8144, {0x60, 0x10})});
    using T = twin::Gt911::Timing;
    const auto& k = dev().counters().timing;
    const std::string log = testing::PrintToString(dev().timingLog());
    // 0.5 us high phases and start/stop steps, low phases of 1 us plus the pin writes.
    for (T kind : {T::SclLow, T::SclHigh, T::StartHold, T::StopSetup})
        EXPECT_GT(k[size_t(kind)], 0u) << twin::Gt911::timingName(kind) << log;
    EXPECT_EQ(k[size_t(T::DataHold)], 0u) << log;
    EXPECT_GT(dev().counters().timingViolations, 0u);
    EXPECT_NE(panel->report().find("timing violations"), std::string::npos);
}

TEST_F(TwinTouch, OtherIdentityFromTheModelIsPrintedAsIs) {
    init();
    // Registers changed after start-up show in a second read.
    dev().setReg(0x8047, 0x05);
    dev().setReg(0x8144, 0x0A);
    dev().setReg(0x8145, 0x00);
    testing::internal::CaptureStdout();
    GT911_Read_ID();
    GT911_Read_FirmwareVersion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TouchPad_ID:9,1,1\r\nTouchPad_Config_Version: 5\r\nFirmwareVersion: a\r\n");
}

TEST_F(TwinTouch, FingerSessionAsTheHalSamplesIt) {
    init();
    int32_t x = 0, y = 0;
    const size_t first = dev().transactions().size();
    // The reset's edge: the first sample finds no data, acknowledges and blocks 10 ms.
    const twin::Time t0 = board.now();
    EXPECT_FALSE(tc.sampleTouch(x, y));
    EXPECT_GE(twin::toMs(board.now() - t0), 10.0);
    expectLog(since(first), {setPointer(0x814E), readOf(0x814E, {0x00}), writeOf(0x814E, {0x00})});

    panel->fingerDown(board.now() + twin::ms(5), 528, 300);
    int frames = 0;
    bool touched = false;
    while (!touched && frames < 20) {
        touched = frame(x, y);
        ++frames;
    }
    ASSERT_TRUE(touched);
    EXPECT_EQ(x, 528);
    EXPECT_EQ(y, 300);
    int ready = 0;
    for (const Gt911Transaction& t : dev().transactions())
        if (t.read && t.reg == 0x814E && (t.data.at(0) & 0x80) && (t.data.at(0) & 0x0F) != 0) ++ready;
    EXPECT_EQ(ready, 6);  // five thrown away, the sixth reported

    panel->fingerMove(board.now(), 700, 450);
    bool moved = false;
    for (int f = 0; f < 3 && !moved; ++f) moved = frame(x, y) && x == 700 && y == 450;
    EXPECT_TRUE(moved);

    panel->fingerUp(board.now());
    for (int f = 0; f < 3; ++f) frame(x, y);
    const size_t quiet = dev().transactions().size();
    for (int f = 0; f < 5; ++f) EXPECT_FALSE(frame(x, y));
    EXPECT_EQ(dev().transactions().size(), quiet);  // no INT edge, no bus traffic
    EXPECT_EQ(dev().counters().violations, 0u) << testing::PrintToString(dev().violationLog());
}

TEST_F(TwinTouch, StatusCases) {
    struct Case {
        const char* name;
        uint8_t status;
        std::vector<uint8_t> points;
        bool touched;
        int32_t x, y;
        std::vector<Gt911Transaction> log;
    };
    const std::vector<uint8_t> two = {3, 0x10, 0x02, 0x2C, 0x01, 0x20, 0, 0, 4, 0x20, 0x03, 0x40, 0x02, 0x20, 0, 0};
    const std::vector<uint8_t> offPanel = {0, 0x40, 0x9C, 0x2C, 0x01, 0x20, 0, 0};
    const Case cases[] = {
        {"ready, no point", 0x80, {}, false, -1, -1,
         {setPointer(0x814E), readOf(0x814E, {0x80}), writeOf(0x814E, {0})}},
        {"six points", 0x86, std::vector<uint8_t>(48, 0x11), false, -1, -1,
         {setPointer(0x814E), readOf(0x814E, {0x86}), writeOf(0x814E, {0})}},
        {"two points read, the first reported; x bytes 0x10 0x02", 0x82, two, true, 528, 300,
         {setPointer(0x814E), readOf(0x814E, {0x82}), setPointer(0x814F), readOf(0x814F, two),
          writeOf(0x814E, {0})}},
        {"not ready", 0x00, {}, false, -1, -1,
         {setPointer(0x814E), readOf(0x814E, {0x00}), writeOf(0x814E, {0})}},
        {"a point off the panel (x 40000): read, acknowledged, no touch", 0x81, offPanel, false, -1, -1,
         {setPointer(0x814E), readOf(0x814E, {0x81}), setPointer(0x814F), readOf(0x814F, offPanel),
          writeOf(0x814E, {0})}},
    };
    init();
    int32_t x = 0, y = 0;
    tc.sampleTouch(x, y);  // the reset's edge
    temp = 5;              // past the start-up discards
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel->injectReport(c.status, c.points);
        HAL_Delay(1);  // the interrupt is taken
        ASSERT_EQ(Dev_Now.Touch, 1);
        const size_t before = dev().transactions().size();
        x = y = -1;
        EXPECT_EQ(tc.sampleTouch(x, y), c.touched);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(Dev_Now.Touch, 0);
        expectLog(since(before), c.log);
    }
}

TEST_F(TwinTouch, FirstFiveReadySamplesDroppedWithoutAcknowledge) {
    init();
    int32_t x = 0, y = 0;
    tc.sampleTouch(x, y);  // the reset's edge
    const std::vector<uint8_t> point = {0, 0x10, 0x02, 0x2C, 0x01, 0x20, 0, 0};
    std::vector<bool> results;
    for (int i = 0; i < 6; ++i) {
        if (Dev_Now.Touch == 0) {
            panel->injectReport(0x81, point);
            HAL_Delay(1);
        }
        x = y = -1;
        results.push_back(tc.sampleTouch(x, y));
        if (i < 5) {
            EXPECT_EQ(dev().reg(0x814E), 0x81) << i;  // not acknowledged
        }
    }
    EXPECT_EQ(results, (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_EQ(x, 528);
    EXPECT_EQ(temp, 5);
}

TEST_F(TwinTouch, NoDeviceEveryByteReadsFFAndNoTouchIsEverReported) {
    panel->unplug();
    EXPECT_EQ(init(),
              "GT911_Init\r\nTouchPad_ID:\xff,\xff,\xff\r\nTouchPad_Config_Version:ff\r\nFirmwareVersion:ffff\r\n");
    int32_t x = 0, y = 0;
    for (int f = 0; f < 10; ++f) EXPECT_FALSE(frame(x, y));
    EXPECT_TRUE(dev().transactions().empty());
}

TEST_F(TwinTouch, VcdTraceOfTheFourLines) {
    const std::string path = testing::TempDir() + "touch_trace.vcd";
    ASSERT_TRUE(panel->traceTo(path));
    init();
    panel->finishTrace();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string vcd = text.str();
    for (const char* name : {"SCL", "SDA", "RST", "INT"}) EXPECT_NE(vcd.find(name), std::string::npos) << name;
    // Count SCL rising edges: nine per byte (18 bytes) and one per stop after a byte (6 stops).
    size_t rises = 0;
    const size_t changes = vcd.find("$end", vcd.find("$dumpvars"));
    ASSERT_NE(changes, std::string::npos);
    for (size_t pos = vcd.find("\n1!\n", changes); pos != std::string::npos; pos = vcd.find("\n1!\n", pos + 1)) ++rises;
    EXPECT_EQ(rises, 18u * 9u + 6u);
}

}  // namespace
