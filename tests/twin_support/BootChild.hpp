#pragma once
// The firmware booted in the twin in a forked child process (a booted system cannot be taken down and
// brought back in one process). The child hands its report back to the test through a pipe.
#include <functional>
#include <string>

#include "twin/board.hpp"

namespace twin_test {

struct ChildBoot {
    int exitCode = -1; // the child's exit code, 128 + signal when it was killed
    std::string text;  // what `report` returned when the run stopped
};

// In the child: `setup` prepares the board (stop time, scenario, watches), then the firmware boots;
// when the run stops, `report` gives the text sent back. Exit code -1 and no text if no pipe could be
// made. `reset` replaces the firmware's reset entry (a test's own start-up over the firmware's units).
ChildBoot bootInChild(const std::function<void(twin::Board&)>& setup,
                      const std::function<std::string(twin::Board&)>& report, void (*reset)() = nullptr);

} // namespace twin_test
