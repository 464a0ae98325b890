// The bus primitives and the touch controller driver against the controller model, in the unit-test
// world: the chip library's pin calls are the fake of fake_chip.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TargetTouchController.hpp"
#include "expected_transactions.hpp"
#include "fake_chip.hpp"
#include "touch/Analog_I2C.hpp"
#include "touch/DEV_Config.hpp"
#include "touch/GT911.hpp"

using touchtest::FakeChip;
using touchtest::readOf;
using touchtest::setPointer;
using twin::Gt911;
using twin::Gt911Transaction;
using Line = Gt911::Line;
using Ops = std::vector<std::string>;

namespace {

constexpr uint64_t kMs = 1'000'000;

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

class Driver : public testing::Test {
protected:
    explicit Driver(bool present = true) : chip(present) { resetDriverState(); }

    // Start-up as the HAL does it, with the console output captured.
    std::string init() {
        testing::internal::CaptureStdout();
        tc.init();
        return testing::internal::GetCapturedStdout();
    }
    Ops record(void (*fn)()) {
        chip.ops.clear();
        chip.recordOps = true;
        fn();
        chip.recordOps = false;
        return chip.ops;
    }
    // One frame: time passes, then the HAL samples.
    bool frame(int32_t& x, int32_t& y) {
        HAL_Delay(33);
        return tc.sampleTouch(x, y);
    }
    std::vector<Gt911Transaction> transactionsSince(size_t first) const {
        const auto& all = chip.bench.dev.transactions();
        return {all.begin() + long(first), all.end()};
    }

    FakeChip chip;
    TargetTouchController tc;
};

class NoDevice : public Driver {
protected:
    NoDevice() : Driver(false) {}
};

Ops bits(uint8_t byte) {
    Ops o;
    for (int i = 7; i >= 0; --i) {
        o.push_back(((byte >> i) & 1) ? "SDA=1" : "SDA=0");
        o.push_back("SCL=1");
        o.push_back("SCL=0");
    }
    return o;
}

Ops letGoBeforeLastFall(Ops o) {
    o.insert(o.end() - 1, "SDA in");
    return o;
}

Ops cat(std::initializer_list<Ops> parts) {
    Ops o;
    for (const Ops& p : parts) o.insert(o.end(), p.begin(), p.end());
    return o;
}

// The pacing rule at 400 MHz: a 1 us phase (400 cycles) with a 0.7 us floor (280 cycles).
TEST(PhasePacing, EndsOnTheGridUnlessLessThanTheFloorIsLeft) {
    constexpr uint32_t kPeriod = 400, kFloor = 280;
    struct Case {
        const char* what;
        uint32_t lastEnd, now;
        bool onGrid; // ends at lastEnd + period, else at now + floor
    };
    const Case cases[] = {
        {"called as the last phase ended", 1000, 1000, true},
        {"after some work", 1000, 1036, true},
        {"exactly the floor left", 1000, 1000 + kPeriod - kFloor, true},
        {"one cycle less than the floor left", 1000, 1000 + kPeriod - kFloor + 1, false},
        {"past the grid instant", 1000, 1000 + kPeriod + 50, false},
        {"long after (a new transfer)", 1000, 900'000, false},
        {"grid instant past the wrap", 0xFFFF'FF00u, 0xFFFF'FF10u, true},
        {"counter wrapped since the last end", 0xFFFF'FFF0u, 0x50u, true},
        {"counter wrapped, late", 0xFFFF'FFF0u, 0x100u, false},
        {"counter restarted below the last end", 5000, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DEV_PhaseWait w = DEV_Phase_Wait(c.lastEnd, c.now, kPeriod, kFloor);
        const uint32_t end = w.start + w.cycles;
        EXPECT_EQ(end, c.onGrid ? c.lastEnd + kPeriod : c.now + kFloor);
        // The wait, from the call, lasts at least the floor and at most a phase.
        EXPECT_GE(uint32_t(end - c.now), kFloor);
        EXPECT_LE(uint32_t(end - c.now), kPeriod);
        // The loop's first read (the count at the call) lies inside the wait, not a wrap away from it.
        EXPECT_LT(uint32_t(c.now - w.start), w.cycles);
    }
}

TEST_F(Driver, PrimitivesChangeTheLinesInOrder) {
    struct Case {
        const char* name;
        void (*fn)();
        Ops expected;
    };
    const Case cases[] = {
        {"start", [] { I2C_Start(); }, {"SDA out", "SDA=1", "SCL=1", "SDA=0", "SCL=0"}},
        {"stop", [] { I2C_Stop(); }, {"SDA out", "SDA=0", "SCL=1", "SDA=1"}},
        // SDA let go for the acknowledge: a high last bit before the eighth falling edge, a low one after.
        {"send 0xA5", [] { I2C_Send_Byte(0xA5); },
         cat({{"SDA out", "SCL=0"}, letGoBeforeLastFall(bits(0xA5)), {"SCL=0"}})},
        {"send 0x5A", [] { I2C_Send_Byte(0x5A); }, cat({{"SDA out", "SCL=0"}, bits(0x5A), {"SDA in", "SCL=0"}})},
        {"ack", [] { I2C_Ack(); }, {"SDA out", "SCL=0", "SDA=0", "SCL=1", "SCL=0"}},
        {"nack", [] { I2C_NAck(); }, {"SDA out", "SDA=1", "SCL=1", "SCL=0"}},
        {"mode 2", [] { DEV_Set_GPIOMode(DEV_SDA_PIN, 2); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record(c.fn), c.expected);
    }
}

TEST_F(Driver, ReadByteSamplesAfterTheRisingClockAndAnswers) {
    // The device holds 0x61 at 0x8047 and 0x00 after it; read both with an acknowledge, then one without.
    init();
    auto& dev = chip.bench.dev;
    const size_t before = dev.transactions().size();
    uint8_t reg[2] = {0x80, 0x47};
    I2C_Start();
    I2C_Send_Byte(CT_CMD_WR);
    EXPECT_EQ(I2C_Wait_Ack(), 0);
    for (uint8_t b : reg) {
        I2C_Send_Byte(b);
        EXPECT_EQ(I2C_Wait_Ack(), 0);
    }
    I2C_Stop();
    I2C_Start();
    I2C_Send_Byte(CT_CMD_RD);
    ASSERT_EQ(I2C_Wait_Ack(), 0);
    // After an acknowledge: clock low, data pin an input.
    EXPECT_FALSE(chip.bench.level(Line::Scl));
    EXPECT_FALSE(chip.bench.pin(Line::Sda).output);
    EXPECT_EQ(I2C_Read_Byte(1), 0x61);
    EXPECT_TRUE(chip.bench.pin(Line::Sda).output);  // I2C_Ack leaves the data line driven low
    EXPECT_FALSE(chip.bench.pin(Line::Sda).latch);
    EXPECT_EQ(I2C_Read_Byte(7), 0x00);              // any non-zero value acknowledges
    EXPECT_EQ(I2C_Read_Byte(0), 0x04);              // low byte of the width, 1024
    I2C_Stop();
    auto log = transactionsSince(before);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].data, (std::vector<uint8_t>{0x61, 0x00, 0x04}));
    EXPECT_EQ(log[1].acks, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(log[1].stopped);
    EXPECT_EQ(dev.counters().violations, 0u);
}

TEST_F(NoDevice, WaitAckGivesUpAfter251HighReads) {
    I2C_Start();
    I2C_Send_Byte(CT_CMD_WR);
    const uint64_t reads = chip.busReads;
    EXPECT_EQ(I2C_Wait_Ack(), 1);
    EXPECT_EQ(chip.busReads - reads, 251u);
    // Both lines left high, driven.
    EXPECT_TRUE(chip.bench.level(Line::Scl));
    EXPECT_TRUE(chip.bench.level(Line::Sda));
    EXPECT_TRUE(chip.bench.pin(Line::Sda).output);
}

TEST_F(Driver, InitResetsSelectsTheAddressAndPrintsTheIdentity) {
    chip.recordOps = true;
    const std::string out = init();
    chip.recordOps = false;
    EXPECT_EQ(out,
              "GT911_Init\r\nTouchPad_ID:9,1,1\r\nTouchPad_Config_Version:61\r\nFirmwareVersion:1060\r\n");
    EXPECT_EQ(chip.bench.dev.address7(), 0x5D);

    // The reset sequence, before any bus traffic.
    const Ops resetOps = {"INT out", "RST=0", "delay 100", "INT=0", "delay 100",
                          "RST=1",   "delay 200", "INT it", "delay 100"};
    ASSERT_GE(chip.ops.size(), resetOps.size());
    EXPECT_EQ(Ops(chip.ops.begin(), chip.ops.begin() + long(resetOps.size())), resetOps);

    // What the driver meant to do, as the device decoded it.
    const std::vector<Gt911Transaction> expected = {
        setPointer(0x8140), readOf(0x8140, {'9', '1', '1'}),
        setPointer(0x8047), readOf(0x8047, {0x61}),
        setPointer(0x8144), readOf(0x8144, {0x60, 0x10}),
    };
    auto log = chip.bench.dev.transactions();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        log[i].startNs = log[i].endNs = 0;
        EXPECT_EQ(log[i], expected[i]);
    }
    EXPECT_EQ(chip.bench.dev.counters().violations, 0u);
}

TEST_F(Driver, ResetEdgeOnIntRaisesTheFlagAndTheFirstSampleFindsNoData) {
    init();
    // Driving INT low during the reset is a falling edge the interrupt sees.
    EXPECT_EQ(Dev_Now.Touch, 1);
    const size_t before = chip.bench.dev.transactions().size();
    const uint64_t t0 = chip.bench.now;
    int32_t x = -1, y = -1;
    EXPECT_FALSE(tc.sampleTouch(x, y));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(Dev_Now.Touch, 0);
    EXPECT_GE(chip.bench.now - t0, 10 * kMs);  // the blocking 10 ms of a status without data
    auto log = transactionsSince(before);
    ASSERT_EQ(log.size(), 3u);  // status read (pointer, read), then the write of 0
    EXPECT_EQ(log[1].data, std::vector<uint8_t>{0x00});
    EXPECT_EQ(log[2].reg, 0x814E);
    EXPECT_EQ(log[2].data, std::vector<uint8_t>{0x00});
}

TEST_F(Driver, NoEdgeMeansNoBusTrafficAndNoTouch) {
    init();
    Dev_Now.Touch = 0;
    const size_t before = chip.bench.dev.transactions().size();
    chip.ops.clear();
    chip.recordOps = true;
    int32_t x = 7, y = 8;
    EXPECT_FALSE(tc.sampleTouch(x, y));
    chip.recordOps = false;
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(chip.bench.dev.transactions().size(), before);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

TEST_F(Driver, FingerSessionFirstFiveReadySamplesDropped) {
    init();
    int32_t x = 0, y = 0;
    EXPECT_FALSE(tc.sampleTouch(x, y));  // the edge of the reset sequence
    auto& dev = chip.bench.dev;
    dev.fingerDown(chip.bench.now, 528, 300);
    int firstTouch = -1;
    for (int f = 0; f < 20 && firstTouch < 0; ++f)
        if (frame(x, y)) firstTouch = f;
    ASSERT_GE(firstTouch, 0);
    EXPECT_EQ(x, 528);
    EXPECT_EQ(y, 300);
    EXPECT_EQ(temp, 5);
    // Six status reads found ready data: five were thrown away, the sixth reported.
    int readyReads = 0;
    for (const Gt911Transaction& t : dev.transactions())
        if (t.read && t.reg == 0x814E && !t.data.empty() && (t.data[0] & 0x80) && (t.data[0] & 0x0F) != 0)
            ++readyReads;
    EXPECT_EQ(readyReads, 6);

    // Moves are reported at the next edge.
    dev.fingerMove(chip.bench.now, 100, 200);
    bool moved = false;
    for (int f = 0; f < 3 && !moved; ++f) moved = frame(x, y) && x == 100 && y == 200;
    EXPECT_TRUE(moved);

    // Lift: the report without points is taken and nothing is reported after it.
    dev.fingerUp(chip.bench.now);
    for (int f = 0; f < 4; ++f) frame(x, y);
    EXPECT_EQ(dev.reg(0x814E), 0x00);
    const size_t quiet = dev.transactions().size();
    for (int f = 0; f < 5; ++f) EXPECT_FALSE(frame(x, y));
    EXPECT_EQ(dev.transactions().size(), quiet);
    EXPECT_EQ(dev.counters().violations, 0u);
}

TEST_F(Driver, StatusCases) {
    struct Case {
        const char* name;
        uint8_t status;
        std::vector<uint8_t> points;
        bool touched;
        int32_t x, y;
        size_t pointBytesRead;
    };
    const Case cases[] = {
        {"ready, no point", 0x80, {}, false, -1, -1, 0},
        {"six points", 0x86, std::vector<uint8_t>(48, 0x11), false, -1, -1, 0},
        {"two points, first reported", 0x82,
         {3, 0x10, 0x02, 0x2C, 0x01, 0x20, 0, 0, 4, 0x20, 0x03, 0x40, 0x02, 0x20, 0, 0}, true, 528, 300, 16},
        {"one point", 0x81, {0, 0xFF, 0x03, 0x57, 0x02, 0x08, 0, 0}, true, 1023, 599, 8},
    };
    init();
    int32_t x = 0, y = 0;
    tc.sampleTouch(x, y);  // the edge of the reset sequence
    temp = 5;              // start-up discards done
    auto& dev = chip.bench.dev;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev.injectReport(chip.bench.now, c.status, c.points);
        ASSERT_EQ(Dev_Now.Touch, 1);
        const size_t before = dev.transactions().size();
        x = y = -1;
        EXPECT_EQ(tc.sampleTouch(x, y), c.touched);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(Dev_Now.Touch, 0);
        EXPECT_EQ(Dev_Now.TouchpointFlag, c.status);
        EXPECT_EQ(dev.reg(0x814E), 0x00);  // acknowledged
        size_t pointBytes = 0;
        for (const Gt911Transaction& t : transactionsSince(before))
            if (t.read && t.reg == 0x814F) pointBytes += t.data.size();
        EXPECT_EQ(pointBytes, c.pointBytesRead);
        if (c.touched) {
            EXPECT_EQ(Dev_Now.Touchkeytrackid[0], c.points[0]);
            EXPECT_EQ(Dev_Now.S[0], c.points[5] | (c.points[6] << 8));
        }
        chip.bench.wait(kMs);
    }
    EXPECT_EQ(dev.counters().violations, 0u);
}

// Points are checked against the panel (1024 x 600) where they enter: one off the panel is taken from
// the controller (read, acknowledged) and counted, but never reported as it is. Out of a press it is no
// touch; in the middle of one (a corrupted report) the sample repeats the last point on the panel, so a
// glitch is no release followed by a new press. A report of no touch still releases at once.
TEST_F(Driver, PointsOffThePanelNeitherReportNorRelease) {
    struct Case {
        uint16_t x, y;
        bool onPanel;
    };
    const Case cases[] = {
        {0, 0, true},          {1023, 599, true},      {1024, 0, false},   {0, 600, false},
        {1024, 600, false},    {40000, 300, false},    {500, 40000, false}, {65535, 65535, false},
        {32768, 10, false},    {10, 32767, false},     {512, 300, true},
    };
    init();
    int32_t x = 0, y = 0;
    tc.sampleTouch(x, y);  // the edge of the reset sequence
    temp = 5;              // start-up discards done
    auto& dev = chip.bench.dev;
    auto report = [&](uint8_t status, uint16_t px, uint16_t py) {
        dev.injectReport(chip.bench.now, status, {2, uint8_t(px), uint8_t(px >> 8), uint8_t(py), uint8_t(py >> 8), 0x20, 0, 0});
        x = y = -1;
        const bool touched = tc.sampleTouch(x, y);
        chip.bench.wait(kMs);
        return touched;
    };
    const uint32_t offBefore = GT911_OffPanelReports;
    uint32_t off = 0;
    for (const bool pressed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << (pressed ? " during a press" : ""));
            // Before: a press at (100, 200), or a report of no touch.
            EXPECT_EQ(report(pressed ? 0x81 : 0x80, 100, 200), pressed);
            const bool touched = report(0x81, c.x, c.y);
            EXPECT_EQ(touched, c.onPanel || pressed);
            EXPECT_EQ(x, c.onPanel ? c.x : pressed ? 100 : -1);
            EXPECT_EQ(y, c.onPanel ? c.y : pressed ? 200 : -1);
            EXPECT_EQ(Dev_Now.X[0], c.x);  // decoded as received
            EXPECT_EQ(Dev_Now.Y[0], c.y);
            EXPECT_EQ(Dev_Now.Touch, 0);
            EXPECT_EQ(dev.reg(0x814E), 0x00);  // taken from the controller either way
            if (!c.onPanel) ++off;
            EXPECT_EQ(GT911_OffPanelReports - offBefore, off);
            // The next report decides: no touch releases at once, even after a repeated point.
            EXPECT_FALSE(report(0x80, 0, 0));
        }
    }
    EXPECT_EQ(dev.counters().violations, 0u);
}

// Several fingers: the press follows the finger that made it by its track id, wherever the controller
// lists it and whoever comes and goes; when it lifts while others stay, the press goes on with the first
// one listed; a new press starts with the first point listed.
TEST_F(Driver, PressFollowsItsFingerAmongOthers) {
    init();
    int32_t x = 0, y = 0;
    tc.sampleTouch(x, y);  // the edge of the reset sequence
    temp = 5;              // start-up discards done
    auto& dev = chip.bench.dev;
    auto point = [](uint8_t id, uint16_t px, uint16_t py) {
        return std::vector<uint8_t>{id, uint8_t(px), uint8_t(px >> 8), uint8_t(py), uint8_t(py >> 8), 0x20, 0, 0};
    };
    auto report = [&](std::initializer_list<std::vector<uint8_t>> points) {
        std::vector<uint8_t> bytes;
        for (const auto& p : points) bytes.insert(bytes.end(), p.begin(), p.end());
        dev.injectReport(chip.bench.now, uint8_t(0x80 | points.size()), bytes);
        x = y = -1;
        const bool touched = tc.sampleTouch(x, y);
        chip.bench.wait(kMs);
        return touched;
    };
    struct Step {
        const char* what;
        std::initializer_list<std::vector<uint8_t>> points;
        bool touched;
        int32_t x, y;
    };
    const Step steps[] = {
        {"track 3 presses", {point(3, 100, 200)}, true, 100, 200},
        {"track 1 joins, listed first", {point(1, 900, 500), point(3, 110, 200)}, true, 110, 200},
        {"both move", {point(1, 905, 505), point(3, 120, 200)}, true, 120, 200},
        {"track 1 lifts", {point(3, 130, 200)}, true, 130, 200},
        {"track 0 joins, listed first, then track 3 lifts", {point(0, 600, 50), point(3, 140, 200)}, true, 140, 200},
        {"track 3 gone: the press goes on with track 0", {point(0, 610, 60)}, true, 610, 60},
        {"all up", {}, false, -1, -1},
        {"a new press: the first listed", {point(4, 300, 300), point(2, 700, 100)}, true, 300, 300},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(report(s.points), s.touched);
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
    }
    EXPECT_EQ(dev.counters().violations, 0u);
}

TEST(DriverWrite, StopsAtTheFirstUnacknowledgedDataByte) {
    struct Case {
        bool present;
        uint8_t result;
        uint64_t ackReads;  // data line reads while waiting for acknowledges
    };
    // With the device each wait ends at its first read; without, each takes 251 and the first data
    // byte is the last one sent.
    for (const Case& c : {Case{true, 0, 6u}, Case{false, 1, 4u * 251u}}) {
        SCOPED_TRACE(c.present);
        FakeChip chip(c.present);
        resetDriverState();
        if (c.present) {
            chip.bench.resetWithInt(false);
            chip.bench.wait(100 * kMs);
        }
        uint8_t data[3] = {0x11, 0x22, 0x33};
        const uint64_t reads = chip.busReads;
        EXPECT_EQ(GT911_WR_Reg(0x8050, data, 3), c.result);
        EXPECT_EQ(chip.busReads - reads, c.ackReads);
        if (c.present) {
            const auto& log = chip.bench.dev.transactions();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].reg, 0x8050);
            EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
            EXPECT_EQ(chip.bench.dev.reg(0x8052), 0x33);
        }
    }
}

TEST_F(NoDevice, StartUpCompletesWithFFAndNoTouchIsReported) {
    const std::string out = init();
    EXPECT_EQ(out,
              "GT911_Init\r\nTouchPad_ID:\xff,\xff,\xff\r\nTouchPad_Config_Version:ff\r\n"
              "FirmwareVersion:ffff\r\n");
    // Three register reads: four timed-out acknowledges each, and 6 bytes of 8 bits.
    EXPECT_EQ(chip.busReads, 3u * 4u * 251u + 6u * 8u);
    int32_t x = 0, y = 0;
    for (int f = 0; f < 10; ++f) EXPECT_FALSE(frame(x, y));
    // Nothing but the reset sequence's edge ever raised the flag.
    EXPECT_EQ(chip.extiCalls, 1u);
}

}  // namespace
