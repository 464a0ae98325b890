// The C library's system calls: console output on USART1, no input, no files.
#include <cerrno>
#include <cstring>

#include "board/board.hpp"
#include "board/syscalls.hpp"

namespace {
// Carries the C library's output to the console: _write checks its arguments, writeConsole cuts
// the data into pieces, and sendOnUart transmits each one and waits for it. The other calls give
// fixed answers that suit a system with one terminal and one process. Standard output and standard
// error share the UART.
constexpr uint32_t kConsoleTimeoutMs = 1000u;
constexpr int kStdout = 1;
constexpr int kStderr = 2;

uint32_t sendOnUart(const uint8_t* data, uint16_t size) {
    switch (HAL_UART_Transmit(&huart1, data, size, kConsoleTimeoutMs)) {
    case HAL_OK:
        return size;
    // TxXferCount holds what is left: with 40 of 100 bytes left, 60 are reported.
    case HAL_TIMEOUT:
        // Bytes already handed to the transmitter do go out.
        return static_cast<uint32_t>(size - huart1.TxXferCount);
    default:
        return 0;
    }
}
} // namespace

namespace board {
// For 70000 bytes, the pieces are 65535 and 4465 when each goes out in full. A length of zero or
// less sends nothing and returns 0.
int writeConsole(const char* data, int len, ConsoleSend send) {
    constexpr int kMaxPiece = 0xFFFF;
    int sent = 0;
    while (sent < len) {
        const int piece = (len - sent) < kMaxPiece ? (len - sent) : kMaxPiece;
        const uint32_t done = send(reinterpret_cast<const uint8_t*>(data) + sent, static_cast<uint16_t>(piece));
        // Capped at the piece size, so the result cannot exceed len whatever send reports.
        sent += static_cast<int>(done < static_cast<uint32_t>(piece) ? done : static_cast<uint32_t>(piece));
        if (done < static_cast<uint32_t>(piece)) {
            break;
        }
    }
    return sent;
}
} // namespace board

extern "C" {
int BOARD_SYSCALL(_write)(int file, char* ptr, int len) {
    if (file != kStdout && file != kStderr) {
        errno = EBADF;
        return -1;
    }
    // A null pointer is accepted with length 0, where nothing is read from it.
    if (len < 0 || (ptr == nullptr && len > 0)) {
        errno = EINVAL;
        return -1;
    }
    return board::writeConsole(ptr, len, sendOnUart);
}

// Nothing is read from the console: report end of file.
int BOARD_SYSCALL(_read)(int file, char* ptr, int len) {
    static_cast<void>(file);
    static_cast<void>(ptr);
    static_cast<void>(len);
    return 0;
}

int BOARD_SYSCALL(_close)(int file) {
    static_cast<void>(file);
    return -1;
}

int BOARD_SYSCALL(_fstat)(int file, struct stat* st) {
    static_cast<void>(file);
    if (st == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::memset(st, 0, sizeof(*st));
    st->st_mode = S_IFCHR; // a terminal: the C library line-buffers standard output
    return 0;
}

int BOARD_SYSCALL(_isatty)(int file) {
    static_cast<void>(file);
    return 1;
}

int BOARD_SYSCALL(_lseek)(int file, int ptr, int dir) {
    static_cast<void>(file);
    static_cast<void>(ptr);
    static_cast<void>(dir);
    return 0;
}

int BOARD_SYSCALL(_getpid)(void) { return 1; }

int BOARD_SYSCALL(_kill)(int pid, int sig) {
    static_cast<void>(pid);
    static_cast<void>(sig);
    errno = EINVAL;
    return -1;
}

void BOARD_SYSCALL(_exit)(int status) {
    // _kill only sets errno and returns here; the endless loop is what keeps the noreturn promise.
    BOARD_SYSCALL(_kill)(status, -1);
    for (;;) {
        chip::waitHint();
    }
}
}
