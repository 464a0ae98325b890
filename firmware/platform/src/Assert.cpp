// Failed GUI assertions on the board and in the twin: the report on the console, then the system stops.
// Interrupts keep running.
#include <cstdio>
#include <cstdlib>

#include "chip/wait_hint.hpp"
#include "gui/common/Assert.hpp"

#if !defined(BOARD_TWIN)
#include <cstring>

// The console's system call (the board's): what the C library's standard error ends in.
extern "C" int _write(int file, char* ptr, int len);
#endif

namespace gui {

#if !defined(BOARD_TWIN)
namespace {
// Straight to the console's system call: an assertion may fail inside an interrupt handler (the blit
// engine's completion), where the C library's formatted output would take the standard error stream's
// lock and buffer from under the main loop, and its first use allocates that buffer. This path needs
// neither the heap nor much stack.
void say(const char* text)
{
    if (text != nullptr) static_cast<void>(_write(2, const_cast<char*>(text), static_cast<int>(std::strlen(text))));
}

void sayNumber(int value)
{
    char digits[12];
    char* p = digits + sizeof digits;
    *--p = '\0';
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    if (value < 0) *--p = '-';
    say(p);
}
} // namespace
#endif

void assertionFailed(const char* condition, const char* file, int line, const char* function)
{
#if defined(BOARD_TWIN)
    // The same report as the board's, into the firmware's console; the core then stops here while
    // interrupts and the twin's clock go on.
    std::fprintf(stderr, "assertion \"%s\" failed: file \"%s\", line %d, function: %s\n", condition, file, line,
                 function);
    std::fflush(stderr);
    for (;;) {
        chip::waitHint();
    }
#else
    // The C library's assertion report, word for word, then its abort (the system call's endless loop).
    say("assertion \"");
    say(condition);
    say("\" failed: file \"");
    say(file);
    say("\", line ");
    sayNumber(line);
    say(", function: ");
    say(function);
    say("\n");
    std::abort();
#endif
}

} // namespace gui
