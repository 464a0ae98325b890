#pragma once
// The twin's virtual clock and its event queue.
//
// Time only moves when the firmware meets the hardware: each register access costs a little, each wait
// hint lets time pass (see board.hpp). When it moves, every event due at or before the new time runs, in
// time order; events at the same time run in the order they were scheduled, so a run is deterministic.
// Events run in "hardware context": they change device state and raise interrupt lines, and never call
// firmware code. An event may schedule or cancel events.
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

#include "twin/time.hpp"

namespace twin {

using EventId = uint64_t;
constexpr EventId kNoEvent = 0;

class Clock {
public:
    Time now() const { return now_; }

    // Runs `fn` at time `at` (an `at` in the past means "as soon as time moves"; kNever: not at all).
    // `owner` names the model for the stall report (a string that outlives the event). Returns an id
    // for `cancel`, never kNoEvent.
    EventId at(Time at, std::function<void()> fn, const char* owner = nullptr);
    EventId after(Time delay, std::function<void()> fn, const char* owner = nullptr) {
        return at(later(now_, delay), std::move(fn), owner);
    }

    // Removes a pending event; false if it already ran, was cancelled or is kNoEvent.
    bool cancel(EventId id);
    bool pending(EventId id) const { return index_.count(id) != 0; }

    // Time of the earliest pending event, kNever if none.
    Time nextEventTime() const;
    size_t pendingCount() const { return queue_.size(); }

    // Moves time forward to `t` (never backwards), running due events on the way; each event sees
    // now() equal to its own time.
    void advanceTo(Time t);
    // Runs the events already due at now() (ones scheduled "in the past").
    void runDue() { advanceTo(now_); }

    uint64_t eventsRun() const { return eventsRun_; }

    // More events than this at one instant in a row: time cannot advance (a model that keeps scheduling
    // itself "now"). The clock then calls the stall handler with the owner of the event past the bound
    // (null where none was named); the handler is expected not to return. Without one the process ends
    // with a message.
    static constexpr uint64_t kStallEvents = 1'000'000;
    void onStall(std::function<void(const char* owner)> fn) { onStall_ = std::move(fn); }

private:
    struct Key {
        Time t;
        uint64_t seq;
        bool operator<(const Key& o) const { return t != o.t ? t < o.t : seq < o.seq; }
    };
    Time now_ = 0;
    uint64_t nextSeq_ = 1;
    uint64_t eventsRun_ = 0;
    bool running_ = false;
    struct Event {
        std::function<void()> fn;
        const char* owner;
    };
    [[noreturn]] void stalled(const char* owner);
    std::map<Key, Event> queue_;
    std::unordered_map<EventId, Key> index_;
    Time instant_ = 0;           // time of the last event run
    uint64_t atInstant_ = 0;     // events run at `instant_` in a row
    std::function<void(const char*)> onStall_;
};

} // namespace twin
