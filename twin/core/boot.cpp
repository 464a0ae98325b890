#include "twin/boot.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace twin {
namespace {

int g_hostStderr = -1;
// The host's own streams, as they were before boot gave stdout and stderr to the firmware.
FILE* g_hostOut = nullptr;
FILE* g_hostErr = nullptr;
int (*g_write)(int, char*, int) = nullptr;

ssize_t cookieWrite(void* cookie, const char* data, size_t size) {
    const int fd = int(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    while (done < size) {
        // The firmware's call takes a 16-bit length per transmission; hand it pieces it can take.
        const int chunk = int(std::min<size_t>(size - done, 0x7FFF));
        const int n = g_write(fd, const_cast<char*>(data + done), chunk);
        if (n <= 0) return done ? ssize_t(done) : -1;
        done += size_t(n);
    }
    return ssize_t(done);
}

FILE* firmwareStream(int fd) {
    cookie_io_functions_t io{};
    io.write = cookieWrite;
    FILE* f = fopencookie(reinterpret_cast<void*>(intptr_t(fd)), "w", io);
    // The firmware's C library sees a terminal: line-buffered output.
    if (f) setvbuf(f, nullptr, _IOLBF, 1024);
    return f;
}

} // namespace

int hostStderr() { return g_hostStderr >= 0 ? g_hostStderr : 2; }

void hostLog(const char* format, ...) {
    // Whole lines, however long: a line cut short would glue the next one to it.
    char small[1024];
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string large;
    const char* text = small;
    if (n >= int(sizeof small)) {
        large.resize(size_t(n) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text = large.data();
    }
    va_end(again);
    for (size_t done = 0; n > 0 && done < size_t(n);) {
        const ssize_t w = ::write(hostStderr(), text + done, size_t(n) - done);
        if (w <= 0) break;
        done += size_t(w);
    }
}

HostOutput::HostOutput() : savedOut_(stdout), savedErr_(stderr) {
    if (g_hostOut != nullptr) stdout = g_hostOut;
    if (g_hostErr != nullptr) stderr = g_hostErr;
}

HostOutput::~HostOutput() {
    std::fflush(stdout);
    stdout = savedOut_;
    stderr = savedErr_;
}

void boot(Board& board, const Firmware& firmware) {
    if (!firmware.reset || !firmware.vectors || !firmware.write) {
        hostLog("twin: firmware entry points missing\n");
        std::_Exit(70);
    }
    std::fflush(nullptr);
    if (g_hostStderr < 0) g_hostStderr = ::dup(2);
    g_write = firmware.write;
    g_hostOut = stdout;
    g_hostErr = stderr;
    if (FILE* out = firmwareStream(1)) stdout = out;
    if (FILE* err = firmwareStream(2)) stderr = err;
    board.core().setVectorTable(firmware.vectors, firmware.vectorCount);
    firmware.reset();
    board.diagnose("the reset entry returned");
    board.stop(3);
}

} // namespace twin
