// The whole firmware booted in the twin with a finger on the panel: the touch controller's interrupt
// through the firmware's vector table, the GUI's frame tick sampling, the driver reading points. One
// child process per boot; the child reports what the controller saw and what the driver holds.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "BootChild.hpp"
#include "devices/gt911_board.hpp"
#include "touch/GT911.hpp"

using namespace twin;

namespace {

struct BootRun {
    int exitCode = -1;
    std::map<std::string, long long> v;
    std::string console;
};

BootRun bootWithFinger() {
    const twin_test::ChildBoot child = twin_test::bootInChild(
        [](Board& b) {
            TouchPanel* panel = b.find<TouchPanel>();
            panel->fingerDown(ms(1000), 300, 200);
            panel->fingerMove(ms(1300), 640, 420);
            panel->fingerUp(ms(1600));
            b.stopAt(ms(2000));
        },
        [](Board& b) {
            const Gt911& dev = b.find<TouchPanel>()->controller();
            long long pointReads = 0, statusReads = 0, nacked = 0;
            for (const Gt911Transaction& t : dev.transactions()) {
                if (!t.addressAck) ++nacked;
                if (t.read && t.reg == 0x814E) ++statusReads;
                if (t.read && t.reg == 0x814F) ++pointReads;
            }
            std::ostringstream s;
            s << "point_reads " << pointReads << "\nstatus_reads " << statusReads << "\nnacked " << nacked
              << "\nviolations " << dev.counters().violations << "\ntiming " << dev.counters().timingViolations
              << "\ncontentions " << b.find<TouchPanel>()->sdaContentions() << "\nint_pulses " << dev.counters().intPulses
              << "\nstatus " << int(dev.reg(0x814E)) << "\nx " << Dev_Now.X[0] << "\ny " << Dev_Now.Y[0]
              << "\ntemp " << temp << "\n";
            return s.str() + "console " + b.console().text();
        });
    const std::string& text = child.text;
    BootRun r;
    r.exitCode = child.exitCode;
    const size_t c = text.find("console ");
    if (c != std::string::npos) r.console = text.substr(c + 8);
    std::istringstream in(text.substr(0, c));
    std::string key;
    long long value = 0;
    while (in >> key >> value) r.v[key] = value;
    return r;
}

TEST(TouchBoot, FingerReachesTheDriverThroughTheWholeFirmware) {
    const BootRun r = bootWithFinger();
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.console.rfind("GT911_Init\r\nTouchPad_ID:9,1,1\r\nTouchPad_Config_Version:61\r\n"
                              "FirmwareVersion:1060\r\n",
                              0),
              0u)
        << r.console;
    EXPECT_GT(r.v.at("int_pulses"), 0);
    EXPECT_GT(r.v.at("point_reads"), 0);
    EXPECT_EQ(r.v.at("temp"), 5);
    // The last point the driver took is where the finger last was; the lift report was acknowledged.
    EXPECT_EQ(r.v.at("x"), 640);
    EXPECT_EQ(r.v.at("y"), 420);
    EXPECT_EQ(r.v.at("status"), 0);
    EXPECT_EQ(r.v.at("nacked"), 0);
    EXPECT_EQ(r.v.at("violations"), 0);
    // Electrically clean and in time: the device never fights the processor on SDA, and every timing
    // minimum of the bus's 400 kHz mode is kept.
    EXPECT_EQ(r.v.at("contentions"), 0);
    EXPECT_EQ(r.v.at("timing"), 0);
}

} // namespace
