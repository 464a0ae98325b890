/*
 * Turns an ARM ELF32 executable into segments to load and symbols to look up by name or address.
 * load() reads the file whole and parse() fills the object from the bytes, starting from a blank
 * one. The header and both tables are checked before their entries are read. A bad segment fails
 * the load, but a damaged symbol table only costs the names. Symbols are kept twice: by name with
 * the value as the file has it, and by address with the Thumb bit cleared from functions, for
 * functions() and describe().
 */
#include "elf.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>

namespace twin::image {
namespace {

template <class T>
bool get(const std::vector<uint8_t>& f, uint64_t offset, T& out) {
    // Subtracting after the first test cannot go below zero, whatever the offset: in a 100-byte
    // file a 32-byte record fits at 68 but not at 69. The copy needs no alignment, and `out` is
    // untouched on failure.
    if (offset > f.size() || f.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, f.data() + offset, sizeof(T));
    return true;
}

// ELF32 records (little-endian, as the host).
struct Header {
    // The records are copied byte for byte from the file, so order and widths must stay. The
    // fields leave no padding: 52 bytes here, 32, 40 and 16 for the records below.
    uint8_t ident[16];
    uint16_t type, machine;
    uint32_t version, entry, phoff, shoff, flags;
    uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
struct ProgramHeader {
    uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};
struct SectionHeader {
    uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};
struct Sym {
    uint32_t name, value, size;
    uint8_t info, other;
    uint16_t shndx;
};

constexpr uint32_t kPtLoad = 1, kShtSymtab = 2;
constexpr uint16_t kMachineArm = 40;

// A range of the file: inside it, counted without overflow.
bool within(const std::vector<uint8_t>& f, uint64_t offset, uint64_t size) {
    return offset <= f.size() && size <= f.size() - offset;
}

// Bytes other than printable ASCII as \xNN: names from the image reach terminals and pages.
std::string printable(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        // Unsigned, so that a byte such as 0xC3 is not sign-extended and prints as two digits.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

bool readFile(const std::string& path, std::vector<uint8_t>& f, std::string& error) {
    // Without blocking: a FIFO (or a device) is refused below, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        error = path + ": cannot read the image: " + std::strerror(errno);
        // Closed only after the message is built, since close() may change errno.
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Checked before the buffer is sized, so a huge file costs no memory.
    if (!S_ISREG(st.st_mode) || st.st_size > off_t(Elf::kMaxFileBytes)) {
        error = path + (S_ISREG(st.st_mode) ? ": larger than " + std::to_string(Elf::kMaxFileBytes >> 20) + " MB"
                                            : std::string(": not a regular file"));
        ::close(fd);
        return false;
    }
    f.resize(size_t(st.st_size));
    size_t done = 0;
    // One read() may bring less than asked for, and a signal may interrupt it; both just go round
    // again.
    while (done < f.size()) {
        const ssize_t n = ::read(fd, f.data() + done, f.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    // A file that shrank since fstat() is cut to the bytes that came, so parse() does not see
    // zeros as contents.
    f.resize(done);
    return true;
}

} // namespace

bool Elf::load(const std::string& path, std::string& error) {
    std::vector<uint8_t> f;
    return readFile(path, f, error) && parse(f, path, error);
}

bool Elf::parse(const std::vector<uint8_t>& f, const std::string& path, std::string& error) {
    *this = Elf{};
    if (f.size() > kMaxFileBytes) {
        error = path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
        return false;
    }
    Header h{};
    if (!get(f, 0, h) || std::memcmp(h.ident, "\x7f" "ELF", 4) != 0 || h.ident[4] != 1 || h.ident[5] != 1) {
        error = path + ": not a 32-bit little-endian ELF file";
        return false;
    }
    // Type 2 is an executable linked to fixed addresses; object files and shared objects are
    // refused.
    if (h.machine != kMachineArm || h.type != 2) {
        error = path + ": not an ARM executable";
        return false;
    }
    entry_ = h.entry;
    // Entry sizes as the format has them, tables inside the file.
    if (h.phnum != 0 && (h.phentsize != sizeof(ProgramHeader) || !within(f, h.phoff, uint64_t(h.phnum) * h.phentsize))) {
        error = path + ": malformed program header table";
        return false;
    }
    if (h.shnum != 0 && (h.shentsize != sizeof(SectionHeader) || !within(f, h.shoff, uint64_t(h.shnum) * h.shentsize))) {
        error = path + ": malformed section header table";
        return false;
    }
    for (uint32_t i = 0; i < h.phnum; ++i) {
        // The result of get() needs no test: the whole table was found inside the file above.
        ProgramHeader p{};
        get(f, uint64_t(h.phoff) + uint64_t(i) * h.phentsize, p);
        if (p.type != kPtLoad || p.memsz == 0) continue;
        if (!within(f, p.offset, p.filesz)) {
            error = path + ": a loadable segment lies outside the file";
            return false;
        }
        if (p.filesz > p.memsz) {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          ": a loadable segment at 0x%08x holds more bytes in the file (%u) than in memory (%u)", p.paddr,
                          p.filesz, p.memsz);
            error = path + buf;
            return false;
        }
        if (segments_.size() == kMaxSegments) {
            error = path + ": more than " + std::to_string(kMaxSegments) + " loadable segments";
            return false;
        }
        Segment s;
        // The physical address is where the bytes are loaded. For initialised data that startup
        // code copies to RAM, it differs from the virtual one.
        s.address = p.paddr;
        s.memorySize = p.memsz;
        // Only the file's bytes are kept. With 0x100 in the file and 0x400 in memory, the other
        // 0x300 show only in memorySize.
        s.data.assign(f.begin() + p.offset, f.begin() + p.offset + p.filesz);
        s.executable = p.flags & 1;
        s.writable = p.flags & 2;
        segments_.push_back(std::move(s));
    }
    if (segments_.empty()) {
        error = path + ": no loadable segment";
        return false;
    }
    // The symbol table (an executable has one at most) and its strings, both inside the file; a name must
    // end inside its string table.
    for (uint32_t i = 0; i < h.shnum; ++i) {
        SectionHeader s{}, strings{};
        get(f, uint64_t(h.shoff) + uint64_t(i) * h.shentsize, s);
        if (s.type != kShtSymtab) continue;
        // Ends the search without an error: the image still loads, only without names.
        if (s.link >= h.shnum || !within(f, s.offset, s.size)) break;
        get(f, uint64_t(h.shoff) + uint64_t(s.link) * h.shentsize, strings);
        if (!within(f, strings.offset, strings.size)) break;
        // An incomplete entry at the end of the table is left out.
        for (uint64_t at = s.offset; at + sizeof(Sym) <= uint64_t(s.offset) + s.size; at += sizeof(Sym)) {
            Sym y{};
            if (!get(f, at, y) || y.name >= strings.size) continue;
            const uint64_t nameAt = uint64_t(strings.offset) + y.name;
            const char* name = reinterpret_cast<const char*>(f.data() + nameAt);
            // The extra byte leaves room for the terminator, so a name of exactly kMaxNameBytes
            // still passes.
            const size_t room = std::min<uint64_t>(strings.size - y.name, kMaxNameBytes + 1);
            const size_t len = strnlen(name, room);
            if (len == 0 || len == room) continue; // unterminated, or longer than any name we show
            Symbol sym{std::string(name, len), y.value, y.size, (y.info & 0xF) == 2};
            if (sym.function) sym.value &= ~1u;
            // Takes y.value and not sym.value: a function at 0x08000100 is found by name as
            // 0x08000101, with its Thumb bit.
            byName_.emplace(sym.name, y.value);
            const uint8_t kind = y.info & 0xF;
            // Only data objects (1) and functions (2) with a size: describe() needs the size to
            // tell whether an address lies inside.
            if ((kind == 1 || kind == 2) && y.size != 0) byAddress_.emplace(sym.value, sym);
        }
        break;
    }
    return true;
}

uint32_t Elf::symbol(const std::string& name, uint32_t fallback) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? fallback : it->second;
}

// In order of address, with bit 0 clear.
std::vector<Symbol> Elf::functions() const {
    std::vector<Symbol> out;
    for (const auto& [address, s] : byAddress_)
        if (s.function) out.push_back(s);
    return out;
}

std::string Elf::describe(uint32_t address) const {
    // Stepping back from the first symbol above the address gives the last one that starts at or
    // below it. For a symbol at 0x100 of size 0x20, 0x11F gives +0x1f and 0x120 gives "?".
    auto it = byAddress_.upper_bound(address);
    if (it == byAddress_.begin()) return "?";
    --it;
    const Symbol& s = it->second;
    if (address - s.value >= s.size) return "?";
    char off[16];
    std::snprintf(off, sizeof off, "+0x%x", address - s.value);
    int status = 0;
    char* plain = abi::__cxa_demangle(s.name.c_str(), nullptr, nullptr, &status);
    // A plain C name does not demangle and is shown as it is. The demangled text is allocated with
    // malloc, hence the free() below, which accepts null.
    std::string name = status == 0 && plain ? plain : s.name;
    std::free(plain);
    return printable(name) + off;
}

} // namespace twin::image
