#pragma once
// The GDB remote serial protocol as the image twin speaks it, free of sockets and of the processor:
//  - PacketReader splits the byte stream from gdb into packets ($payload#cs, escapes undone, checksum
//    checked), acknowledgements and interrupts (Ctrl-C, 0x03);
//  - encodePacket frames a reply;
//  - Session answers packets against a Target (registers, memory, breakpoints, monitor commands) and
//    tells its caller when to resume. Stop replies are built by stopReply().
// The register layout is the M-profile one of the target description (targetXml()).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace twin::image::gdb {

// ---------------------------------------------------------------- framing
constexpr size_t kMaxPacket = 0x4000; // payload bytes after unescaping, as advertised in qSupported

struct Event {
    enum Kind { Packet, Interrupt, Ack, Nack, Malformed };
    Kind kind = Packet;
    std::string data; // Packet: the payload (unescaped); Malformed: what was wrong (one line)
};

class PacketReader {
public:
    // Consumes `n` bytes and appends what they complete to `out`. A malformed packet (bad or non-hex
    // checksum, over-long, a '$' before its end) gives a Malformed event; the caller answers '-'.
    void feed(const char* bytes, size_t n, std::vector<Event>& out);
    // Bytes of an unfinished packet are held.
    bool midPacket() const { return state_ != State::Idle; }

private:
    enum class State { Idle, Payload, Escape, Check1, Check2 };
    State state_ = State::Idle;
    std::string payload_;
    uint8_t sum_ = 0;       // of the bytes as sent (escapes included)
    uint8_t received_ = 0;  // the checksum as sent
    bool bad_ = false;      // a bad checksum digit
    bool tooLong_ = false;
};

// "$payload#cs" with '#', '$', '}' and '*' escaped (binary data survives).
std::string encodePacket(std::string_view payload);
uint8_t checksum(std::string_view bytes);

std::string toHex(const uint8_t* bytes, size_t n);
std::string toHex(std::string_view text);
// False on an odd length or a non-hex digit.
bool fromHex(std::string_view hex, std::vector<uint8_t>& out);
// A hexadecimal number of 1..16 digits taking all of `text`.
bool parseHex(std::string_view text, uint64_t& value);

// ---------------------------------------------------------------- registers
// gdb's numbering for this target (the target description's regnum attributes).
enum Register : int {
    kR0 = 0, kSp = 13, kLr = 14, kPc = 15,
    kXpsr = 16, kMsp, kPsp, kPrimask, kBasepri, kFaultmask, kControl,
    kD0 = 23,            // d0..d15: 23..38
    kFpscr = 39,
    kRegisterCount = 40
};
// Size of a register in bytes (the d registers are 8).
int registerBytes(int regnum);
// The M-profile target description: core, system (MSP, PSP, masks, CONTROL) and FPU registers.
const std::string& targetXml();

// ---------------------------------------------------------------- the session
// gdb's own signal numbers (a hang is SIGXCPU: a time limit, which gdb stops at by default).
enum class Signal : int { Int = 2, Ill = 4, Trap = 5, Bus = 10, Segv = 11, Xcpu = 24 };

struct Stop {
    enum Kind { Signalled, SoftwareBreak, HardwareBreak, Watch, ReadWatch, AccessWatch, Exited };
    Kind kind = Signalled;
    Signal signal = Signal::Trap;
    uint32_t address = 0; // watchpoints: the data address
    int exitCode = 0;     // Exited
};
// "T05swbreak:;thread:1;", "T05watch:20000010;thread:1;", "W06", ...
std::string stopReply(const Stop& stop);

enum class BreakKind { Software = 0, Hardware = 1, Write = 2, Read = 3, Access = 4 };

// What the session needs of the processor. Register values are little-endian bytes.
class Target {
public:
    virtual ~Target() = default;
    // False: the register is unavailable now (the FPU's while it is off).
    virtual bool readRegister(int regnum, uint64_t& value) = 0;
    virtual bool writeRegister(int regnum, uint64_t value) = 0;
    virtual bool readMemory(uint32_t address, uint8_t* out, size_t n) = 0;
    virtual bool writeMemory(uint32_t address, const uint8_t* data, size_t n) = 0;
    // False when refused (too many, or a kind not supported).
    virtual bool insertBreak(BreakKind kind, uint32_t address, uint32_t length) = 0;
    virtual bool removeBreak(BreakKind kind, uint32_t address, uint32_t length) = 0;
    // A monitor command's output (text, may be several lines).
    virtual std::string monitor(const std::string& command) = 0;
};

class Session {
public:
    enum class Action { None, Continue, Step, Detach, Kill };
    struct Outcome {
        std::vector<std::string> replies; // payloads, in order (console output 'O...' before the answer)
        Action action = Action::None;
    };

    explicit Session(Target& target) : target_(target) {}
    // Answers one packet. After Continue or Step the stop reply comes from the caller, once halted.
    Outcome handle(std::string_view packet);
    // What '?' answers; set by the caller at each halt.
    void setLastStop(const Stop& stop) { last_ = stop; }

private:
    std::string readRegisters();
    std::string writeRegisters(std::string_view hex);
    std::string readOne(std::string_view args);
    std::string writeOne(std::string_view args);
    std::string readMemory(std::string_view args);
    std::string writeMemory(std::string_view args, bool binary);
    std::string breakpoint(std::string_view args, bool insert);
    std::string features(std::string_view args);
    Outcome monitor(std::string_view hex);
    Outcome vCont(std::string_view args);

    Target& target_;
    Stop last_;
};

} // namespace twin::image::gdb
