/*
 * Keeps simulated time and runs scheduled callbacks as time advances over them. queue_ orders the
 * events by time and index_ finds an event's key from its id, so both must change together. A
 * callback may schedule or cancel events, but only the outermost advanceTo() moves time.
 */
#include "twin/clock.hpp"

#include <unistd.h>

#include <cstdio>

namespace twin {

EventId Clock::at(Time at, std::function<void()> fn, const char* owner) {
    const EventId id = nextSeq_++;
    if (at == kNever) return id; // never due: nothing to keep
    if (at < now_) at = now_;
    const Key key{at, id};
    queue_.emplace(key, Event{std::move(fn), owner});
    index_.emplace(id, key);
    return id;
}

bool Clock::cancel(EventId id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    queue_.erase(it->second);
    index_.erase(it);
    return true;
}

Time Clock::nextEventTime() const { return queue_.empty() ? kNever : queue_.begin()->first.t; }

void Clock::advanceTo(Time t) {
    if (t < now_) t = now_;
    if (running_) return; // events never move time; the outer loop goes on
    running_ = true;
    while (!queue_.empty() && queue_.begin()->first.t <= t) {
        // Taken out of both maps before it runs, so the callback can schedule again and its own id
        // no longer cancels anything.
        auto node = queue_.extract(queue_.begin());
        index_.erase(node.key().seq);
        if (node.key().t > now_) now_ = node.key().t;
        ++eventsRun_;
        if (node.key().t != instant_) {
            instant_ = node.key().t;
            atInstant_ = 0;
        }
        // Catches a model that keeps rescheduling itself at the same instant.
        if (++atInstant_ > kStallEvents) stalled(node.mapped().owner);
        node.mapped().fn();
    }
    if (t > now_) now_ = t;
    running_ = false;
}

void Clock::stalled(const char* owner) {
    if (onStall_) {
        auto handler = onStall_;
        handler(owner);
    }
    std::fprintf(stderr, "twin: %s fired more than %llu events at %.6f ms: time cannot advance\n",
                 owner != nullptr ? owner : "a model", static_cast<unsigned long long>(kStallEvents), toMs(now_));
    ::_exit(70);
}

} // namespace twin
