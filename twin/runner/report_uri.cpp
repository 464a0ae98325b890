// Files embedded in the report pages as they are: kept apart from the report itself so that tools
// comparing runs link them without the twin.
#include <cstdint>

#include "report_html.hpp"
#include "twin/input_file.hpp"

namespace twin::runner {

namespace {

std::string base64(const std::string& in) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
    }
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

bool readWholeFile(const std::string& path, std::string& out) {
    // A regular file only, opened without blocking (a run's folder given to twin-compare may hold anything).
    uint64_t size = 0;
    std::string why;
    const int fd = openRegularFile(path, size, why);
    if (fd < 0) return false;
    const bool ok = readAll(fd, UINT64_MAX - 1, out, why);
    ::close(fd);
    return ok;
}

bool pngDataUri(const std::string& path, std::string& uri) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) return false;
    uri = "data:image/png;base64," + base64(bytes);
    return true;
}

} // namespace twin::runner
