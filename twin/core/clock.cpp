#include "twin/clock.hpp"

namespace twin {

EventId Clock::at(Time at, std::function<void()> fn) {
    if (at < now_) at = now_;
    const EventId id = nextSeq_++;
    const Key key{at, id};
    queue_.emplace(key, std::move(fn));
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
        auto node = queue_.extract(queue_.begin());
        index_.erase(node.key().seq);
        if (node.key().t > now_) now_ = node.key().t;
        ++eventsRun_;
        node.mapped()();
    }
    if (t > now_) now_ = t;
    running_ = false;
}

} // namespace twin
