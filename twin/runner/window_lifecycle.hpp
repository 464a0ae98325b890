#pragma once
// How twin-window ends besides its quit key: on SIGINT or SIGTERM, and when its X display goes away.
//
// The firmware runs the window inside one of the twin's clock events, and time never moves inside an
// event: anything that waits for the firmware there (its console output, which is where the host's
// stdout and stderr go once booted) waits forever. So a signal only raises a flag that the window's
// frame (and any other loop of the window, e.g. a paused one) polls and turns into the quit key's
// path; and a lost display ends the run right in the X library's I/O error handler, through the
// board's stop path, without a single further call to the display.
#include "twin/board.hpp"
#include "twin/boot.hpp"

namespace twin::window {

// Exit status when the display goes away.
constexpr int kDisplayLostExit = 69;

// Before SDL_Init: SIGINT and SIGTERM raise the flag below (SDL's own handlers stay off). A second
// signal while the first has not been acted on ends the process at once.
void catchSignals();

// True once SIGINT or SIGTERM arrived. Every loop of the window polls it and then quits as Q does.
bool quitRequested();

// Once the window is open: losing the X display prints one line naming it, runs the board's stop
// callbacks (which complete or remove anything being saved), and exits with kDisplayLostExit.
void watchDisplay(Board& board);

// True once the display is gone; a stop callback must then leave the display alone.
bool displayLost();

// The window's own stop callback: the quit line and the display's shutdown, unless the display is gone
// (its handler has printed the line of its own then).
void finish();

// For the span of a window event: output of the display libraries (warnings on the standard error)
// goes to the host's standard error, not into the firmware's console, which cannot move inside an
// event.
using HostStderr = twin::HostOutput;

} // namespace twin::window
