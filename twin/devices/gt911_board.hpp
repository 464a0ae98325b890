#pragma once
// The touch controller on the board: the model of gt911.hpp attached to its four pins (RST PF6,
// SCL PF7, SDA PF8, INT PD7) as an open-drain agent on SDA and INT, scheduled on the twin's clock, with
// a scenario API for fingers and an optional VCD trace of the four lines. Every board has one; find it
// with `board.find<twin::TouchPanel>()`.
#include <cstdint>
#include <string>
#include <vector>

#include "../trace/vcd.hpp"
#include "gt911.hpp"
#include "twin/board.hpp"

namespace twin {

class TouchPanel : public Device, private Gt911::Pins {
public:
    explicit TouchPanel(Board& board, Gt911::Config config = {});
    void connect(Board& board) override;

    Gt911& controller() { return dev_; }
    const Gt911& controller() const { return dev_; }

    // Scenario: fingers at virtual times (a time in the past means "now").
    void fingerDown(Time at, uint16_t x, uint16_t y, uint8_t id = 0);
    void fingerMove(Time at, uint16_t x, uint16_t y, uint8_t id = 0);
    void fingerUp(Time at, uint8_t id = 0);
    // Writes a raw report now and pulses INT (tests of the driver's edge cases).
    void injectReport(uint8_t status, const std::vector<uint8_t>& pointBytes);

    // Takes the controller off the board: it lets go of both lines and answers nothing, until `replug`
    // puts it back (a loose connector). Meanwhile it runs on (fingers, report ticks) without seeing
    // the bus; back on, it pulls the lines as it does then.
    void unplug();
    void replug();
    bool plugged() const { return plugged_; }

    // Faults of the controller itself (see Gt911::garbage, Gt911::intStorm), at virtual times.
    void garbage(Time from, Time until);
    void intStorm(Time from, Time period, Time until);

    // Traces SCL, SDA, RST and INT from now on into a VCD file (times in board nanoseconds, starting
    // with the levels of now); `finishTrace` (also run when the board stops) writes the end time and
    // closes it.
    bool traceTo(const std::string& path);
    void finishTrace();

    // Processor driving high against the device's low, as the pins counted it.
    uint64_t sdaContentions() const;
    uint64_t intContentions() const;
    // Reports the controller wrote into its registers (status and point bytes), with the time: what a
    // read of 0x814E/0x814F returns until the next one.
    struct Capture {
        Time at = 0;
        uint8_t status = 0;
        std::vector<uint8_t> points; // 8 bytes per reported point
    };
    const std::vector<Capture>& captures() const { return captures_; }

    // One line of counters for run reports.
    std::string report() const;

private:
    void pullLow(Gt911::Line line, bool low) override;
    void lineChanged(Gt911::Line line, bool level, Time now);
    void resync();
    void noteCaptures(uint64_t reportsBefore);
    Pin& pin(Gt911::Line line) const;

    Board& board_;
    Gt911 dev_;
    bool plugged_ = true;
    uint64_t unpluggings_ = 0;
    bool connected_ = false;
    int sdaAgent_ = -1, intAgent_ = -1;
    EventId event_ = kNoEvent;
    Time eventAt_ = kNever;
    VcdWriter vcd_;
    int vcdIds_[4] = {-1, -1, -1, -1};
    std::vector<Capture> captures_;
};

} // namespace twin
