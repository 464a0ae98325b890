#pragma once
// The transactions the touch controller model decodes when the driver does what it should, for the
// tests to hold the model's log against.
#include <cstdint>
#include <utility>
#include <vector>

#include "../../twin/devices/gt911.hpp"

namespace touchtest {

// Register pointer set, then stop.
inline twin::Gt911Transaction setPointer(uint16_t reg) {
    twin::Gt911Transaction t;
    t.addressByte = 0xBA;
    t.addressAck = true;
    t.registerSet = true;
    t.reg = reg;
    t.stopped = true;
    return t;
}

// Read of `data` from `reg`, the last byte not acknowledged.
inline twin::Gt911Transaction readOf(uint16_t reg, std::vector<uint8_t> data) {
    twin::Gt911Transaction t;
    t.addressByte = 0xBB;
    t.read = true;
    t.addressAck = true;
    t.reg = reg;
    t.acks.assign(data.size(), true);
    t.acks.back() = false;
    t.data = std::move(data);
    t.stopped = true;
    return t;
}

} // namespace touchtest
