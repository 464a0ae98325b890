#pragma once
// General-purpose pins (ports A to K, 16 pins each) as the firmware programs them, and the API for
// external agents (the touch controller, a probe, a test) attached to a pin.
//
// The level of a line is resolved from every driver on it:
//  - the MCU: an output in push-pull drives its latch (ODR) bit; an open-drain output drives low only;
//    an alternate-function pin drives what its peripheral puts out (`setPeripheralLevel`, idle high);
//    an input or analog pin drives nothing;
//  - each agent: Released, Low, High (strong), PullUp, PullDown (weak);
//  - the MCU's own pull-up/pull-down (PUPDR), weak.
// Strong drivers win over weak ones. Strong drivers that disagree are a contention: counted, and the
// line reads low. With no driver at all the line keeps its last level (as a floating line's charge does).
// Level changes are reported to listeners synchronously, in hardware context; a listener may change
// its own drive (the line is resolved again) but must not call firmware.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "twin/time.hpp"

namespace twin {

enum class Port : uint8_t { A, B, C, D, E, F, G, H, I, J, K };
constexpr int kPortCount = 11;

enum class PinMode : uint8_t { Input = 0, Output = 1, Alternate = 2, Analog = 3 };
enum class Pull : uint8_t { None = 0, Up = 1, Down = 2 };
enum class Drive : uint8_t { Released, Low, High, PullUp, PullDown };

class Pin {
public:
    using Listener = std::function<void(bool level, Time now)>;

    Port port() const { return port_; }
    int index() const { return index_; }
    std::string name() const; // "PF7"

    // What the firmware programmed.
    PinMode mode() const { return mode_; }
    Pull pull() const { return pull_; }
    bool openDrain() const { return openDrain_; }
    uint8_t alternate() const { return af_; }
    uint8_t speed() const { return speed_; }
    bool latch() const { return odr_; } // the ODR bit

    // The MCU's own contribution to the line.
    bool mcuDrives() const;  // strongly (push-pull output/AF, or open-drain low)
    bool mcuLevel() const;   // the level it drives, valid when mcuDrives()

    // The resolved level of the line (what IDR reads, what EXTI sees).
    bool level() const { return level_; }
    bool contended() const { return contended_; }
    uint64_t contentions() const { return contentions_; }

    // Agents. `attach` returns a handle for `drive`; agents start Released.
    int attach(std::string agentName);
    void drive(int agent, Drive d);
    Drive driveOf(int agent) const { return agents_.at(size_t(agent)).drive; }

    // Level changes of the line; returns a handle (listeners cannot be removed, keep them alive).
    int listen(Listener fn);

    // Fault injection: the line stuck at `level` whatever drives it (shorted to ground or to the supply)
    // until `unstick`; a strong driver against it counts as a contention.
    void stick(bool level);
    void unstick();
    bool stuck() const { return stuck_ >= 0; }

    // Used by peripheral models for alternate-function outputs.
    void setPeripheralLevel(bool level);

private:
    friend class Gpio;
    struct Agent {
        std::string name;
        Drive drive = Drive::Released;
    };
    void resolve();

    class Gpio* owner_ = nullptr;
    Port port_ = Port::A;
    int index_ = 0;
    PinMode mode_ = PinMode::Analog;
    Pull pull_ = Pull::None;
    bool openDrain_ = false;
    uint8_t af_ = 0;
    uint8_t speed_ = 0;
    bool odr_ = false;
    bool afLevel_ = true;
    bool level_ = false;
    bool contended_ = false;
    uint64_t contentions_ = 0;
    int resolving_ = 0;
    int8_t stuck_ = -1; // -1: free, 0/1: stuck low/high
    std::vector<Agent> agents_;
    std::vector<Listener> listeners_;
};

class Board;

// The eleven port blocks (GPIOA at 0x58020000, 1 KB apart) and their pins. A port's registers only
// work while its clock is enabled in the RCC.
class Gpio {
public:
    static constexpr uintptr_t kBase = 0x58020000;
    static constexpr uint32_t kStride = 0x400;

    explicit Gpio(Board& board);
    Gpio(const Gpio&) = delete;
    Gpio& operator=(const Gpio&) = delete;

    Pin& pin(Port port, int index) { return pins_[size_t(port)][size_t(index & 15)]; }
    const Pin& pin(Port port, int index) const { return pins_[size_t(port)][size_t(index & 15)]; }

    // Register hooks of one port block (the bus calls them through the port devices).
    uint32_t readReg(int port, uint32_t offset);
    void writeReg(int port, uint32_t offset, uint32_t value);

private:
    friend class Pin;
    void levelChanged(Pin& pin);
    void reconfigure(int port, int index);
    Time now() const;

    Board& board_;
    class ExtiModel* exti_ = nullptr;
    Pin pins_[kPortCount][16];
    uint32_t lckr_[kPortCount]{};
};

} // namespace twin
