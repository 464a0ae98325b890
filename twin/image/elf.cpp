#include "elf.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace twin::image {
namespace {

template <class T>
bool get(const std::vector<uint8_t>& f, uint64_t offset, T& out) {
    if (offset > f.size() || f.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, f.data() + offset, sizeof(T));
    return true;
}

// ELF32 records (little-endian, as the host).
struct Header {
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

} // namespace

bool Elf::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the image";
        return false;
    }
    const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Header h{};
    if (!get(f, 0, h) || std::memcmp(h.ident, "\x7f" "ELF", 4) != 0 || h.ident[4] != 1 || h.ident[5] != 1) {
        error = path + ": not a 32-bit little-endian ELF file";
        return false;
    }
    if (h.machine != kMachineArm || h.type != 2) {
        error = path + ": not an ARM executable";
        return false;
    }
    entry_ = h.entry;
    for (uint32_t i = 0; i < h.phnum; ++i) {
        ProgramHeader p{};
        if (!get(f, uint64_t(h.phoff) + uint64_t(i) * h.phentsize, p)) {
            error = path + ": truncated program header table";
            return false;
        }
        if (p.type != kPtLoad || p.memsz == 0) continue;
        if (uint64_t(p.offset) + p.filesz > f.size() || p.filesz > p.memsz) {
            error = path + ": a loadable segment lies outside the file";
            return false;
        }
        Segment s;
        s.address = p.paddr;
        s.memorySize = p.memsz;
        s.data.assign(f.begin() + p.offset, f.begin() + p.offset + p.filesz);
        s.executable = p.flags & 1;
        s.writable = p.flags & 2;
        segments_.push_back(std::move(s));
    }
    if (segments_.empty()) {
        error = path + ": no loadable segment";
        return false;
    }
    for (uint32_t i = 0; i < h.shnum; ++i) {
        SectionHeader s{}, strings{};
        if (!get(f, uint64_t(h.shoff) + uint64_t(i) * h.shentsize, s) || s.type != kShtSymtab) continue;
        if (!get(f, uint64_t(h.shoff) + uint64_t(s.link) * h.shentsize, strings)) continue;
        for (uint64_t at = s.offset; at + sizeof(Sym) <= uint64_t(s.offset) + s.size; at += sizeof(Sym)) {
            Sym y{};
            if (!get(f, at, y) || y.name >= strings.size) continue;
            const uint64_t nameAt = uint64_t(strings.offset) + y.name;
            if (nameAt >= f.size()) continue;
            const char* name = reinterpret_cast<const char*>(f.data() + nameAt);
            const size_t len = strnlen(name, f.size() - nameAt);
            if (len == 0) continue;
            Symbol sym{std::string(name, len), y.value, y.size, (y.info & 0xF) == 2};
            if (sym.function) sym.value &= ~1u;
            byName_.emplace(sym.name, y.value);
            const uint8_t kind = y.info & 0xF;
            if ((kind == 1 || kind == 2) && y.size != 0) byAddress_.emplace(sym.value, sym);
        }
    }
    return true;
}

uint32_t Elf::symbol(const std::string& name, uint32_t fallback) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? fallback : it->second;
}

std::vector<Symbol> Elf::functions() const {
    std::vector<Symbol> out;
    for (const auto& [address, s] : byAddress_)
        if (s.function) out.push_back(s);
    return out;
}

std::string Elf::describe(uint32_t address) const {
    auto it = byAddress_.upper_bound(address);
    if (it == byAddress_.begin()) return "?";
    --it;
    const Symbol& s = it->second;
    if (address - s.value >= s.size) return "?";
    char off[16];
    std::snprintf(off, sizeof off, "+0x%x", address - s.value);
    int status = 0;
    char* plain = abi::__cxa_demangle(s.name.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : s.name;
    std::free(plain);
    return name + off;
}

} // namespace twin::image
