#pragma once
// twin-run --watch: the run played again each time the runner is rebuilt or one of the files it was
// given (the scenario, the image) changes, until SIGINT or SIGTERM.

namespace twin::runner {

// With --watch on the command line (and no --help): runs the command without it in a child process,
// then waits for a change and runs it again; returns the exit status to end with (128 + the signal
// that ended the watch). Without --watch: -1, and the caller runs as usual.
int watchRunsIfAsked(int argc, char** argv);

} // namespace twin::runner
