#pragma once
// The chip library's pin and tick calls for the driver's unit tests: the touch pins are wired to a pin
// bench with the controller model on it (or to nothing: a board without the controller), every other
// pin is ignored. Each call costs 50 ns of bench time; HAL_Delay lets the model's events run.
#include <string>
#include <vector>

#include "pin_bench.hpp"

namespace touchtest {

struct FakeChip {
    PinBench bench;
    bool devicePresent = true;
    bool extiArmed = false;          // INT configured as a falling-edge interrupt at least once
    uint64_t extiCalls = 0;          // callbacks delivered
    std::vector<std::string> ops;    // "SDA out", "SDA in", "SCL=1", "SDA=0", "SDA?1", "INT it", "delay 100"...
    bool recordOps = false;
    uint64_t busReads = 0;           // SDA reads

    explicit FakeChip(bool present = true);
    ~FakeChip();
};

// The one in use by the fake calls; set by FakeChip's constructor.
FakeChip& fakeChip();

} // namespace touchtest
