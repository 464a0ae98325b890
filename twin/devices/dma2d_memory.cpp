#include "dma2d_memory.hpp"

#include <cstdio>
#include <cinttypes>

#include "twin/sdram.hpp"

namespace twin::dma2d {

namespace {
// Peripheral and core register space: never memory for a bus master in this model.
constexpr uint64_t kPeripheralStart = 0x40000000;
} // namespace

const uint8_t* HostMemory::readable(uint32_t address, uint32_t bytes)
{
    return allowed(address, bytes, false) ? reinterpret_cast<const uint8_t*>(uintptr_t(address)) : nullptr;
}

uint8_t* HostMemory::writable(uint32_t address, uint32_t bytes)
{
    if (!allowed(address, bytes, true)) {
        return nullptr;
    }
    Sdram::wrote(address, bytes);
    return reinterpret_cast<uint8_t*>(uintptr_t(address));
}

bool HostMemory::allowed(uint32_t address, uint32_t bytes, bool write)
{
    if (Sdram::contains(address, bytes)) {
        return true;
    }
    const uint64_t begin = address;
    const uint64_t end = begin + bytes;
    if (begin < 0x1000 || end > kPeripheralStart) {
        return false;
    }
    const Range* r = lookup(begin, end);
    if (r == nullptr) {
        reloadMaps(); // the host may have mapped more since the last look
        r = lookup(begin, end);
    }
    return r != nullptr && (write ? r->write : r->read);
}

const HostMemory::Range* HostMemory::lookup(uint64_t begin, uint64_t end) const
{
    for (const auto& r : ranges_) {
        if (begin >= r.begin && end <= r.end) {
            return &r;
        }
    }
    return nullptr;
}

void HostMemory::reloadMaps()
{
    ranges_.clear();
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (f == nullptr) {
        return;
    }
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        uint64_t b = 0, e = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%" SCNx64 "-%" SCNx64 " %7s", &b, &e, perms) != 3 || b >= kPeripheralStart) {
            continue;
        }
        const Range r{b, e, perms[0] == 'r', perms[1] == 'w'};
        // Adjacent mappings with the same rights form one range, so buffers across them are found.
        if (!ranges_.empty() && ranges_.back().end == b && ranges_.back().read == r.read &&
            ranges_.back().write == r.write) {
            ranges_.back().end = e;
        } else {
            ranges_.push_back(r);
        }
    }
    std::fclose(f);
}

} // namespace twin::dma2d
