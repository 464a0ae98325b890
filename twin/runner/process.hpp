#pragma once
// How a tool of the runner meets its process: standard streams that were closed at start, a reader that
// goes away (SIGPIPE), and SIGTERM / SIGINT.
namespace twin::runner {

// Reopens standard streams closed at start on /dev/null (a file opened later must never take their
// numbers), ignores SIGPIPE (a write to a closed pipe fails with EPIPE instead: the exit status stays the
// verdict), and on SIGTERM or SIGINT prints "TOOL: stopped by SIGNAL (no results written)", removes the
// temporary files and exits with 128 + the signal.
void guardProcess(const char* tool);

} // namespace twin::runner
