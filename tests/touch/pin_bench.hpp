#pragma once
// A tiny pin bench for the touch controller model: the processor's side of the four lines (pin mode,
// output latch, pull-up), the model's pull-downs, the resolved levels and a clock in nanoseconds.
// Contention (processor drives high, device pulls low) resolves low and is reported to the model.
#include <cstdint>
#include <functional>
#include <vector>

#include "../../twin/devices/gt911.hpp"
#include "../../twin/trace/vcd.hpp"

namespace touchtest {

using twin::Gt911;

class PinBench : public Gt911::Pins {
public:
    struct Pin {
        bool output = false;  // processor drives the line
        bool latch = true;    // level it drives when output
        bool devLow = false;  // device pulls low
        bool level = true;
        bool contended = false;
    };

    explicit PinBench(Gt911::Config cfg = {}) : dev(*this, cfg) {
        // Board state after the pin set-up: clock and data driven high, reset driven low, INT an input.
        pin(Gt911::Line::Scl) = {true, true, false, true};
        pin(Gt911::Line::Sda) = {true, true, false, true};
        pin(Gt911::Line::Rst) = {true, false, false, false};
        pin(Gt911::Line::Int) = {false, true, false, true};
        dev.lineChanged(Gt911::Line::Rst, false, now);
    }

    Pin& pin(Gt911::Line l) { return pins_[static_cast<int>(l)]; }
    bool level(Gt911::Line l) const { return pins_[static_cast<int>(l)].level; }

    // Processor side.
    void drive(Gt911::Line l, bool high) {
        Pin& p = pin(l);
        p.output = true;
        p.latch = high;
        resolve(l);
    }
    void release(Gt911::Line l) {
        pin(l).output = false;
        resolve(l);
    }
    // Writes the output latch; it reaches the line only while the pin is an output.
    void setLatch(Gt911::Line l, bool high) {
        pin(l).latch = high;
        resolve(l);
    }
    void setOutput(Gt911::Line l, bool output) {
        pin(l).output = output;
        resolve(l);
    }
    void wait(uint64_t ns) {
        now += ns;
        dev.advance(now);
    }
    // Runs the model's events up to `t`, stepping through each due one.
    void runUntil(uint64_t t) {
        while (dev.nextEventNs() <= t) {
            now = dev.nextEventNs();
            dev.advance(now);
        }
        now = t;
    }

    // Byte-level master, independent of the firmware's bus code. One microsecond per half period.
    // The master below is open drain: it releases the data line for a one and pulls it for a zero.
    void setSda(bool high) {
        if (high) release(Gt911::Line::Sda);
        else drive(Gt911::Line::Sda, false);
    }
    void start() {
        setSda(true);
        drive(Gt911::Line::Scl, true);
        wait(1000);
        setSda(false);
        wait(1000);
        drive(Gt911::Line::Scl, false);
        wait(1000);
    }
    void stop() {
        setSda(false);
        wait(1000);
        drive(Gt911::Line::Scl, true);
        wait(1000);
        setSda(true);
        wait(1000);
    }
    void clockPulse() {
        drive(Gt911::Line::Scl, true);
        wait(1000);
        drive(Gt911::Line::Scl, false);
        wait(1000);
    }
    // Sends a byte and returns true when the device acknowledged.
    bool writeByte(uint8_t b) {
        for (int i = 7; i >= 0; --i) {
            setSda(((b >> i) & 1) != 0);
            wait(500);
            clockPulse();
        }
        release(Gt911::Line::Sda);
        wait(500);
        drive(Gt911::Line::Scl, true);
        wait(500);
        bool ack = !level(Gt911::Line::Sda);
        drive(Gt911::Line::Scl, false);
        wait(500);
        return ack;
    }
    uint8_t readByte(bool ack) {
        release(Gt911::Line::Sda);
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            drive(Gt911::Line::Scl, true);
            wait(500);
            v = uint8_t((v << 1) | (level(Gt911::Line::Sda) ? 1 : 0));
            wait(500);
            drive(Gt911::Line::Scl, false);
            wait(1000);
        }
        setSda(!ack);
        wait(500);
        clockPulse();
        return v;
    }
    bool writeRegs(uint8_t addr, uint16_t reg, const std::vector<uint8_t>& bytes) {
        start();
        bool ok = writeByte(addr);
        ok = writeByte(uint8_t(reg >> 8)) && ok;
        ok = writeByte(uint8_t(reg)) && ok;
        for (uint8_t b : bytes) ok = writeByte(b) && ok;
        stop();
        return ok;
    }
    std::vector<uint8_t> readRegs(uint8_t addr, uint16_t reg, size_t n) {
        writeRegs(addr, reg, {});
        start();
        writeByte(uint8_t(addr | 1));
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(readByte(i + 1 < n));
        stop();
        return out;
    }
    // The reset sequence with INT held at `intLevel` while RST rises; INT released afterwards.
    void resetWithInt(bool intLevel) {
        drive(Gt911::Line::Rst, false);
        drive(Gt911::Line::Int, intLevel);
        wait(1'000'000);
        drive(Gt911::Line::Rst, true);
        wait(1'000'000);
        release(Gt911::Line::Int);
        intFalls.clear();
    }

    void pullLow(Gt911::Line l, bool low) override {
        pin(l).devLow = low;
        resolve(l);
    }

    std::vector<uint64_t> intFalls;   // times INT fell
    std::function<void()> onIntFall;  // e.g. the external interrupt
    twin::VcdWriter* vcd = nullptr;
    int vcdIds[4] = {-1, -1, -1, -1};
    uint64_t now = 0;
    bool deviceConnected = true;  // false: a board without the controller, the model never hears a thing
    Gt911 dev;

private:
    void resolve(Gt911::Line l) {
        Pin& p = pin(l);
        bool procLow = p.output && !p.latch;
        bool level = !(procLow || p.devLow);
        bool contended = p.output && p.latch && p.devLow;
        if (contended && !p.contended && deviceConnected) dev.contention(l, now);
        p.contended = contended;
        if (level == p.level) return;
        p.level = level;
        if (l == Gt911::Line::Int && !level) {
            intFalls.push_back(now);
            if (onIntFall) onIntFall();
        }
        if (vcd != nullptr) vcd->change(vcdIds[static_cast<int>(l)], now, level);
        if (deviceConnected) dev.lineChanged(l, level, now);
    }

    Pin pins_[4];
};

} // namespace touchtest
