#pragma once
// The touch controller as a device on four pins: an I2C target decoded from the line levels alone,
// its reset and address selection, its registers, and INT pulses while a finger is down.
//
// The model knows nothing of the twin's GPIO: it is told every change of the resolved level of SCL,
// SDA, RST and INT (what the processor's pin, the device's pull-down and the pull-up make of the line)
// and it answers through `Pins::pullLow`. Time-based behaviour (start-up time, report ticks, INT pulse
// ends, scripted fingers) runs from `advance(now)`; `nextEventNs()` says when it is next due. The glue
// to the twin (gt911_board.*) and the tests' pin harness both drive it this way.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace twin {

struct Gt911Transaction {
    uint64_t startNs = 0;
    uint64_t endNs = 0;
    uint8_t addressByte = 0;      // as sent: 7-bit address and direction bit
    bool read = false;
    bool addressAck = false;      // the device acknowledged the address byte
    bool registerSet = false;     // write: both register-address bytes arrived
    uint16_t reg = 0;             // write: the register address sent; read: the register read first
    std::vector<uint8_t> data;    // write: bytes after the register address; read: bytes sent
    std::vector<bool> acks;       // per data byte: the device's acknowledge (write) or the controller's (read)
    bool stopped = false;         // ended by a stop condition (false: a new start, or still open)
    bool truncated = false;       // a start or stop cut a byte or an acknowledge short

    bool operator==(const Gt911Transaction&) const = default;
};

class Gt911 {
public:
    enum class Line : uint8_t { Scl, Sda, Rst, Int };

    // Timing minimums of the bus's 400 kHz mode, checked on the line levels while the device is out of
    // reset. Data hold is measured from the clock's falling edge to the next data change while the
    // clock is low; the twin orders changes at equal times, so a hold below 0 cannot show here (a
    // data change before the falling edge is a start or a stop, caught by the decoder).
    enum class Timing : uint8_t {
        SclLow,             // clock low, falling to rising edge
        SclHigh,            // clock high, rising to falling edge
        DataSetup,          // data change to the clock's rising edge
        DataHold,           // clock's falling edge to a data change
        StartHold,          // start (data falls, clock high) to the clock's falling edge
        RepeatedStartSetup, // clock's rising edge to a start
        StopSetup,          // clock's rising edge to a stop
        BusFree,            // stop to the next start
    };
    static constexpr int kTimingKinds = 8;
    static const char* timingName(Timing kind);

    static constexpr uint16_t kConfigVersionReg = 0x8047;
    static constexpr uint16_t kProductIdReg = 0x8140;
    static constexpr uint16_t kFirmwareVersionReg = 0x8144;
    static constexpr uint16_t kResolutionReg = 0x8146;
    static constexpr uint16_t kStatusReg = 0x814E;
    static constexpr uint16_t kPointReg = 0x814F;
    static constexpr int kMaxPoints = 5;

    struct Config {
        uint64_t bootNs = 55'000'000;          // from the rising edge of RST until it answers
        uint64_t reportPeriodNs = 10'000'000;  // report rate while a finger is down
        uint64_t intPulseNs = 100'000;         // INT held low per report
        std::array<char, 4> productId{'9', '1', '1', '\0'};
        uint8_t configVersion = 0x61;
        uint16_t firmwareVersion = 0x1060;
        uint16_t width = 1024;
        uint16_t height = 600;
        uint8_t pointSize = 0x20;              // size field of reported points
        // Minimum of each Timing kind in ns (the bus's 400 kHz mode).
        std::array<uint64_t, kTimingKinds> timingMinNs{1300, 600, 100, 0, 600, 600, 600, 1300};
    };

    // The device's outputs: open-drain pull-downs on SDA and INT.
    class Pins {
    public:
        virtual void pullLow(Line line, bool low) = 0;

    protected:
        ~Pins() = default;
    };

    struct Counters {
        uint64_t starts = 0;
        uint64_t stops = 0;
        uint64_t bytesIn = 0;           // bytes the device received (address bytes included)
        uint64_t bytesOut = 0;          // bytes the device sent
        uint64_t unanswered = 0;        // address bytes it did not acknowledge (other address, reset, booting)
        uint64_t violations = 0;        // protocol violations, each also in `violationLog`
        uint64_t sdaContention = 0;     // processor drove SDA high while the device pulled it low
        uint64_t intContention = 0;     // same on INT
        uint64_t intPulses = 0;
        uint64_t reports = 0;           // reports written into the status/point registers
        uint64_t garbageReports = 0;    // of which random bytes (fault injection)
        uint64_t transactions = 0;      // decoded and closed, logged or not
        uint64_t unlogged = 0;          // closed after the log was full
        std::array<uint64_t, kTimingKinds> timing{}; // timing minimums missed, by Timing kind
        uint64_t timingViolations = 0;  // their sum, each also in `timingLog`
    };

    Gt911(Pins& pins, Config config);
    explicit Gt911(Pins& pins) : Gt911(pins, Config{}) {}

    // Inputs from the lines.
    void lineChanged(Line line, bool level, uint64_t nowNs);
    // The pin owner saw a contention start: the processor drives `line` high while the device pulls low.
    void contention(Line line, uint64_t nowNs);

    // Time-based behaviour.
    void advance(uint64_t nowNs);
    uint64_t nextEventNs() const;
    static constexpr uint64_t kNever = ~uint64_t(0);

    // Scenario: fingers (id 0..4) at virtual times. Events at equal times keep their order.
    void fingerDown(uint64_t atNs, uint16_t x, uint16_t y, uint8_t id = 0);
    void fingerMove(uint64_t atNs, uint16_t x, uint16_t y, uint8_t id = 0);
    void fingerUp(uint64_t atNs, uint8_t id = 0);

    // Test hook: write a raw report (status byte and point bytes from 0x814F) now and pulse INT,
    // whatever the fingers do.
    void injectReport(uint64_t nowNs, uint8_t status, const std::vector<uint8_t>& pointBytes);

    // Faults a misbehaving controller shows (scenario fault injection):
    //  - garbage: from `fromNs`, a report of random bytes (status and 40 point bytes) with an INT pulse at
    //    every report tick, whether the previous one was taken or not, until `untilNs` (one report when
    //    `untilNs` <= `fromNs`); the bytes come from a fixed seed, so runs repeat;
    //  - INT storm: from `fromNs`, INT pulled low every `periodNs` (for half the period, at most the
    //    normal pulse length) until `untilNs`, without new data.
    // Each call is a fault of its own: any number of them, overlapping or not, each keeps its own times.
    void garbage(uint64_t fromNs, uint64_t untilNs);
    void intStorm(uint64_t fromNs, uint64_t periodNs, uint64_t untilNs);
    // The pin owner takes the device off the lines and puts it back (a loose connector): meanwhile the
    // device runs on and sees nothing of the bus; back on, it starts from the levels of now, with no
    // transaction open.
    void reconnect(bool scl, bool sda, bool rst, bool intLevel, uint64_t nowNs);

    // Inspection.
    uint8_t reg(uint16_t address) const { return regs_[address]; }
    void setReg(uint16_t address, uint8_t value) { regs_[address] = value; }
    bool inReset() const { return inReset_; }
    bool answering(uint64_t nowNs) const { return !inReset_ && nowNs >= readyAtNs_; }
    uint8_t address7() const { return address7_; }  // selected at the last rising edge of RST; 0 before
    const Counters& counters() const { return counters_; }
    // Closed transactions in order, up to the log limit (long interactive runs would otherwise grow
    // without bound); the counters go on.
    const std::vector<Gt911Transaction>& transactions() const { return log_; }
    void setLogLimit(size_t limit) { logLimit_ = limit; }
    const std::vector<std::string>& violationLog() const { return violationLog_; }
    const std::vector<std::string>& timingLog() const { return timingLog_; } // first 100
    // "kind N, kind N" for the kinds missed at least once; empty when none.
    std::string timingText() const;
    std::string summary() const;  // counters in one line, for reports (contention is the pin owner's)
    bool pullingLow(Line line) const { return line == Line::Sda ? sdaLow_ : line == Line::Int ? intLow_ : false; }

private:
    enum class Phase : uint8_t { Idle, AddrBits, AddrAck, WriteBits, WriteAck, ReadBits, ReadAck, Ignore };
    enum class Ev : uint8_t { Down, Move, Up };
    struct Scripted {
        uint64_t atNs;
        uint64_t seq;
        Ev kind;
        uint8_t id;
        uint16_t x, y;
    };
    struct Finger {
        bool down = false;
        uint16_t x = 0, y = 0;
    };

    void resetRegisters();
    bool midByte() const;
    void onStart(uint64_t nowNs);
    void onStop(uint64_t nowNs);
    void onSclRise();
    void onSclFall(uint64_t nowNs);
    void closeTransaction(uint64_t nowNs, bool stopped);
    void violation(uint64_t nowNs, const std::string& what);
    // Counts `kind` when `elapsed` since `from` (kNever: unknown) is under its minimum.
    void timed(Timing kind, uint64_t from, uint64_t nowNs);
    void driveSda(bool low);
    void driveInt(bool low);
    void loadReadByte();
    void writeRegister(uint8_t value);
    void schedule(Ev kind, uint64_t atNs, uint8_t id, uint16_t x, uint16_t y);
    void applyScripted(const Scripted& e, uint64_t nowNs);
    void reportTick(uint64_t nowNs);
    bool anyFingerDown() const;
    void startTicks(uint64_t fromNs);
    struct Repeating {
        uint64_t nextNs, periodNs, untilNs;
    };
    void garbageTick(uint64_t nowNs);
    // Moves the run due at `nowNs` to its next time (dropped after its last); false when none is due.
    static bool step(std::vector<Repeating>& runs, uint64_t nowNs, uint64_t& periodNs);
    void stormPulse(uint64_t nowNs);

    Pins& pins_;
    Config cfg_;
    std::array<uint8_t, 0x10000> regs_{};

    // Line levels as last told.
    bool scl_ = true, sda_ = true, rst_ = false, int_ = true;
    bool inReset_ = true;
    uint64_t readyAtNs_ = kNever;
    uint8_t address7_ = 0;

    // Bus decoder.
    Phase phase_ = Phase::Idle;
    int bits_ = 0;
    uint8_t shift_ = 0;
    uint8_t outByte_ = 0;
    int writeIndex_ = 0;
    uint16_t pointer_ = 0;
    bool sdaLow_ = false, intLow_ = false;
    bool open_ = false;          // cur_ is a transaction in progress
    Gt911Transaction cur_;

    // Reports.
    std::array<Finger, kMaxPoints> fingers_{};
    bool liftPending_ = false;
    uint64_t nextTickNs_ = kNever;
    uint64_t intReleaseNs_ = kNever;
    std::deque<Scripted> script_;    // kept sorted by (time, seq); taken from the front
    uint64_t seq_ = 0;
    bool advancing_ = false;

    // Faults.
    std::vector<Repeating> garbage_, storms_; // under way; a finished one is dropped
    static uint64_t nextOf(const std::vector<Repeating>& runs);
    uint64_t random_ = 0x9E3779B97F4A7C15ull;

    Counters counters_;
    std::vector<Gt911Transaction> log_;
    size_t logLimit_ = 100000;
    std::vector<std::string> violationLog_;

    // Timing: when each line last changed (kNever: not yet).
    uint64_t sclFallNs_ = kNever, sclRiseNs_ = kNever, sdaChangeNs_ = kNever, startNs_ = kNever, stopNs_ = kNever;
    std::vector<std::string> timingLog_;
};

} // namespace twin
