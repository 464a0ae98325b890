#pragma once
// System calls of the C library on the board. On the host (twin and unit tests) they carry the prefix
// `board_` (board__write, board__sbrk, ...) so they do not replace the host C library's own; the twin
// sends the host's standard output through board__write, so printf and puts in firmware code reach
// USART1 as they do on the chip.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#if defined(BOARD_TWIN) || !defined(__arm__)
#define BOARD_SYSCALL(name) board_##name
#else
#define BOARD_SYSCALL(name) name
#endif

// `used`: the C library's own objects call them, and those may join the link only after the link-time
// optimisation has decided what to keep (a call the compiler turns into puts or another library routine).
extern "C" {
[[gnu::used]] int BOARD_SYSCALL(_write)(int file, char* ptr, int len);
[[gnu::used]] int BOARD_SYSCALL(_read)(int file, char* ptr, int len);
[[gnu::used]] int BOARD_SYSCALL(_close)(int file);
[[gnu::used]] int BOARD_SYSCALL(_fstat)(int file, struct stat* st);
[[gnu::used]] int BOARD_SYSCALL(_isatty)(int file);
[[gnu::used]] int BOARD_SYSCALL(_lseek)(int file, int ptr, int dir);
[[gnu::used]] int BOARD_SYSCALL(_getpid)(void);
[[gnu::used]] int BOARD_SYSCALL(_kill)(int pid, int sig);
[[gnu::used, noreturn]] void BOARD_SYSCALL(_exit)(int status);
[[gnu::used]] void* BOARD_SYSCALL(_sbrk)(ptrdiff_t incr);
}

namespace board {
// Sends `len` bytes through `send` in pieces of at most 0xFFFF bytes (the UART call takes a 16-bit
// length). `send` returns how many bytes of a piece went out. Returns the number of bytes sent; stops
// at the first piece that was not sent completely.
using ConsoleSend = uint32_t (*)(const uint8_t* data, uint16_t size);
int writeConsole(const char* data, int len, ConsoleSend send);

// One heap step: `heapEnd` is the current end (0 before the first call, then `start` is used), the
// heap may grow up to `limit`. Returns the old end, or 0 (heap end unchanged) when the request would
// leave [start, limit].
uintptr_t sbrkStep(uintptr_t& heapEnd, uintptr_t start, uintptr_t limit, ptrdiff_t incr);
} // namespace board
