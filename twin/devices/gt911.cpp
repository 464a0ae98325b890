/*
 * Simulates a touch controller on an I2C bus, edge by edge. lineChanged feeds SCL and SDA edges to
 * a bit decoder, which steps through phase_, moves bytes between the bus and regs_ at pointer_,
 * and logs transactions. On the time side, advance runs due events in order: scripted fingers,
 * report ticks, garbage, INT storms and the release of INT. The two sides meet in the status
 * register, where a report sets bit 7 and the host clears it to get the next one. Times passed in
 * must not go backwards; nextEventNs tells when advance is next needed.
 */
#include "gt911.hpp"

#include <algorithm>
#include <cstdio>

namespace twin {

Gt911::Gt911(Pins& pins, Config config) : pins_(pins), cfg_(config) { resetRegisters(); }

// Runs at construction and again when RST goes low, so configuration written over the bus is lost
// in a reset. Two-byte values are stored low byte first: a width of 800 (0x0320) gives 0x20 at
// 0x8048 and 0x03 at 0x8049.
void Gt911::resetRegisters() {
    regs_.fill(0);
    regs_[kConfigVersionReg] = cfg_.configVersion;
    regs_[0x8048] = uint8_t(cfg_.width);
    regs_[0x8049] = uint8_t(cfg_.width >> 8);
    regs_[0x804A] = uint8_t(cfg_.height);
    regs_[0x804B] = uint8_t(cfg_.height >> 8);
    regs_[0x804C] = kMaxPoints;
    for (int i = 0; i < 4; ++i) regs_[kProductIdReg + i] = uint8_t(cfg_.productId[size_t(i)]);
    regs_[kFirmwareVersionReg] = uint8_t(cfg_.firmwareVersion);
    regs_[kFirmwareVersionReg + 1] = uint8_t(cfg_.firmwareVersion >> 8);
    regs_[kResolutionReg] = uint8_t(cfg_.width);
    regs_[kResolutionReg + 1] = uint8_t(cfg_.width >> 8);
    regs_[kResolutionReg + 2] = uint8_t(cfg_.height);
    regs_[kResolutionReg + 3] = uint8_t(cfg_.height >> 8);
}

// ---- lines ----------------------------------------------------------------------------------------

void Gt911::lineChanged(Line line, bool level, uint64_t nowNs) {
    // Events due before this edge run first, so a read sees the registers as they stand at nowNs.
    // The test skips this when the edge comes from a line the device itself moved inside advance.
    if (!advancing_) advance(nowNs);
    switch (line) {
    case Line::Scl:
        if (level == scl_) return;
        scl_ = level;
        if (!inReset_) {
            if (level) {
                // A rising edge ends the low phase, so its length is checked here. Data setup is
                // checked only if SDA moved during that same low phase; an older change has
                // nothing to do with this bit.
                timed(Timing::SclLow, sclFallNs_, nowNs);
                if (sdaChangeNs_ != kNever && sclFallNs_ != kNever && sdaChangeNs_ >= sclFallNs_)
                    timed(Timing::DataSetup, sdaChangeNs_, nowNs);
            } else {
                timed(Timing::SclHigh, sclRiseNs_, nowNs);
                // A start during this high phase (or before any rising edge was seen).
                if (startNs_ != kNever && (sclRiseNs_ == kNever || startNs_ >= sclRiseNs_))
                    timed(Timing::StartHold, startNs_, nowNs);
            }
        }
        (level ? sclRiseNs_ : sclFallNs_) = nowNs;
        // The edge times above are stored even in reset, so the first checks afterwards measure
        // from real edges. The decoder stays out of it.
        if (inReset_) return;
        if (level) onSclRise();
        else onSclFall(nowNs);
        return;
    case Line::Sda:
        if (level == sda_) return;
        sda_ = level;
        if (!scl_) {
            if (!inReset_) timed(Timing::DataHold, sclFallNs_, nowNs);
            // Changes with the clock high are starts or stops and must not count as data changes
            // for the setup check.
            sdaChangeNs_ = nowNs;
        }
        // Data changing while the clock is high is a start (falling) or a stop (rising).
        if (inReset_ || !scl_) return;
        if (level) {
            timed(Timing::StopSetup, sclRiseNs_, nowNs);
            stopNs_ = nowNs;
            onStop(nowNs);
        } else {
            timed(Timing::RepeatedStartSetup, sclRiseNs_, nowNs);
            // Bus-free time applies only when a stop came after the last start. A repeated start
            // has no such stop and is skipped.
            if (stopNs_ != kNever && (startNs_ == kNever || stopNs_ >= startNs_)) timed(Timing::BusFree, stopNs_, nowNs);
            startNs_ = nowNs;
            onStart(nowNs);
        }
        return;
    case Line::Int:
        // Only remembered: the level matters when RST rises, where it selects the address.
        int_ = level;
        return;
    case Line::Rst:
        if (level == rst_) return;
        rst_ = level;
        if (!level) {
            // Held in reset: forget everything, let go of the lines.
            inReset_ = true;
            readyAtNs_ = kNever;
            // A transaction cut off by the reset still reaches the log, marked as not stopped.
            if (open_) closeTransaction(nowNs, false);
            phase_ = Phase::Idle;
            pointer_ = 0;
            liftPending_ = false;
            // Cancels pending ticks and the INT release. Finger states are kept, so a finger held
            // through the reset is still down afterwards.
            nextTickNs_ = kNever;
            intReleaseNs_ = kNever;
            driveSda(false);
            driveInt(false);
            resetRegisters();
        } else {
            // INT low at the rising edge of RST selects 0x5D (0xBA/0xBB), high selects 0x14 (0x28/0x29).
            inReset_ = false;
            address7_ = int_ ? 0x14 : 0x5D;
            readyAtNs_ = nowNs + cfg_.bootNs;
            // With a finger still down, the first report comes one report period after the boot
            // time ends.
            if (anyFingerDown()) startTicks(readyAtNs_);
        }
        return;
    }
}

void Gt911::contention(Line line, uint64_t nowNs) {
    (void)nowNs;
    if (line == Line::Sda) ++counters_.sdaContention;
    else if (line == Line::Int) ++counters_.intContention;
}

// The device pulls the line low or lets go; it does not drive it high. The flag is stored before
// the call because the pin change can come back into lineChanged.
void Gt911::driveSda(bool low) {
    if (sdaLow_ == low) return;
    sdaLow_ = low;
    pins_.pullLow(Line::Sda, low);
}

void Gt911::driveInt(bool low) {
    if (intLow_ == low) return;
    intLow_ = low;
    pins_.pullLow(Line::Int, low);
}

void Gt911::violation(uint64_t nowNs, const std::string& what) {
    ++counters_.violations;
    char head[48];
    std::snprintf(head, sizeof head, "%llu ns: ", static_cast<unsigned long long>(nowNs));
    violationLog_.push_back(head + what);
}

const char* Gt911::timingName(Timing kind) {
    static const char* const names[kTimingKinds] = {"scl_low",      "scl_high",             "data_setup", "data_hold",
                                                    "start_hold",   "repeated_start_setup", "stop_setup", "bus_free"};
    return names[int(kind)];
}

void Gt911::timed(Timing kind, uint64_t from, uint64_t nowNs) {
    // No reference edge yet means nothing to measure.
    if (from == kNever || nowNs < from) return;
    const uint64_t elapsed = nowNs - from, min = cfg_.timingMinNs[size_t(kind)];
    // The minimum itself passes: with a limit of 1300 ns, 1300 is accepted and 1299 is counted.
    if (elapsed >= min) return;
    ++counters_.timing[size_t(kind)];
    ++counters_.timingViolations;
    // Only the text is capped at 100 entries; the counters go on.
    if (timingLog_.size() < 100) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%llu ns: %s %llu ns, under %llu ns", static_cast<unsigned long long>(nowNs),
                      timingName(kind), static_cast<unsigned long long>(elapsed), static_cast<unsigned long long>(min));
        timingLog_.push_back(buf);
    }
}

std::string Gt911::timingText() const {
    std::string s;
    for (int k = 0; k < kTimingKinds; ++k) {
        if (counters_.timing[size_t(k)] == 0) continue;
        if (!s.empty()) s += ", ";
        s += std::string(timingName(Timing(k))) + " " + std::to_string(counters_.timing[size_t(k)]);
    }
    return s;
}

// ---- bus decoder ----------------------------------------------------------------------------------

void Gt911::closeTransaction(uint64_t nowNs, bool stopped) {
    // Lets onStart call this without asking whether a transaction is open.
    if (!open_) return;
    cur_.endNs = nowNs;
    cur_.stopped = stopped;
    open_ = false;
    ++counters_.transactions;
    // Past the limit a transaction is dropped but counted, so transactions equals log entries plus
    // unlogged as long as the log is not emptied.
    if (log_.size() < logLimit_) log_.push_back(std::move(cur_));
    else ++counters_.unlogged;
    cur_ = {};
}

// A start or a stop happens while the clock is high, so the rising edge just before it was already
// counted as a bit: a byte boundary shows as at most one bit received.
bool Gt911::midByte() const {
    switch (phase_) {
    case Phase::AddrBits:
    case Phase::WriteBits:
    case Phase::ReadBits:
        return bits_ > 1;
    case Phase::AddrAck:
    case Phase::WriteAck:
    case Phase::ReadAck:
        return true;
    case Phase::Idle:
    case Phase::Ignore:
        return false;
    }
    return false;
}

// Also handles a repeated start: the earlier transaction is closed as not stopped. pointer_ is
// left alone, which lets a host write a register address and then read from it.
void Gt911::onStart(uint64_t nowNs) {
    ++counters_.starts;
    if (open_ && midByte()) {
        cur_.truncated = true;
        violation(nowNs, "start inside a byte or acknowledge");
    }
    closeTransaction(nowNs, false);
    driveSda(false);
    phase_ = Phase::AddrBits;
    bits_ = 0;
    shift_ = 0;
    cur_ = {};
    cur_.startNs = nowNs;
    open_ = true;
}

void Gt911::onStop(uint64_t nowNs) {
    ++counters_.stops;
    if (open_) {
        Gt911Transaction& t = cur_;
        // One bit is allowed because the clock rise before the stop was already counted.
        bool empty = phase_ == Phase::AddrBits && bits_ <= 1;
        if (empty) {
            // A start followed by a stop carries nothing; not worth a record.
            open_ = false;
            cur_ = {};
        } else {
            if (midByte()) {
                t.truncated = true;
                violation(nowNs, "stop inside a byte or acknowledge");
            } else if (t.read && phase_ == Phase::ReadBits) {
                // The last byte was acknowledged, so the device was already sending the next one.
                violation(nowNs, "read ended without a not-acknowledge");
            }
            closeTransaction(nowNs, true);
        }
    }
    driveSda(false);
    phase_ = Phase::Idle;
}

// Called on a falling edge, so the top bit goes out at once. A 1 bit is sent by releasing SDA, a 0
// bit by pulling it low. pointer_ moves on, so a longer read walks through the registers.
void Gt911::loadReadByte() {
    outByte_ = regs_[pointer_];
    ++pointer_;
    bits_ = 0;
    driveSda((outByte_ & 0x80) == 0);
}

void Gt911::writeRegister(uint8_t value) {
    // The pointer advances even when the write is ignored, which keeps later bytes at their own
    // addresses.
    uint16_t a = pointer_++;
    // Command, configuration and the status byte take writes; everything else is read-only.
    if (a == 0x8040 || (a >= kConfigVersionReg && a <= 0x8100) || a == kStatusReg) regs_[a] = value;
}

// Rising edges only sample and count; the device changes SDA and moves between phases on falling
// edges, while the clock is low. Doing it here would look like a start or stop.
void Gt911::onSclRise() {
    switch (phase_) {
    case Phase::AddrBits:
    case Phase::WriteBits:
        if (bits_ < 8) {
            // Most significant bit first: 1, 0, 1 shifts in as 0b101.
            shift_ = uint8_t((shift_ << 1) | (sda_ ? 1 : 0));
            ++bits_;
        } else {
            // A ninth clock while the device expected to answer: it is answering on the falling edge.
        }
        return;
    case Phase::ReadBits:
        if (bits_ < 8) ++bits_;
        return;
    case Phase::ReadAck:
        // A low SDA on the ninth clock is an acknowledge.
        cur_.acks.push_back(!sda_);
        return;
    default:
        return;
    }
}

void Gt911::onSclFall(uint64_t nowNs) {
    switch (phase_) {
    case Phase::AddrBits: {
        // The falling edge right after a start lands here too, with no bits yet.
        if (bits_ < 8) return;
        ++counters_.bytesIn;
        Gt911Transaction& t = cur_;
        t.addressByte = shift_;
        t.read = (shift_ & 1) != 0;
        // The low bit is the direction: 0xBB is a read from 0x5D, 0xBA a write to it. Otherwise
        // SDA stays released, which the host sees as not acknowledged, and the decoder ignores the
        // bus until the next start or stop.
        if (answering(nowNs) && (shift_ >> 1) == address7_) {
            t.addressAck = true;
            if (t.read) t.reg = pointer_;
            driveSda(true);
            phase_ = Phase::AddrAck;
        } else {
            ++counters_.unanswered;
            phase_ = Phase::Ignore;
        }
        return;
    }
    case Phase::AddrAck:
        if (cur_.read) {
            phase_ = Phase::ReadBits;
            // The acknowledge is not released first; loadReadByte sets SDA directly to the first
            // data bit.
            loadReadByte();
        } else {
            driveSda(false);
            phase_ = Phase::WriteBits;
            bits_ = 0;
            shift_ = 0;
            // Reset here and not after each acknowledge, because it counts bytes over the whole
            // write.
            writeIndex_ = 0;
        }
        return;
    case Phase::WriteBits: {
        if (bits_ < 8) return;
        ++counters_.bytesIn;
        Gt911Transaction& t = cur_;
        // The first two bytes are the register address, high byte first: 0x81 then 0x4E gives
        // 0x814E. pointer_ changes only once both are in, so a write cut short after one byte
        // leaves it as it was.
        if (writeIndex_ == 0) {
            t.reg = uint16_t(shift_ << 8);
        } else if (writeIndex_ == 1) {
            t.reg = uint16_t(t.reg | shift_);
            t.registerSet = true;
            pointer_ = t.reg;
        } else {
            t.data.push_back(shift_);
            // Data bytes are acknowledged even if writeRegister ignores them. The two address
            // bytes have no entry in data or acks.
            t.acks.push_back(true);
            writeRegister(shift_);
        }
        ++writeIndex_;
        driveSda(true);
        phase_ = Phase::WriteAck;
        return;
    }
    case Phase::WriteAck:
        driveSda(false);
        phase_ = Phase::WriteBits;
        bits_ = 0;
        shift_ = 0;
        return;
    case Phase::ReadBits:
        if (bits_ < 8) {
            // bits_ counts the clocks already seen: after 3 rises this sends bit 4. Bit 7 was put
            // out by loadReadByte.
            driveSda(((outByte_ >> (7 - bits_)) & 1) == 0);
            return;
        }
        // All eight bits sent: the controller answers on the ninth clock.
        ++counters_.bytesOut;
        cur_.data.push_back(outByte_);
        // Released so the host can give its acknowledge on this line.
        driveSda(false);
        phase_ = Phase::ReadAck;
        return;
    case Phase::ReadAck: {
        const Gt911Transaction& t = cur_;
        // The equal sizes prove that an acknowledge was sampled for this very byte; data is not
        // empty here, so back() is valid.
        if (t.acks.size() == t.data.size() && t.acks.back()) {
            phase_ = Phase::ReadBits;
            loadReadByte();
        } else {
            // Not acknowledged: the read is over, the device waits for a stop or a start.
            phase_ = Phase::Ignore;
        }
        return;
    }
    case Phase::Idle:
    case Phase::Ignore:
        return;
    }
}

// ---- time ------------------------------------------------------------------------------------------

uint64_t Gt911::nextEventNs() const {
    // Idle sources hold kNever, which must compare above any real time for this minimum to work.
    uint64_t t = std::min({nextTickNs_, intReleaseNs_, nextOf(garbage_), nextOf(storms_)});
    // The script is kept sorted by schedule, so the front is its earliest entry.
    if (!script_.empty()) t = std::min(t, script_.front().atNs);
    return t;
}

void Gt911::advance(uint64_t nowNs) {
    // The device's own line changes come back here through the pin owner; they must not run
    // further events in the middle of this one.
    if (advancing_) return;
    advancing_ = true;
    for (;;) {
        // Worked out anew each round, since a handler can add events. Handlers get due and not
        // nowNs, so a long jump in time still gives each event its own moment.
        uint64_t due = nextEventNs();
        if (due > nowNs) break;
        // On equal times the release goes first, so a pulse starting at that moment begins from a
        // released line and makes a new edge.
        if (intReleaseNs_ == due) {
            intReleaseNs_ = kNever;
            driveInt(false);
        } else if (!script_.empty() && script_.front().atNs == due) {
            Scripted e = script_.front();
            script_.pop_front();
            applyScripted(e, due);
        } else if (nextOf(garbage_) == due) {
            garbageTick(due);
        } else if (nextOf(storms_) == due) {
            stormPulse(due);
        } else {
            reportTick(due);
        }
    }
    advancing_ = false;
}

bool Gt911::anyFingerDown() const {
    return std::any_of(fingers_.begin(), fingers_.end(), [](const Finger& f) { return f.down; });
}

void Gt911::startTicks(uint64_t fromNs) {
    // A running tick keeps its rhythm; finger changes between ticks do not delay it.
    if (nextTickNs_ == kNever) nextTickNs_ = fromNs + cfg_.reportPeriodNs;
}

void Gt911::schedule(Ev kind, uint64_t atNs, uint8_t id, uint16_t x, uint16_t y) {
    // Ids wrap: with kMaxPoints at 5, id 7 would be finger 2. seq_ breaks ties, so events with the
    // same time run in the order they were scheduled.
    Scripted e{atNs, seq_++, kind, uint8_t(id % kMaxPoints), x, y};
    auto pos = std::upper_bound(script_.begin(), script_.end(), e, [](const Scripted& a, const Scripted& b) {
        return a.atNs < b.atNs || (a.atNs == b.atNs && a.seq < b.seq);
    });
    script_.insert(pos, e);
}

// These three only queue events; finger state changes when advance reaches atNs.
void Gt911::fingerDown(uint64_t atNs, uint16_t x, uint16_t y, uint8_t id) { schedule(Ev::Down, atNs, id, x, y); }
void Gt911::fingerMove(uint64_t atNs, uint16_t x, uint16_t y, uint8_t id) { schedule(Ev::Move, atNs, id, x, y); }
void Gt911::fingerUp(uint64_t atNs, uint8_t id) { schedule(Ev::Up, atNs, id, 0, 0); }

void Gt911::applyScripted(const Scripted& e, uint64_t nowNs) {
    Finger& f = fingers_[e.id];
    switch (e.kind) {
    case Ev::Down:
    // A move of a finger that is not down puts it down.
    case Ev::Move:
        f.down = true;
        f.x = e.x;
        f.y = e.y;
        break;
    case Ev::Up:
        // Lifting a finger that is already up leaves no lift to report.
        if (!f.down) return;
        f.down = false;
        liftPending_ = true;
        break;
    }
    // Before the boot time is over, ticks count from its end. In reset the finger state is still
    // updated, and the rise of RST starts the ticks.
    if (!inReset_) startTicks(std::max(nowNs, readyAtNs_));
}

void Gt911::reportTick(uint64_t nowNs) {
    // Cleared first and set again only at the end if there is more to tell, so ticks stop by
    // themselves after the final lift.
    nextTickNs_ = kNever;
    bool down = anyFingerDown();
    if (!down && !liftPending_) return;
    // A report is written only when the controller has taken the previous one (status written back
    // to 0); INT pulses at every tick regardless, so a controller that missed one hears again.
    if ((regs_[kStatusReg] & 0x80) == 0) {
        uint8_t count = 0;
        for (uint8_t id = 0; id < kMaxPoints; ++id) {
            const Finger& f = fingers_[id];
            if (!f.down) continue;
            // Points are packed without gaps: fingers 0 and 3 down fill the first two records, 8
            // bytes apart, and the status becomes 0x82. Records past the count keep old bytes.
            uint16_t r = uint16_t(kPointReg + 8 * count);
            regs_[r] = id;
            regs_[r + 1] = uint8_t(f.x);
            regs_[r + 2] = uint8_t(f.x >> 8);
            regs_[r + 3] = uint8_t(f.y);
            regs_[r + 4] = uint8_t(f.y >> 8);
            regs_[r + 5] = cfg_.pointSize;
            regs_[r + 6] = 0;
            regs_[r + 7] = 0;
            ++count;
        }
        regs_[kStatusReg] = uint8_t(0x80 | count);
        ++counters_.reports;
        // If the previous report was not yet taken, the lift stays pending and the next tick tries
        // again, so the host does not miss the 0x80 report with no points.
        if (!down) liftPending_ = false;
    }
    ++counters_.intPulses;
    driveInt(true);
    intReleaseNs_ = nowNs + cfg_.intPulseNs;
    if (down || liftPending_) nextTickNs_ = nowNs + cfg_.reportPeriodNs;
}

// Runs earlier events first, then overwrites the point and status registers even if the last
// report was not taken. Bytes past the end of regs_ are dropped.
void Gt911::injectReport(uint64_t nowNs, uint8_t status, const std::vector<uint8_t>& pointBytes) {
    advance(nowNs);
    for (size_t i = 0; i < pointBytes.size() && kPointReg + i < regs_.size(); ++i) regs_[kPointReg + i] = pointBytes[i];
    regs_[kStatusReg] = status;
    ++counters_.reports;
    ++counters_.intPulses;
    driveInt(true);
    intReleaseNs_ = nowNs + cfg_.intPulseNs;
}

void Gt911::garbage(uint64_t fromNs, uint64_t untilNs) {
    // The end is at least one nanosecond after the start, so even an empty range gives one garbage
    // report.
    garbage_.push_back({fromNs, cfg_.reportPeriodNs, std::max(untilNs, fromNs + 1)});
}

void Gt911::intStorm(uint64_t fromNs, uint64_t periodNs, uint64_t untilNs) {
    // An empty range adds nothing. The minimum period of 2 keeps half a period, used as the pulse
    // limit, at 1 or more.
    if (untilNs > fromNs) storms_.push_back({fromNs, std::max<uint64_t>(periodNs, 2), untilNs});
}

uint64_t Gt911::nextOf(const std::vector<Repeating>& runs) {
    uint64_t t = kNever;
    for (const Repeating& r : runs) t = std::min(t, r.nextNs);
    return t;
}

// Moves one due run forward per call and tells whether there was one; a second run due at the same
// time is taken in the next round of advance.
bool Gt911::step(std::vector<Repeating>& runs, uint64_t nowNs, uint64_t& periodNs) {
    for (size_t i = 0; i < runs.size(); ++i) {
        Repeating& r = runs[i];
        if (r.nextNs != nowNs) continue;
        periodNs = r.periodNs;
        // The end is exclusive: from 100, period 10, until 120 fires at 100 and 110. A finished
        // run is replaced by the last one, since order does not matter here.
        if (nowNs + r.periodNs < r.untilNs) {
            r.nextNs = nowNs + r.periodNs;
        } else {
            runs[i] = runs.back();
            runs.pop_back();
        }
        return true;
    }
    return false;
}

void Gt911::garbageTick(uint64_t nowNs) {
    uint64_t period = 0;
    // The step comes before the reset test. If a run were not moved on during reset, advance would
    // find the same event due forever.
    if (!step(garbage_, nowNs, period) || inReset_) return;
    auto next = [this] { // xorshift64: the same bytes in every run
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        return uint8_t(random_ >> 24);
    };
    // Ignores whether the host took the last report. The status is random too, so bit 7 and the
    // point count can be anything.
    regs_[kStatusReg] = next();
    for (int i = 0; i < 8 * kMaxPoints; ++i) regs_[kPointReg + i] = next();
    ++counters_.reports;
    ++counters_.garbageReports;
    ++counters_.intPulses;
    driveInt(true);
    intReleaseNs_ = nowNs + cfg_.intPulseNs;
}

void Gt911::stormPulse(uint64_t nowNs) {
    uint64_t period = 0;
    if (!step(storms_, nowNs, period) || inReset_) return;
    ++counters_.intPulses;
    driveInt(true);
    // Limits the pulse to half the period, so INT is released before the next one: a 5000 ns pulse
    // at a period of 1000 ns becomes 500 ns.
    intReleaseNs_ = nowNs + std::min(cfg_.intPulseNs, period / 2);
}

// Takes over the current line levels after a time without edges. SCL and SDA are set directly and
// not through lineChanged, which could take the jump for a start, a stop or a bit.
void Gt911::reconnect(bool scl, bool sda, bool rst, bool intLevel, uint64_t nowNs) {
    advance(nowNs);
    if (open_) {
        cur_.truncated = true;
        closeTransaction(nowNs, false);
    }
    phase_ = Phase::Idle;
    driveSda(false);
    scl_ = scl;
    sda_ = sda;
    // Must be set before the RST edge below, which reads it to choose the address.
    int_ = intLevel;
    // A reset given while away is seen now, as an edge of RST.
    if (rst != rst_) lineChanged(Line::Rst, rst, nowNs);
}

std::string Gt911::summary() const {
    char buf[384];
    std::snprintf(buf, sizeof buf,
                  "touch controller: address 0x%02X, %llu transactions, %llu starts, %llu stops, %llu bytes in, "
                  "%llu bytes out, %llu unanswered, %llu violations, %llu timing violations, %llu reports, "
                  "%llu INT pulses",
                  address7_ << 1, (unsigned long long)counters_.transactions, (unsigned long long)counters_.starts,
                  (unsigned long long)counters_.stops, (unsigned long long)counters_.bytesIn,
                  (unsigned long long)counters_.bytesOut, (unsigned long long)counters_.unanswered,
                  (unsigned long long)counters_.violations, (unsigned long long)counters_.timingViolations,
                  (unsigned long long)counters_.reports,
                  (unsigned long long)counters_.intPulses);
    std::string out = buf;
    // Garbage is mentioned only when there was some. The address in the text above is in its 8-bit
    // write form, so 0x5D shows as 0xBA.
    if (counters_.garbageReports != 0) out += ", " + std::to_string(counters_.garbageReports) + " garbage reports";
    return out;
}

} // namespace twin
