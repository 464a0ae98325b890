#include "window_lifecycle.hpp"

#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "twin/boot.hpp"

// Last: the X headers define macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>

namespace twin::window {
namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_lost = 0;
Board* g_board = nullptr;

void onSignal(int sig) {
    if (g_signal != 0) {
        // The first one was not acted on: something is stuck. The host's stderr is still fd 2 (booting
        // only swaps the C library's streams).
        static const char line[] = "twin-window: second signal, ending at once\n";
        [[maybe_unused]] ssize_t n = ::write(2, line, sizeof line - 1);
        ::_exit(128 + sig);
    }
    g_signal = sig;
}

// The X library calls this when the connection fails and exits the process if it returns; its default
// prints to stderr, which inside a window event is the firmware's console and never drains.
int onDisplayLost(Display* display) {
    const int err = errno;
    if (g_lost) ::_exit(kDisplayLostExit); // lost again from a stop callback
    g_lost = 1;
    hostLog("twin-window: the display %s went away (%s)\n", DisplayString(display),
            err != 0 && err != EAGAIN ? std::strerror(err) : "the X server closed the connection");
    if (g_board != nullptr) g_board->stop(kDisplayLostExit);
    ::_exit(kDisplayLostExit);
}

} // namespace

void catchSignals() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A lost X connection must end through its handler (status 69), not through SIGPIPE on the socket.
    signal(SIGPIPE, SIG_IGN);
}

bool quitRequested() { return g_signal != 0; }

void watchDisplay(Board& board) {
    g_board = &board;
    XSetIOErrorHandler(onDisplayLost);
}

bool displayLost() { return g_lost != 0; }

void finish() {
    if (g_lost) return;
    hostLog("twin-window: quit\n");
    SDL_Quit();
}

} // namespace twin::window
