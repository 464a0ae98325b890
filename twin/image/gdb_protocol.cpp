/*
 * Splits gdb's byte stream into packets, answers them with reply payloads and an action, and
 * frames payloads for sending. PacketReader keeps its state between feed calls, so a packet may
 * arrive in any number of pieces. Session::handle picks a handler by the payload's first
 * character; the handler parses its arguments, calls the Target and returns the reply text.
 * Nothing is resumed here: the Outcome's action asks the caller to do it, and the halt comes back
 * through setLastStop. Addresses and lengths are plain hex numbers, while register contents travel
 * as little-endian bytes.
 */
#include "gdb_protocol.hpp"

#include <algorithm>
#include <cstdio>

namespace twin::image::gdb {
namespace {

// Takes both letter cases, since gdb's input may use either; -1 marks a non-digit and has to be
// tested before the value is shifted into a number.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

// A packet's start for a log line: printable ASCII as is, the rest as \xNN, at most 40 bytes.
std::string shown(std::string_view bytes) {
    std::string s;
    for (size_t i = 0; i < bytes.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped too, so that a literal one cannot be mistaken for the start of
        // a \xNN.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            s += b;
        }
    }
    if (bytes.size() > 40) s += "... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

// "addr,len" (and the rest after ':' or ';' in `rest` when asked for).
bool addressAndLength(std::string_view args, uint64_t& address, uint64_t& length, std::string_view* rest = nullptr,
                      char restSeparator = ':') {
    // For "20000000,4:aabb" with `rest` given, the address is 0x20000000, the length 4 and `rest`
    // is "aabb". Without `rest` the length must run to the end of `args`, so trailing text fails
    // the parse.
    const size_t comma = args.find(',');
    if (comma == std::string_view::npos) return false;
    size_t end = args.size();
    if (rest) {
        end = args.find(restSeparator, comma);
        if (end == std::string_view::npos) return false;
        *rest = args.substr(end + 1);
    }
    // Both numbers are held to 32 bits so that callers can narrow them, but their sum may still
    // pass 4 GiB: readMemory shortens such a range and writeMemory refuses it.
    return parseHex(args.substr(0, comma), address) && parseHex(args.substr(comma + 1, end - comma - 1), length) &&
           address <= 0xFFFFFFFFu && length <= 0xFFFFFFFFu;
}

// Lowest byte first, with the high digit first inside each byte: 0x08000100 in 4 bytes gives
// "00010008".
std::string littleEndianHex(uint64_t value, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i, value >>= 8) {
        s += kDigits[(value >> 4) & 0xF];
        s += kDigits[value & 0xF];
    }
    return s;
}

// The inverse of littleEndianHex. The text must have exactly two digits per byte, and `value` is
// left untouched on failure.
bool fromLittleEndianHex(std::string_view hex, int bytes, uint64_t& value) {
    std::vector<uint8_t> b;
    if (hex.size() != size_t(bytes) * 2 || !fromHex(hex, b)) return false;
    value = 0;
    // Starts at the last byte, the most significant one, so that each earlier byte is shifted in
    // below it.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | b[size_t(i)];
    return true;
}

const char kOk[] = "OK";
// E01 is for arguments that do not parse or are out of range, E02 for a register or breakpoint the
// target turned down, E03 for memory it could not read or write.
const char kBadArguments[] = "E01";
const char kRefused[] = "E02";
const char kNoMemory[] = "E03";

} // namespace

// ---------------------------------------------------------------- framing
void PacketReader::feed(const char* bytes, size_t n, std::vector<Event>& out) {
    const size_t limit = kMaxPacket + 64; // room for an X packet's header beside its data
    for (size_t i = 0; i < n; ++i) {
        // One byte moves the state machine one step, and no byte is looked at twice. An event is
        // appended as soon as its last byte is seen, so one call may yield none or several, in
        // stream order.
        const char c = bytes[i];
        switch (state_) {
        case State::Idle:
            if (c == '$') {
                payload_.clear();
                sum_ = 0;
                bad_ = tooLong_ = false;
                state_ = State::Payload;
            } else if (c == '+') {
                out.push_back({Event::Ack, {}});
            } else if (c == '-') {
                out.push_back({Event::Nack, {}});
            } else if (c == '\x03') {
                out.push_back({Event::Interrupt, {}});
            } // anything else between packets is line noise: skipped
            break;
        case State::Payload:
            if (c == '#') {
                state_ = State::Check1;
                break;
            }
            if (c == '$') { // a new packet before this one ended: this one is lost
                // The '$' also opens the next packet, so the state stays Payload and only the
                // collected bytes, the sum and the flags start afresh.
                out.push_back({Event::Malformed, "a '$' inside the packet \"" + shown(payload_) + "\""});
                payload_.clear();
                sum_ = 0;
                bad_ = tooLong_ = false;
                break;
            }
            // The sum covers the bytes as sent, so '}' and the byte after it are both counted,
            // before the escape is undone. It wraps modulo 256.
            sum_ = uint8_t(sum_ + uint8_t(c));
            if (c == '}') {
                state_ = State::Escape;
                break;
            }
            // Past the limit the bytes are dropped but still summed and scanned for '#', so memory
            // stays bounded and the reader finds the packet's end before it reports the error.
            if (payload_.size() < limit) payload_ += c;
            else tooLong_ = true;
            break;
        case State::Escape:
            // Whatever follows '}' is data, even '#' or '$'. The pair '}' 0x03 decodes to 0x23,
            // which is '#'.
            sum_ = uint8_t(sum_ + uint8_t(c));
            if (payload_.size() < limit) payload_ += char(c ^ 0x20);
            else tooLong_ = true;
            state_ = State::Payload;
            break;
        case State::Check1:
        case State::Check2: {
            const int d = hexDigit(c);
            if (d < 0) bad_ = true;
            // The first digit fills the high half and the second is or-ed in: "9a" gives 0x90,
            // then 0x9a. After a non-digit the result is meaningless, which is why bad_ is tested
            // before received_.
            received_ = uint8_t(state_ == State::Check1 ? d << 4 : (received_ | d));
            if (state_ == State::Check1) {
                state_ = State::Check2;
                break;
            }
            // Back to Idle whatever the verdict, so a bad packet does not affect the reading of
            // the one after it.
            state_ = State::Idle;
            char why[96];
            if (bad_)
                std::snprintf(why, sizeof why, "a checksum that is not two hex digits after the packet");
            else if (tooLong_)
                std::snprintf(why, sizeof why, "a packet longer than %zu bytes", limit);
            else if (received_ != sum_)
                std::snprintf(why, sizeof why, "checksum 0x%02x, the bytes sum to 0x%02x, in the packet", received_,
                              sum_);
            else {
                // The move leaves payload_ in an unspecified state, hence the clear that follows.
                out.push_back({Event::Packet, std::move(payload_)});
                payload_.clear();
                break;
            }
            out.push_back({Event::Malformed, std::string(why) + " \"" + shown(payload_) + "\""});
            payload_.clear();
            break;
        }
        }
    }
}

uint8_t checksum(std::string_view bytes) {
    uint8_t s = 0;
    for (char c : bytes) s = uint8_t(s + uint8_t(c));
    return s;
}

// '*' is escaped because gdb reads it in a reply as the mark of a run-length repeat. The checksum
// is taken after escaping, as the receiver sums the bytes it sees: "OK" sums to 0x4f + 0x4b = 0x9a
// and becomes "$OK#9a".
std::string encodePacket(std::string_view payload) {
    std::string body;
    body.reserve(payload.size() + 8);
    for (char c : payload) {
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            body += '}';
            body += char(c ^ 0x20);
        } else {
            body += c;
        }
    }
    const uint8_t s = checksum(body);
    std::string out = "$" + body + "#";
    out += kDigits[s >> 4];
    out += kDigits[s & 0xF];
    return out;
}

std::string toHex(const uint8_t* bytes, size_t n) {
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 0xF];
    }
    return s;
}

std::string toHex(std::string_view text) { return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

// Empty text succeeds with an empty `out`. On an odd length `out` is untouched, but after a bad
// digit it holds the bytes decoded so far, so use it only on success.
bool fromHex(std::string_view hex, std::vector<uint8_t>& out) {
    if (hex.size() % 2 != 0) return false;
    out.clear();
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

bool parseHex(std::string_view text, uint64_t& value) {
    // Sixteen digits fill 64 bits exactly; one more would shift the top digit out unnoticed.
    if (text.empty() || text.size() > 16) return false;
    // From here on `value` is overwritten even if a later character fails, so callers must not
    // rely on it after false.
    value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        value = value << 4 | uint64_t(d);
    }
    return true;
}

// ---------------------------------------------------------------- registers
int registerBytes(int regnum) { return regnum >= kD0 && regnum < kD0 + 16 ? 8 : 4; }

// Built on first use and kept for the whole run, so the reference stays valid and successive qXfer
// reads at different offsets see the same text.
const std::string& targetXml() {
    static const std::string xml = [] {
        std::string s =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
            "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
        // The regnum written here is the number gdb sends in 'p' and 'P' and the position in 'g'
        // and 'G'. Names, widths and numbers therefore have to agree with the Register enum and
        // registerBytes.
        auto reg = [&s](const std::string& name, int regnum, int bits, const char* type, const char* group) {
            s += "<reg name=\"" + name + "\" bitsize=\"" + std::to_string(bits) + "\" regnum=\"" +
                 std::to_string(regnum) + "\" type=\"" + type + "\"";
            if (group) s += std::string(" group=\"") + group + "\"";
            s += "/>\n";
        };
        for (int r = 0; r <= 12; ++r) reg("r" + std::to_string(r), r, 32, "uint32", nullptr);
        reg("sp", kSp, 32, "data_ptr", nullptr);
        reg("lr", kLr, 32, "int", nullptr);
        reg("pc", kPc, 32, "code_ptr", nullptr);
        reg("xpsr", kXpsr, 32, "int", nullptr);
        s += "</feature>\n<feature name=\"org.gnu.gdb.arm.m-system\">\n";
        reg("msp", kMsp, 32, "data_ptr", "system");
        reg("psp", kPsp, 32, "data_ptr", "system");
        reg("primask", kPrimask, 32, "int", "system");
        reg("basepri", kBasepri, 32, "int", "system");
        reg("faultmask", kFaultmask, 32, "int", "system");
        reg("control", kControl, 32, "int", "system");
        s += "</feature>\n<feature name=\"org.gnu.gdb.arm.vfp\">\n";
        for (int d = 0; d < 16; ++d) reg("d" + std::to_string(d), kD0 + d, 64, "ieee_double", "float");
        reg("fpscr", kFpscr, 32, "int", "float");
        s += "</feature>\n</target>\n";
        return s;
    }();
    return xml;
}

// ---------------------------------------------------------------- stop replies
std::string stopReply(const Stop& stop) {
    char buf[64];
    // Signal 05 is SIGTRAP, which gdb expects for breakpoints and watchpoints; the field after it
    // tells which kind was hit. Everything is reported for thread 1, the only one the session
    // knows.
    switch (stop.kind) {
    // Just the low byte of the exit code is sent, as two digits: 6 gives "W06" and -1 gives "Wff".
    case Stop::Exited: std::snprintf(buf, sizeof buf, "W%02x", unsigned(stop.exitCode) & 0xFF); break;
    case Stop::SoftwareBreak: std::snprintf(buf, sizeof buf, "T05swbreak:;thread:1;"); break;
    case Stop::HardwareBreak: std::snprintf(buf, sizeof buf, "T05hwbreak:;thread:1;"); break;
    case Stop::Watch: std::snprintf(buf, sizeof buf, "T05watch:%08x;thread:1;", stop.address); break;
    case Stop::ReadWatch: std::snprintf(buf, sizeof buf, "T05rwatch:%08x;thread:1;", stop.address); break;
    case Stop::AccessWatch: std::snprintf(buf, sizeof buf, "T05awatch:%08x;thread:1;", stop.address); break;
    // The signal number is sent in hex, so Segv (11) gives "T0bthread:1;".
    case Stop::Signalled: std::snprintf(buf, sizeof buf, "T%02xthread:1;", unsigned(stop.signal)); break;
    }
    return buf;
}

// ---------------------------------------------------------------- the session
Session::Outcome Session::handle(std::string_view p) {
    Outcome o;
    // Returns a copy of the outcome as it stands, so an action has to be set before reply is
    // called, as 'D' does.
    auto reply = [&o](std::string s) {
        o.replies.push_back(std::move(s));
        return o;
    };
    // An empty reply is the protocol's way to say "not supported". Unknown packets get the same,
    // and gdb then falls back to another way or does without.
    if (p.empty()) return reply("");
    const std::string_view args = p.substr(1);
    switch (p[0]) {
    case '?': return reply(stopReply(last_));
    case 'g': return reply(readRegisters());
    case 'G': return reply(writeRegisters(args));
    case 'p': return reply(readOne(args));
    case 'P': return reply(writeOne(args));
    case 'm': return reply(readMemory(args));
    case 'M': return reply(writeMemory(args, false));
    case 'X': return reply(writeMemory(args, true));
    case 'Z': return reply(breakpoint(args, true));
    case 'z': return reply(breakpoint(args, false));
    // With a single thread there is nothing to select, so each thread choice is accepted.
    case 'H': return reply(kOk);
    case 'T': return reply(args == "1" || args == "01" ? kOk : "E01");
    case 'D': o.action = Action::Detach; return reply(kOk);
    // No reply goes with 'k', as gdb does not wait for one; vKill below does get an OK.
    case 'k': o.action = Action::Kill; return o;
    case 'c':
    case 's':
    case 'C':
    case 'S': {
        // [sig][;addr] for C/S, [addr] for c/s: a new program counter first, when given.
        std::string_view address = args;
        // The signal must parse as hex but is not handed to the target: "C05;8000100" resumes at
        // 0x08000100 just as "c8000100" does.
        if (p[0] == 'C' || p[0] == 'S') {
            const size_t semi = args.find(';');
            uint64_t sig = 0;
            if (!parseHex(args.substr(0, semi), sig)) return reply(kBadArguments);
            address = semi == std::string_view::npos ? std::string_view() : args.substr(semi + 1);
        }
        // The program counter is written before the action is set. If that fails, the reply is an
        // error and the action stays None, so the caller does not resume.
        if (!address.empty()) {
            uint64_t pc = 0;
            if (!parseHex(address, pc) || pc > 0xFFFFFFFFu || !target_.writeRegister(kPc, pc))
                return reply(kBadArguments);
        }
        // No reply yet: gdb waits until the caller sends the stop reply after the halt.
        o.action = p[0] == 'c' || p[0] == 'C' ? Action::Continue : Action::Step;
        return o;
    }
    case 'q':
        // PacketSize is in hex and must equal kMaxPacket, since gdb sizes its packets by it and
        // PacketReader refuses much longer ones.
        if (p.starts_with("qSupported"))
            return reply("PacketSize=4000;qXfer:features:read+;swbreak+;hwbreak+;vContSupported+");
        if (p.starts_with("qXfer:features:read:")) return reply(features(p.substr(20)));
        if (p == "qAttached" || p.starts_with("qAttached:")) return reply("1");
        if (p == "qC") return reply("QC1");
        // The thread list comes in two steps: "m1" names thread 1, and the "l" that answers the
        // next query ends the list.
        if (p == "qfThreadInfo") return reply("m1");
        if (p == "qsThreadInfo") return reply("l");
        if (p.starts_with("qSymbol:")) return reply(kOk);
        if (p.starts_with("qRcmd,")) return monitor(p.substr(6));
        return reply("");
    case 'v':
        if (p == "vCont?") return reply("vCont;c;C;s;S");
        if (p.starts_with("vCont;")) return vCont(p.substr(6));
        if (p.starts_with("vKill")) {
            o.action = Action::Kill;
            return reply(kOk);
        }
        return reply("");
    default: return reply("");
    }
}

// Registers are sent in number order without separators, so an unavailable one still needs its
// full width in 'x' or everything after it would shift. The whole text is 24 * 8 + 16 * 16 = 448
// characters.
std::string Session::readRegisters() {
    std::string s;
    for (int r = 0; r < kRegisterCount; ++r) {
        uint64_t v = 0;
        if (target_.readRegister(r, v)) s += littleEndianHex(v, registerBytes(r));
        else s.append(size_t(registerBytes(r)) * 2, 'x');
    }
    return s;
}

// Decodes everything before it writes anything, so a malformed packet changes no register. A
// refusal during the writes does leave the earlier registers changed.
std::string Session::writeRegisters(std::string_view hex) {
    size_t total = 0;
    for (int r = 0; r < kRegisterCount; ++r) total += size_t(registerBytes(r)) * 2;
    if (hex.size() != total) return kBadArguments;
    size_t at = 0;
    std::vector<std::pair<int, uint64_t>> values;
    for (int r = 0; r < kRegisterCount; ++r) {
        const size_t n = size_t(registerBytes(r)) * 2;
        const std::string_view part = hex.substr(at, n);
        at += n;
        // All 'x' is what readRegisters sends for an unavailable register, so gdb can send back an
        // unedited set without touching it.
        if (part.find_first_not_of('x') == std::string_view::npos) continue; // left as it is
        uint64_t v = 0;
        if (!fromLittleEndianHex(part, registerBytes(r), v)) return kBadArguments;
        values.emplace_back(r, v);
    }
    for (const auto& [r, v] : values)
        if (!target_.writeRegister(r, v)) return kRefused;
    return kOk;
}

std::string Session::readOne(std::string_view args) {
    uint64_t r = 0;
    // The range is checked while the number is still 64 bits wide, before the cast to int could
    // cut it down to a valid register.
    if (!parseHex(args, r) || r >= uint64_t(kRegisterCount)) return kBadArguments;
    uint64_t v = 0;
    const int bytes = registerBytes(int(r));
    if (!target_.readRegister(int(r), v)) return std::string(size_t(bytes) * 2, 'x');
    return littleEndianHex(v, bytes);
}

// "f=00010008" sets register 15, the program counter, to 0x08000100. The number of digits must
// match the register's width.
std::string Session::writeOne(std::string_view args) {
    const size_t eq = args.find('=');
    uint64_t r = 0, v = 0;
    if (eq == std::string_view::npos || !parseHex(args.substr(0, eq), r) || r >= uint64_t(kRegisterCount) ||
        !fromLittleEndianHex(args.substr(eq + 1), registerBytes(int(r)), v))
        return kBadArguments;
    return target_.writeRegister(int(r), v) ? kOk : kRefused;
}

std::string Session::readMemory(std::string_view args) {
    uint64_t address = 0, length = 0;
    if (!addressAndLength(args, address, length)) return kBadArguments;
    // Longer requests get what one reply holds; gdb asks again for the rest.
    length = std::min<uint64_t>({length, kMaxPacket / 2, 0x100000000ull - address});
    // The length is now at most 0x2000 bytes, whose hex is 0x4000 characters, exactly kMaxPacket.
    // It also stops at the top of the address space: 0x20 bytes asked at 0xFFFFFFF0 become 0x10.
    std::vector<uint8_t> buf(length);
    if (length == 0) return "";
    if (target_.readMemory(uint32_t(address), buf.data(), length)) return toHex(buf.data(), length);
    // Partly readable: the bytes up to the first that is not.
    size_t n = 0;
    while (n < length && target_.readMemory(uint32_t(address + n), buf.data() + n, 1)) ++n;
    // E03 is sent just when the very first byte is unreadable; a shorter reply tells gdb where the
    // readable part ends.
    return n == 0 ? kNoMemory : toHex(buf.data(), n);
}

std::string Session::writeMemory(std::string_view args, bool binary) {
    uint64_t address = 0, length = 0;
    std::string_view data;
    // The subtraction cannot wrap, as the address is at most 0xFFFFFFFF. At 0xFFFFFFF0 up to 0x10
    // bytes are accepted.
    if (!addressAndLength(args, address, length, &data) || length > 0x100000000ull - address) return kBadArguments;
    std::vector<uint8_t> bytes;
    // X data is raw, with its escapes already undone by PacketReader; M data is hex.
    if (binary) bytes.assign(data.begin(), data.end());
    else if (!fromHex(data, bytes)) return kBadArguments;
    // The stated length must match the data, which is checked before the target is called, so a
    // cut-off packet writes nothing.
    if (bytes.size() != length) return kBadArguments;
    if (length == 0) return kOk; // gdb's probe for X
    return target_.writeMemory(uint32_t(address), bytes.data(), bytes.size()) ? kOk : kNoMemory;
}

std::string Session::breakpoint(std::string_view args, bool insert) {
    // type,addr,kind[;cond...]: conditions are gdb's to evaluate.
    const size_t comma = args.find(',');
    uint64_t type = 0, address = 0, length = 0;
    if (comma == std::string_view::npos || !parseHex(args.substr(0, comma), type)) return kBadArguments;
    // Types 0 to 4 are exactly the BreakKind values, so this test must come before the cast below.
    if (type > 4) return ""; // not supported
    // "0,8000100,2;X3" leaves "8000100,2". Without a ';' the count is huge and substr stops at the
    // end of the text.
    const std::string_view rest = args.substr(comma + 1, args.find(';') - comma - 1);
    if (!addressAndLength(rest, address, length) || length == 0) return kBadArguments;
    const auto kind = BreakKind(type);
    const bool ok = insert ? target_.insertBreak(kind, uint32_t(address), uint32_t(length))
                           : target_.removeBreak(kind, uint32_t(address), uint32_t(length));
    return ok ? kOk : kRefused;
}

std::string Session::features(std::string_view args) {
    uint64_t offset = 0, length = 0;
    const size_t colon = args.find(':');
    if (colon == std::string_view::npos || args.substr(0, colon) != "target.xml") return "E00";
    if (!addressAndLength(args.substr(colon + 1), offset, length)) return kBadArguments;
    const std::string& xml = targetXml();
    // Reading at or past the end is not an error: "l" alone tells gdb that it has everything.
    if (offset >= xml.size()) return "l";
    const std::string part = xml.substr(size_t(offset), size_t(length));
    // 'm' means more follows, 'l' that this is the last piece. A read of 0,100 returns the first
    // 256 characters with 'm', and gdb goes on at offset 0x100.
    return (offset + part.size() < xml.size() ? "m" : "l") + part;
}

// The command arrives as hex and runs to completion in the target before any of its output is
// sent.
Session::Outcome Session::monitor(std::string_view hex) {
    Outcome o;
    std::vector<uint8_t> bytes;
    if (!fromHex(hex, bytes)) {
        o.replies.push_back(kBadArguments);
        return o;
    }
    const std::string out = target_.monitor(std::string(bytes.begin(), bytes.end()));
    // Console output in pieces that fit a packet, then the answer.
    constexpr size_t kPiece = 1024;
    // 1024 bytes become 2048 digits plus the 'O', well inside a packet. Empty output skips the
    // loop and leaves just the OK.
    for (size_t at = 0; at < out.size(); at += kPiece) o.replies.push_back("O" + toHex(std::string_view(out).substr(at, kPiece)));
    o.replies.push_back(kOk);
    return o;
}

Session::Outcome Session::vCont(std::string_view args) {
    // The first action that applies to our one thread decides (gdb sends one per thread, ours first).
    Outcome o;
    // Cuts off the thread id and any further actions: "s:1;c" gives "s", a step.
    const std::string_view action = args.substr(0, args.find_first_of(":;"));
    // A size of 3 is the letter and two signal digits, as in "C05"; as with 'C' above, the signal
    // is not passed on.
    if (action == "c" || (action.size() == 3 && action[0] == 'C')) o.action = Action::Continue;
    else if (action == "s" || (action.size() == 3 && action[0] == 'S')) o.action = Action::Step;
    else o.replies.push_back(kBadArguments);
    return o;
}

} // namespace twin::image::gdb
