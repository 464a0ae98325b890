#pragma once
// Booting the firmware in the twin. The firmware's symbols are named in firmware.hpp; the runner and
// the twin tests fill `Firmware` from there, so the core library itself does not depend on them.
#include <cstddef>
#include <cstdio>

#include "twin/board.hpp"

namespace twin {

struct Firmware {
    void (*reset)() = nullptr;                         // the reset entry
    const Handler* vectors = nullptr;                  // the vector table (entry n = exception n)
    size_t vectorCount = 0;
    int (*write)(int fd, char* data, int length) = nullptr; // the firmware's console output call
};

// Redirects the host's stdout and stderr into `firmware.write` (line-buffered, as the firmware's C
// library does on the board), installs the vector table and calls the reset entry. Never returns:
// the run ends through Board::stop (stopAt, or the reset entry returning, which stops with code 3).
[[noreturn]] void boot(Board& board, const Firmware& firmware);

// The host's original standard error, for the twin's own messages once stdout and stderr belong to
// the firmware.
int hostStderr();
void hostLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For the span of host work done inside the twin (clock events, stop callbacks, the runner's and the
// window's own code): the C library's stdout and stderr are the host's again. Time never moves inside
// an event, so a message that went into the firmware's console there would wait for its UART for ever.
// Before boot, and nested, it changes nothing.
class HostOutput {
public:
    HostOutput();
    ~HostOutput();
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;

private:
    std::FILE* savedOut_;
    std::FILE* savedErr_;
};

} // namespace twin
