/*
 * Couples the touch controller model to the board's GPIO pins and clock. A level change on one of
 * the four pins goes through lineChanged into the model, which answers through pullLow, and that
 * drives the SDA or INT pin. Work the model does by itself runs from a single clock event at its
 * next due time. Entry points that can move that time finish with resync, otherwise the event
 * would stay at the old one. Line changes, the clock event and injected reports also compare the
 * model's report counter before and after, to record what it wrote.
 */
#include "gt911_board.hpp"

#include <algorithm>
#include <memory>

namespace twin {

namespace {
// Board time is in picoseconds and the division drops the fraction: 1999 ps is 1 ns to the model.
constexpr uint64_t toModel(Time t) { return t / 1000; }  // the model counts nanoseconds
// A time too large to multiply by 1000 becomes kNever instead of wrapping round to an early one.
// Smaller times survive the round trip: 5 ns becomes 5000 ps and toModel gives 5 again, so the
// model is due when its event fires.
constexpr Time fromModel(uint64_t t) { return t >= kNever / 1000 ? kNever : ns(t); }
constexpr Gt911::Line kLines[] = {Gt911::Line::Scl, Gt911::Line::Sda, Gt911::Line::Rst, Gt911::Line::Int};
// In the order of Gt911::Line, whose value is the index here and in vcdIds_.
constexpr const char* kLineNames[] = {"SCL", "SDA", "RST", "INT"};
} // namespace

TouchPanel::TouchPanel(Board& board, Gt911::Config config)
    : Device("gt911", 0, 0), board_(board), dev_(*this, config) {}

Pin& TouchPanel::pin(Gt911::Line line) const {
    Gpio& g = board_.gpio();
    switch (line) {
    case Gt911::Line::Rst: return g.pin(Port::F, 6);
    case Gt911::Line::Scl: return g.pin(Port::F, 7);
    case Gt911::Line::Sda: return g.pin(Port::F, 8);
    case Gt911::Line::Int: return g.pin(Port::D, 7);
    }
    return g.pin(Port::D, 7);
}

void TouchPanel::connect(Board& board) {
    (void)board;
    if (connected_) return;
    // Set before the first levels go in, because pullLow drops the model's answers while this is
    // false. Both agents are attached before that point for the same reason.
    connected_ = true;
    sdaAgent_ = pin(Gt911::Line::Sda).attach("touch controller");
    intAgent_ = pin(Gt911::Line::Int).attach("touch controller");
    for (Gt911::Line line : kLines) {
        Pin& p = pin(line);
        p.listen([this, line](bool level, Time now) { lineChanged(line, level, now); });
        // Start from the lines as they are (the model assumes reset held low until told otherwise).
        if (line != Gt911::Line::Rst || p.level()) dev_.lineChanged(line, p.level(), toModel(board_.now()));
    }
    board_.onStop([this] { finishTrace(); });
    resync();
}

void TouchPanel::lineChanged(Gt911::Line line, bool level, Time now) {
    // Comes before the plugged test, so a trace goes on showing the lines while the controller is
    // off the board.
    if (vcd_.isOpen()) vcd_.change(vcdIds_[int(line)], toModel(now), level);
    if (!plugged_) return;
    const uint64_t before = dev_.counters().reports;
    dev_.lineChanged(line, level, toModel(now));
    noteCaptures(before);
    resync();
}

void TouchPanel::noteCaptures(uint64_t reportsBefore) {
    if (dev_.counters().reports == reportsBefore) return;
    Capture c;
    c.at = board_.now();
    c.status = dev_.reg(Gt911::kStatusReg);
    // The low four bits of the status are the point count, held to the five points that have
    // registers: 0x81 gives one point and 8 bytes, 0x8F gives five points and 40 bytes.
    const int count = std::min(c.status & 0x0F, Gt911::kMaxPoints);
    for (int i = 0; i < 8 * count; ++i) c.points.push_back(dev_.reg(uint16_t(Gt911::kPointReg + i)));
    captures_.push_back(std::move(c));
}

void TouchPanel::pullLow(Gt911::Line line, bool low) {
    if (!connected_ || !plugged_) return;
    // SCL and RST are inputs of the controller and have no agent; -1 makes the request end here.
    int agent = line == Gt911::Line::Sda ? sdaAgent_ : line == Gt911::Line::Int ? intAgent_ : -1;
    if (agent < 0) return;
    pin(line).drive(agent, low ? Drive::Low : Drive::Released);
}

// Keeps exactly one clock event at the model's next due time.
void TouchPanel::resync() {
    Time next = fromModel(dev_.nextEventNs());
    if (next == eventAt_) return;
    if (event_ != kNoEvent) board_.clock().cancel(event_);
    event_ = kNoEvent;
    eventAt_ = next;
    if (next == kNever) return;
    event_ = board_.clock().at(next, [this] {
        // This event has already fired, so both fields are cleared before advance: the resync
        // below must neither cancel it nor take its time for one still booked.
        event_ = kNoEvent;
        eventAt_ = kNever;
        const uint64_t before = dev_.counters().reports;
        dev_.advance(toModel(board_.now()));
        noteCaptures(before);
        resync();
    }, "the touch controller");
}

void TouchPanel::fingerDown(Time at, uint16_t x, uint16_t y, uint8_t id) {
    // A time already past is moved up to now, as in the other scenario calls.
    dev_.fingerDown(toModel(std::max(at, board_.now())), x, y, id);
    resync();
}

void TouchPanel::fingerMove(Time at, uint16_t x, uint16_t y, uint8_t id) {
    dev_.fingerMove(toModel(std::max(at, board_.now())), x, y, id);
    resync();
}

void TouchPanel::fingerUp(Time at, uint8_t id) {
    dev_.fingerUp(toModel(std::max(at, board_.now())), id);
    resync();
}

void TouchPanel::injectReport(uint8_t status, const std::vector<uint8_t>& pointBytes) {
    if (!plugged_) return;
    const uint64_t before = dev_.counters().reports;
    dev_.injectReport(toModel(board_.now()), status, pointBytes);
    noteCaptures(before);
    resync();
}

void TouchPanel::unplug() {
    if (!plugged_) return;
    // Cleared first, so that level changes caused by letting go of the lines are not passed to the
    // model. The pins are then released directly, since pullLow does nothing from here on.
    plugged_ = false;
    ++unpluggings_;
    resync();
    if (connected_) {
        pin(Gt911::Line::Sda).drive(sdaAgent_, Drive::Released);
        pin(Gt911::Line::Int).drive(intAgent_, Drive::Released);
    }
}

void TouchPanel::replug() {
    if (plugged_) return;
    plugged_ = true;
    if (connected_) {
        dev_.reconnect(pin(Gt911::Line::Scl).level(), pin(Gt911::Line::Sda).level(), pin(Gt911::Line::Rst).level(),
                       pin(Gt911::Line::Int).level(), toModel(board_.now()));
        // What the model pulled or released while unplugged was dropped by pullLow, so its present
        // state is put on the pins again.
        pullLow(Gt911::Line::Int, dev_.pullingLow(Gt911::Line::Int));
        pullLow(Gt911::Line::Sda, dev_.pullingLow(Gt911::Line::Sda));
    }
    resync();
}

void TouchPanel::garbage(Time from, Time until) {
    dev_.garbage(toModel(std::max(from, board_.now())), toModel(until));
    resync();
}

void TouchPanel::intStorm(Time from, Time period, Time until) {
    dev_.intStorm(toModel(std::max(from, board_.now())), toModel(period), toModel(until));
    resync();
}

bool TouchPanel::traceTo(const std::string& path) {
    if (!vcd_.open(path, "touch", toModel(board_.now()))) return false;
    for (Gt911::Line line : kLines) vcdIds_[int(line)] = vcd_.addSignal(kLineNames[int(line)], pin(line).level());
    return true;
}

void TouchPanel::finishTrace() { vcd_.close(toModel(board_.now())); }

uint64_t TouchPanel::sdaContentions() const { return pin(Gt911::Line::Sda).contentions(); }
uint64_t TouchPanel::intContentions() const { return pin(Gt911::Line::Int).contentions(); }

std::string TouchPanel::report() const {
    std::string s = dev_.summary();
    s += ", pin contentions SDA " + std::to_string(sdaContentions()) + " INT " + std::to_string(intContentions());
    if (unpluggings_ != 0) s += ", " + std::to_string(unpluggings_) + " unpluggings";
    if (!plugged_) s += ", unplugged";
    return s;
}

TWIN_REGISTER_DEVICE(gt911, [](Board& b) -> std::unique_ptr<Device> { return std::make_unique<TouchPanel>(b); });

} // namespace twin
