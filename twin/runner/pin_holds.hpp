#pragma once
// Overlapping `pin X stuck` faults on one pin compose: the pin holds the level of the latest hold still
// in force, and is released only when the last one ends (a hold to the run's end never does).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace twin::runner {

class PinHolds {
public:
    struct Level {
        bool held = false; // false: the pin is free again
        bool high = false;
    };
    // Hold `id` on `pin` starts at `high`: the pin holds that level.
    void start(const std::string& pin, uint64_t id, bool high) { holds_[pin].emplace_back(id, high); }
    // Hold `id` on `pin` ends: what the pin holds from now.
    Level end(const std::string& pin, uint64_t id) {
        auto it = holds_.find(pin);
        if (it == holds_.end()) return {};
        auto& holds = it->second;
        for (auto h = holds.begin(); h != holds.end(); ++h)
            if (h->first == id) {
                holds.erase(h);
                break;
            }
        if (holds.empty()) {
            holds_.erase(it);
            return {};
        }
        return {true, holds.back().second};
    }

private:
    std::map<std::string, std::vector<std::pair<uint64_t, bool>>> holds_; // in the order they started
};

} // namespace twin::runner
