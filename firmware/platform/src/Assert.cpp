// Failed GUI assertions on the board and in the twin: the C library's assertion report on the console,
// then the system stops. Interrupts keep running.
#include <cstdio>
#include <cstdlib>

#include "chip/wait_hint.hpp"
#include "gui/common/Assert.hpp"

#if !defined(BOARD_TWIN)
// The C library's reporter: prints the report on standard error and aborts, which ends in the endless
// loop of the system's exit call.
extern "C" [[noreturn]] void __assert_func(const char* file, int line, const char* function, const char* condition);
#endif

namespace gui {

void assertionFailed(const char* condition, const char* file, int line, const char* function)
{
#if defined(BOARD_TWIN)
    // The same report as the C library's, into the firmware's console; the core then stops here while
    // interrupts and the twin's clock go on.
    std::fprintf(stderr, "assertion \"%s\" failed: file \"%s\", line %d, function: %s\n", condition, file, line,
                 function);
    std::fflush(stderr);
    for (;;) {
        chip::waitHint();
    }
#else
    __assert_func(file, line, function, condition);
#endif
}

} // namespace gui
