#pragma once
// A 32-bit little-endian ARM ELF executable as the image twin needs it: the loadable segments at their
// physical (load) addresses and the symbol table, for placing the image and naming addresses.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace twin::image {

struct Segment {
    uint32_t address = 0;       // physical (load) address
    uint32_t memorySize = 0;    // bytes in memory; those past data.size() are zero
    std::vector<uint8_t> data;  // the file's bytes
    bool executable = false, writable = false;
};

struct Symbol {
    std::string name;
    uint32_t value = 0, size = 0;
    bool function = false;
};

class Elf {
public:
    // What a file may hold at most: larger, or more, is refused (or, for names, left out).
    static constexpr size_t kMaxFileBytes = 64u << 20;
    static constexpr size_t kMaxSegments = 64;
    static constexpr size_t kMaxNameBytes = 4096;

    // Reads `path`; false with `error` set (one line naming the file) when it is not such an image. Every
    // entry size, count, offset and size is checked against the file before it is used.
    bool load(const std::string& path, std::string& error);
    // The same from the file's bytes (`path` names it in errors).
    bool parse(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error);

    uint32_t entry() const { return entry_; }
    const std::vector<Segment>& segments() const { return segments_; }
    // The value of a symbol, or `fallback` when the image has none by that name.
    uint32_t symbol(const std::string& name, uint32_t fallback = 0) const;
    bool has(const std::string& name) const { return byName_.count(name) != 0; }
    // "name+0x12" for the function or object containing `address` (Thumb bit ignored), "?" if none.
    std::string describe(uint32_t address) const;
    // The function symbols with a size, by address (the first name of aliases).
    std::vector<Symbol> functions() const;

private:
    uint32_t entry_ = 0;
    std::vector<Segment> segments_;
    std::map<std::string, uint32_t> byName_;
    std::map<uint32_t, Symbol> byAddress_; // functions and objects with a size, by start address
};

} // namespace twin::image
