#pragma once
// The image's debug information (DWARF, read with Debian's libdw): the source line and the function of
// an address, for fault reports. An image without it answers nothing.
#include <cstdint>
#include <functional>
#include <string>

typedef struct Dwarf Dwarf;

namespace twin::image {

struct SourceLine {
    std::string file;     // as the compiler recorded it
    int line = 0;
    std::string function; // the innermost function there (the inlined one inside inlined code)
};

class DebugInfo {
public:
    DebugInfo() = default;
    ~DebugInfo();
    DebugInfo(const DebugInfo&) = delete;
    DebugInfo& operator=(const DebugInfo&) = delete;

    // Reads the DWARF of the ELF file at `path`; false when it has none (or cannot be read).
    bool open(const std::string& path);
    bool present() const { return dwarf_ != nullptr; }
    // The line of `address` (Thumb bit ignored); false when no line covers it.
    bool lookup(uint32_t address, SourceLine& out) const;
    // "file:line", or "" when unknown.
    std::string where(uint32_t address) const;
    // Every row of every unit's line table, in each unit's address order: the row's code runs from
    // `address` to the next row's (none when `endSequence`). Files are absolute and normalised.
    struct LineRow {
        uint32_t address = 0;
        const std::string* file = nullptr;
        int line = 0;
        bool endSequence = false;
    };
    void forEachLine(const std::function<void(const LineRow&)>& visit) const;
    // The function (not inlined) that holds `address`: its name, and the file (absolute, normalised)
    // and line of its definition (for code outside any function, the address's own line). False when
    // none is known.
    bool definition(uint32_t address, SourceLine& out) const;

private:
    Dwarf* dwarf_ = nullptr;
    std::string imageDir_; // the image's folder, for relative file names
    int fd_ = -1;
};

} // namespace twin::image
