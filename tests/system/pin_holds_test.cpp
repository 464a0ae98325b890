// Overlapping `pin X stuck` faults on one pin: the pin holds the level of the latest hold still in force
// and is free only once the last one has ended. Each case is played in time order through PinHolds and
// compared, at every time a hold starts or ends, with the level worked out from the holds themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pin_holds.hpp"

namespace {

using twin::runner::PinHolds;

constexpr int64_t kForever = INT64_MAX;

struct Hold {
    const char* pin;
    int64_t from, until; // [from, until)
    bool high;
};

// What `pin` holds at `t`: the level of the latest hold (in start order) that covers t.
PinHolds::Level expected(const std::vector<Hold>& holds, const std::string& pin, int64_t t) {
    PinHolds::Level l;
    for (const Hold& h : holds)
        if (pin == h.pin && h.from <= t && t < h.until) l = {true, h.high};
    return l;
}

struct Case {
    const char* name;
    std::vector<Hold> holds; // in start order
};

TEST(PinHolds, OverlappingHoldsCompose) {
    const Case cases[] = {
        {"one hold", {{"PF8", 100, 200, false}}},
        {"a longer second hold outlasts the first", {{"PF8", 100, 200, false}, {"PF8", 150, 400, false}}},
        {"a short hold inside a long one", {{"PF8", 100, 400, false}, {"PF8", 150, 200, false}}},
        {"the latest level wins, the earlier comes back", {{"PF8", 100, 300, false}, {"PF8", 150, 200, true}}},
        {"the earlier ends under the latest", {{"PF8", 100, 200, true}, {"PF8", 150, 300, false}}},
        {"to the run's end under a timed hold", {{"PF7", 100, kForever, false}, {"PF7", 150, 200, true}}},
        {"back to back", {{"PF7", 100, 200, true}, {"PF7", 200, 300, true}}},
        {"equal holds", {{"PD7", 100, 200, false}, {"PD7", 100, 200, false}}},
        {"three deep, ending out of order",
         {{"PD7", 100, 250, false}, {"PD7", 120, 400, true}, {"PD7", 140, 200, false}}},
        {"pins apart", {{"PF7", 100, 200, false}, {"PF8", 150, 300, true}, {"PF7", 250, 260, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts and ends in time order; at one time, ends first (a hold covers [from, until)).
        struct Event {
            int64_t at;
            bool start;
            size_t hold;
        };
        std::vector<Event> events;
        for (size_t i = 0; i < c.holds.size(); ++i) {
            events.push_back({c.holds[i].from, true, i});
            if (c.holds[i].until != kForever) events.push_back({c.holds[i].until, false, i});
        }
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.at != b.at ? a.at < b.at : !a.start && b.start;
        });
        PinHolds holds;
        std::vector<std::string> pins;
        for (const Hold& h : c.holds)
            if (std::find(pins.begin(), pins.end(), h.pin) == pins.end()) pins.emplace_back(h.pin);
        // The pins' levels as the runner would set them.
        std::vector<PinHolds::Level> level(pins.size());
        auto pinIndex = [&](const char* p) { return size_t(std::find(pins.begin(), pins.end(), p) - pins.begin()); };
        for (size_t e = 0; e < events.size(); ++e) {
            const Hold& h = c.holds[events[e].hold];
            if (events[e].start) {
                holds.start(h.pin, events[e].hold, h.high);
                level[pinIndex(h.pin)] = {true, h.high};
            } else {
                level[pinIndex(h.pin)] = holds.end(h.pin, events[e].hold);
            }
            if (e + 1 < events.size() && events[e + 1].at == events[e].at) continue;
            for (size_t p = 0; p < pins.size(); ++p) {
                const PinHolds::Level want = expected(c.holds, pins[p], events[e].at);
                EXPECT_EQ(level[p].held, want.held) << pins[p] << " at " << events[e].at;
                if (want.held) {
                    EXPECT_EQ(level[p].high, want.high) << pins[p] << " at " << events[e].at;
                }
            }
        }
    }
}

} // namespace
