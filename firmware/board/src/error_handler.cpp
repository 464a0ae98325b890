// The set-up failure hook.
#include <cstdio>

#include "board/board.hpp"

extern "C" void Error_Handler(void) {
    // Before the console is set up the UART refuses and the text is lost; set-up goes on either way.
    std::puts("Error_Handler\r");
}
