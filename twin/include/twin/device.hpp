#pragma once
// Device models: a device owns an address window of the chip and answers the firmware's register
// accesses through read/write hooks. Offsets are relative to the window base and word aligned.
//
// Two ways to add a model:
//  - the board's own models (RCC, GPIO, ...) are members of `Board`;
//  - any other model registers a factory with `TWIN_REGISTER_DEVICE` in its .cpp file under
//    twin/devices/ or twin/trace/; every board then builds one instance (in name order) and attaches
//    it to the bus. Find it again with `board.find<T>()`.
// A model with size 0 has no registers (an agent on the pins, for example).
#include <cstdint>
#include <memory>
#include <string>

namespace twin {

class Board;

class Device {
public:
    Device(std::string name, uintptr_t base, uint32_t size) : name_(std::move(name)), base_(base), size_(size) {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& name() const { return name_; }
    uintptr_t base() const { return base_; }
    uint32_t size() const { return size_; }

    // Register hooks. `offset` = address - base. A read may have side effects (clear-on-read flags).
    virtual uint32_t read(uint32_t offset) { (void)offset; return 0; }
    virtual void write(uint32_t offset, uint32_t value) { (void)offset; (void)value; }

    // How a register's value changes while the firmware does not write it. The twin skips over a poll
    // of a register only when nothing but an event can change it (`Fixed`, `OnEvent`); a register that
    // changes with time alone (a counter, a beam position, a busy flag that ends by itself) is polled
    // for its real time. Models state every register that is not plain event-driven state.
    enum class Change { Fixed, OnEvent, WithTime };
    virtual Change change(uint32_t offset) const { (void)offset; return Change::WithTime; }

    // False while the peripheral's bus clock is off: the bus then drops writes, reads 0 and counts the
    // access (a firmware fault that the real chip would show as a dead peripheral).
    virtual bool clocked() const { return true; }

    // Called once after every model of the board exists (find your partners here).
    virtual void connect(Board& board) { (void)board; }

private:
    std::string name_;
    uintptr_t base_;
    uint32_t size_;
};

using DeviceFactory = std::unique_ptr<Device> (*)(Board& board);

// Registers a factory for every board built from now on. Use through TWIN_REGISTER_DEVICE.
struct DeviceRegistration {
    DeviceRegistration(const char* name, DeviceFactory factory);
};

} // namespace twin

// TWIN_REGISTER_DEVICE(ltdc, [](twin::Board& b) -> std::unique_ptr<twin::Device> { return ...; });
#define TWIN_REGISTER_DEVICE(id, factory) \
    static const ::twin::DeviceRegistration twinDeviceRegistration_##id{#id, factory}
