// The touch controller model on its own, driven by a byte-level master on a pin bench.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "pin_bench.hpp"

using touchtest::PinBench;
using twin::Gt911;
using twin::Gt911Transaction;
using Line = Gt911::Line;

namespace {

constexpr uint64_t kMs = 1'000'000;

// A bench with the device reset to 0xBA/0xBB and past its start-up time.
struct ReadyBench : PinBench {
    ReadyBench() {
        resetWithInt(false);
        wait(100 * kMs);
    }
};

TEST(Gt911Model, IdentityRegistersReadBack) {
    struct Case {
        uint16_t reg;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {0x8140, {'9', '1', '1', 0}},
        {0x8047, {0x61}},
        {0x8144, {0x60, 0x10}},
        {0x8146, {0x00, 0x04, 0x58, 0x02}},  // 1024 x 600, little-endian
        {0x814E, {0x00}},
    };
    ReadyBench b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        EXPECT_EQ(b.readRegs(0xBA, c.reg, c.expected.size()), c.expected);
    }
    EXPECT_EQ(b.dev.counters().violations, 0u) << testing::PrintToString(b.dev.violationLog());
    EXPECT_EQ(b.dev.counters().sdaContention, 0u);
}

TEST(Gt911Model, IntLevelAtResetSelectsTheAddressPair) {
    struct Case {
        bool intHigh;
        uint8_t answers;
        uint8_t silent;
    };
    for (const Case& c : {Case{false, 0xBA, 0x28}, Case{true, 0x28, 0xBA}}) {
        SCOPED_TRACE(c.intHigh);
        PinBench b;
        b.resetWithInt(c.intHigh);
        b.wait(100 * kMs);
        EXPECT_EQ(b.dev.address7() << 1, c.answers);
        EXPECT_TRUE(b.writeRegs(c.answers, 0x814E, {0}));
        b.start();
        EXPECT_FALSE(b.writeByte(c.silent));
        b.stop();
        EXPECT_EQ(b.dev.counters().unanswered, 1u);
    }
}

TEST(Gt911Model, SilentInResetAndDuringStartUp) {
    PinBench b;  // reset held low by the board set-up
    b.start();
    EXPECT_FALSE(b.writeByte(0xBA));
    b.stop();
    b.resetWithInt(false);  // RST rose 1 ms ago; start-up takes 55 ms
    b.start();
    EXPECT_FALSE(b.writeByte(0xBA));
    b.stop();
    b.wait(60 * kMs);
    b.start();
    EXPECT_TRUE(b.writeByte(0xBA));
    b.stop();
    // An unanswered byte on a held device leaves no record; the one after reset does.
    ASSERT_EQ(b.dev.transactions().size(), 2u);
    EXPECT_FALSE(b.dev.transactions()[0].addressAck);
    EXPECT_TRUE(b.dev.transactions()[1].addressAck);
}

TEST(Gt911Model, LogsTransactionsAsDecoded) {
    ReadyBench b;
    b.writeRegs(0xBA, 0x8047, {0x42, 0x43});  // configuration takes writes
    b.readRegs(0xBA, 0x8047, 2);
    b.writeRegs(0xBA, 0x8140, {0x55});        // product id is read-only
    b.readRegs(0xBA, 0x8140, 1);

    auto rec = [](uint8_t addr, uint16_t reg, bool regSet, std::vector<uint8_t> data, std::vector<bool> acks) {
        Gt911Transaction t;
        t.addressByte = addr;
        t.read = (addr & 1) != 0;
        t.addressAck = true;
        t.registerSet = regSet;
        t.reg = reg;
        t.data = std::move(data);
        t.acks = std::move(acks);
        t.stopped = true;
        return t;
    };
    const std::vector<Gt911Transaction> expected = {
        rec(0xBA, 0x8047, true, {0x42, 0x43}, {true, true}),
        rec(0xBA, 0x8047, true, {}, {}),
        rec(0xBB, 0x8047, false, {0x42, 0x43}, {true, false}),
        rec(0xBA, 0x8140, true, {0x55}, {true}),
        rec(0xBA, 0x8140, true, {}, {}),
        rec(0xBB, 0x8140, false, {'9'}, {false}),
    };
    std::vector<Gt911Transaction> got = b.dev.transactions();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(got[i].startNs, got[i].endNs);
        got[i].startNs = got[i].endNs = 0;
        EXPECT_EQ(got[i], expected[i]);
    }
    EXPECT_EQ(b.dev.counters().violations, 0u);
}

TEST(Gt911Model, LogStopsAtItsLimitWhileCountersGoOn) {
    ReadyBench b;
    b.dev.setLogLimit(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.readRegs(0xBA, 0x8140, 1), std::vector<uint8_t>{'9'});
    EXPECT_EQ(b.dev.transactions().size(), 3u);
    EXPECT_EQ(b.dev.counters().transactions, 6u);
    EXPECT_EQ(b.dev.counters().unlogged, 3u);
    EXPECT_TRUE(b.dev.transactions()[1].read);  // pointer, read, pointer: the first three kept
    EXPECT_FALSE(b.dev.transactions()[2].read);
}

TEST(Gt911Model, FingerReportsUntilLiftAndWaitsForAcknowledge) {
    ReadyBench b;
    const uint64_t t0 = b.now;
    b.dev.fingerDown(t0 + 5 * kMs, 528, 300);
    b.runUntil(t0 + 5 * kMs + 10 * kMs + 1);
    ASSERT_EQ(b.intFalls.size(), 1u);
    EXPECT_EQ(b.intFalls[0], t0 + 15 * kMs);
    EXPECT_EQ(b.level(Line::Int), false);
    b.runUntil(t0 + 16 * kMs);
    EXPECT_EQ(b.level(Line::Int), true);  // a 100 us pulse
    EXPECT_EQ(b.readRegs(0xBA, 0x814E, 9),
              (std::vector<uint8_t>{0x81, 0, 0x10, 0x02, 0x2C, 0x01, 0x20, 0, 0}));

    // Not acknowledged: the next tick pulses INT but keeps the old report.
    b.dev.fingerMove(b.now, 100, 200);
    b.runUntil(t0 + 26 * kMs);
    EXPECT_EQ(b.intFalls.size(), 2u);
    EXPECT_EQ(b.readRegs(0xBA, 0x8150, 2), (std::vector<uint8_t>{0x10, 0x02}));
    b.writeRegs(0xBA, 0x814E, {0});
    b.runUntil(t0 + 36 * kMs);
    EXPECT_EQ(b.intFalls.size(), 3u);
    EXPECT_EQ(b.readRegs(0xBA, 0x814E, 4), (std::vector<uint8_t>{0x81, 0, 100, 0}));
    b.writeRegs(0xBA, 0x814E, {0});

    // Lift: one last report without points, then silence.
    b.dev.fingerUp(b.now);
    b.runUntil(t0 + 100 * kMs);
    EXPECT_EQ(b.intFalls.size(), 4u);
    EXPECT_EQ(b.readRegs(0xBA, 0x814E, 1), (std::vector<uint8_t>{0x80}));
    EXPECT_EQ(b.dev.nextEventNs(), Gt911::kNever);
}

TEST(Gt911Model, FingerDownBeforeResetReportsAfterStartUp) {
    PinBench b;
    b.dev.fingerDown(0, 10, 20);
    b.runUntil(500 * kMs);
    EXPECT_TRUE(b.intFalls.empty());  // held in reset
    b.resetWithInt(false);           // RST rises at 501 ms
    b.runUntil(600 * kMs);
    ASSERT_FALSE(b.intFalls.empty());
    EXPECT_EQ(b.intFalls[0], 501 * kMs + 55 * kMs + 10 * kMs);
}

TEST(Gt911Model, CountsViolationsWithoutStopping) {
    ReadyBench b;
    // Stop after three bits of a byte.
    b.start();
    b.writeByte(0xBA);
    for (int i = 0; i < 3; ++i) {
        b.drive(Line::Sda, true);
        b.clockPulse();
    }
    b.stop();
    // A read acknowledged to the end, then a stop (the next byte starts with a one, so the device has
    // let go of the data line and the stop is seen).
    b.writeRegs(0xBA, 0x8047, {0x00, 0xFF});
    b.writeRegs(0xBA, 0x8047, {});
    b.start();
    b.writeByte(0xBB);
    b.readByte(true);
    b.stop();
    EXPECT_EQ(b.dev.counters().violations, 2u) << testing::PrintToString(b.dev.violationLog());
    ASSERT_EQ(b.dev.violationLog().size(), 2u);
    EXPECT_NE(b.dev.violationLog()[0].find("stop inside a byte"), std::string::npos);
    EXPECT_TRUE(b.dev.transactions()[0].truncated);
    // It still answers afterwards.
    EXPECT_EQ(b.readRegs(0xBA, 0x8140, 3), (std::vector<uint8_t>{'9', '1', '1'}));
}

TEST(Gt911Model, CountsProcessorDrivingHighAgainstItsAcknowledge) {
    ReadyBench b;
    b.start();
    for (int i = 7; i >= 0; --i) {
        b.drive(Line::Sda, ((0xBA >> i) & 1) != 0);
        b.clockPulse();
    }
    // The device pulls SDA low for its acknowledge; the processor drives it high instead.
    b.drive(Line::Sda, true);
    EXPECT_EQ(b.dev.counters().sdaContention, 1u);
    EXPECT_FALSE(b.level(Line::Sda));
    b.clockPulse();
    b.stop();
    EXPECT_EQ(b.dev.counters().sdaContention, 1u);
}

TEST(Gt911Model, InjectedReportHoldsGivenBytes) {
    ReadyBench b;
    b.dev.injectReport(b.now, 0x82, {0, 0x10, 0x02, 1, 0, 0, 0, 0, 1, 0x20, 0, 2, 0, 0, 0, 0});
    EXPECT_EQ(b.intFalls.size(), 1u);
    EXPECT_EQ(b.readRegs(0xBA, 0x814E, 3), (std::vector<uint8_t>{0x82, 0, 0x10}));
    EXPECT_EQ(b.readRegs(0xBA, 0x8158, 2), (std::vector<uint8_t>{0x20, 0}));
}

// Faults: reports of random bytes at the report rate, taken or not; the same bytes in every run.
TEST(Gt911Model, GarbageReportsAtTheReportRateThenStops) {
    ReadyBench a, b;
    const uint64_t t0 = a.now;
    ASSERT_EQ(b.now, t0);
    a.dev.garbage(t0 + kMs, t0 + 51 * kMs);
    b.dev.garbage(t0 + kMs, t0 + 51 * kMs);
    std::vector<std::vector<uint8_t>> seen[2];
    for (int tick = 0; tick < 5; ++tick) {
        for (PinBench* bench : {static_cast<PinBench*>(&a), static_cast<PinBench*>(&b)}) {
            bench->runUntil(t0 + kMs + uint64_t(tick) * 10 * kMs + 200'000);  // after the tick's pulse
            seen[bench == &a ? 0 : 1].push_back(bench->readRegs(0xBA, 0x814E, 41));
        }
    }
    a.runUntil(t0 + 200 * kMs);
    b.runUntil(t0 + 200 * kMs);
    EXPECT_EQ(seen[0], seen[1]);                // the same bytes in both runs
    for (int i = 1; i < 5; ++i) EXPECT_NE(seen[0][size_t(i)], seen[0][size_t(i - 1)]) << i; // never acknowledged, new each tick
    ASSERT_EQ(a.intFalls.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(a.intFalls[i], t0 + kMs + i * 10 * kMs);
    EXPECT_EQ(a.dev.counters().garbageReports, 5u);
    EXPECT_EQ(a.dev.nextEventNs(), Gt911::kNever);

    // Without a duration: one report.
    a.dev.garbage(a.now, a.now);
    a.runUntil(a.now + 100 * kMs);
    EXPECT_EQ(a.intFalls.size(), 6u);
    EXPECT_EQ(a.dev.counters().garbageReports, 6u);
}

// An INT storm: a falling edge every period, low for half of it, and no new report.
TEST(Gt911Model, IntStormPulsesWithoutReports) {
    ReadyBench b;
    const uint64_t t0 = b.now;
    const uint8_t status = b.dev.reg(0x814E);
    b.dev.intStorm(t0, 4'000, t0 + kMs);
    b.runUntil(t0 + 2'000 - 1);
    EXPECT_FALSE(b.level(Line::Int));
    b.runUntil(t0 + 2'000);
    EXPECT_TRUE(b.level(Line::Int));
    b.runUntil(t0 + 2 * kMs);
    ASSERT_EQ(b.intFalls.size(), 250u);
    for (size_t i = 0; i < b.intFalls.size(); ++i) EXPECT_EQ(b.intFalls[i], t0 + 4'000 * i) << i;
    EXPECT_TRUE(b.level(Line::Int));
    EXPECT_EQ(b.dev.counters().reports, 0u);
    EXPECT_EQ(b.dev.reg(0x814E), status);
    EXPECT_EQ(b.dev.nextEventNs(), Gt911::kNever);
}

// Off the lines and back: a transaction cut by the unplugging is closed as truncated, the device then
// answers from the levels of the moment it is back.
TEST(Gt911Model, ReconnectStartsFromTheLevelsOfNow) {
    ReadyBench b;
    b.start();
    b.writeByte(0xBA);
    b.dev.reconnect(true, true, true, true, b.now);
    ASSERT_EQ(b.dev.transactions().size(), 1u);
    EXPECT_TRUE(b.dev.transactions()[0].truncated);
    EXPECT_FALSE(b.dev.pullingLow(Line::Sda));
    EXPECT_EQ(b.readRegs(0xBA, 0x8140, 3), (std::vector<uint8_t>{'9', '1', '1'}));
    EXPECT_EQ(b.dev.counters().violations, 0u);
}

// A trace that cannot be written says so when closed, with the cause.
TEST(VcdWriter, CloseReportsAFullDisk) {
    twin::VcdWriter vcd;
    ASSERT_TRUE(vcd.open("/dev/full"));
    const int id = vcd.addSignal("SDA", true);
    for (uint64_t t = 1; t < 20'000; ++t) vcd.change(id, t, (t & 1) == 0);
    EXPECT_TRUE(vcd.failed());
    EXPECT_FALSE(vcd.close(20'000));
    EXPECT_EQ(vcd.error(), ENOSPC);
    EXPECT_TRUE(vcd.failed());
}

TEST(VcdWriter, WritesHeaderInitialValuesAndChanges) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* mem = open_memstream(&buf, &len);
    {
        twin::VcdWriter vcd;
        vcd.attach(mem, "touch", 1000);
        int scl = vcd.addSignal("SCL", true);
        int sda = vcd.addSignal("SDA", true);
        vcd.change(sda, 1500, false);
        vcd.change(sda, 1600, false);  // no change: nothing written
        vcd.change(scl, 2500, false);
        vcd.change(sda, 2500, true);
        vcd.close(4000);
        EXPECT_EQ(vcd.changesWritten(), 3u);
    }
    std::fclose(mem);
    std::string text(buf, len);
    free(buf);
    EXPECT_EQ(text,
              "$timescale 1ns $end\n$scope module touch $end\n"
              "$var wire 1 ! SCL $end\n$var wire 1 \" SDA $end\n"
              "$upscope $end\n$enddefinitions $end\n#1000\n$dumpvars\n1!\n1\"\n$end\n"
              "#1500\n0\"\n#2500\n0!\n1\"\n#4000\n");
}

}  // namespace

// One clocked bit, a stop and a start, with each step's duration chosen: every timing minimum of the
// bus's 400 kHz mode kept by default, one of them missed per case.
TEST(Gt911Model, TimingMinimumsAreCheckedByKind) {
    using T = Gt911::Timing;
    struct Steps {
        uint64_t startHold = 700, lowBeforeData = 700, dataSetup = 700, high = 700, stopSetup = 700, busFree = 1400;
        bool repeatedStart = false; // a start instead of the stop (and no second start)
    };
    struct Case {
        const char* name;
        Steps steps;
        int kind; // Timing kind expected once; -1: none
        uint64_t holdMinNs = 0;
    };
    auto with = [](auto change) {
        Steps s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"every minimum kept", Steps{}, -1},
        {"clock low 600 ns", with([](Steps& s) { s.lowBeforeData = 300, s.dataSetup = 300; }), int(T::SclLow)},
        // The clock's phases on their minimums (1,300 ns low, 600 ns high) and one nanosecond short of them.
        {"clock low 1300 ns", with([](Steps& s) { s.lowBeforeData = 650, s.dataSetup = 650; }), -1},
        {"clock low 1299 ns", with([](Steps& s) { s.lowBeforeData = 650, s.dataSetup = 649; }), int(T::SclLow)},
        {"clock high 600 ns", with([](Steps& s) { s.high = 600; }), -1},
        {"clock high 599 ns", with([](Steps& s) { s.high = 599; }), int(T::SclHigh)},
        {"clock high 500 ns", with([](Steps& s) { s.high = 500; }), int(T::SclHigh)},
        {"data set-up 50 ns", with([](Steps& s) { s.lowBeforeData = 1250, s.dataSetup = 50; }), int(T::DataSetup)},
        {"data hold 200 ns against 300", with([](Steps& s) { s.lowBeforeData = 200, s.dataSetup = 1100; }),
         int(T::DataHold), 300},
        {"start hold 500 ns", with([](Steps& s) { s.startHold = 500; }), int(T::StartHold)},
        {"repeated start set-up 500 ns", with([](Steps& s) { s.repeatedStart = true, s.stopSetup = 500; }),
         int(T::RepeatedStartSetup)},
        {"stop set-up 500 ns", with([](Steps& s) { s.stopSetup = 500; }), int(T::StopSetup)},
        {"bus free 1000 ns", with([](Steps& s) { s.busFree = 1000; }), int(T::BusFree)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gt911::Config cfg;
        cfg.timingMinNs[size_t(T::DataHold)] = c.holdMinNs;
        PinBench b(cfg);
        b.resetWithInt(false);
        b.wait(100 * kMs);
        const Steps& s = c.steps;
        b.setSda(false); // start
        b.wait(s.startHold);
        b.drive(Line::Scl, false);
        b.wait(s.lowBeforeData);
        b.setSda(true); // first bit: 1
        b.wait(s.dataSetup);
        b.drive(Line::Scl, true);
        b.wait(s.high);
        b.drive(Line::Scl, false);
        b.wait(700);
        b.setSda(s.repeatedStart); // second bit: high before a start, low before a stop
        b.wait(700);
        b.drive(Line::Scl, true);
        b.wait(s.stopSetup);
        if (s.repeatedStart) {
            b.setSda(false);
        } else {
            b.setSda(true); // stop
            b.wait(s.busFree);
            b.setSda(false); // start
        }
        b.wait(700);
        b.drive(Line::Scl, false);
        b.wait(1400);

        const Gt911::Counters& k = b.dev.counters();
        for (int kind = 0; kind < Gt911::kTimingKinds; ++kind)
            EXPECT_EQ(k.timing[size_t(kind)], kind == c.kind ? 1u : 0u) << Gt911::timingName(T(kind));
        EXPECT_EQ(k.timingViolations, c.kind < 0 ? 0u : 1u) << testing::PrintToString(b.dev.timingLog());
        EXPECT_EQ(b.dev.timingLog().size(), k.timingViolations);
    }
}
