#include "process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "files.hpp"

namespace twin::runner {
namespace {

const char* g_tool = "twin-run";

void say(const char* text) {
    [[maybe_unused]] ssize_t n = ::write(2, text, std::strlen(text));
}

// The line says what the run had written when it was stopped: usually nothing (its results are held under
// temporary names until they are all complete), or the files committed before the signal came.
void onStopSignal(int signal) {
    removeTemporaryFiles();
    say(g_tool);
    say(signal == SIGINT ? ": stopped by SIGINT (" : ": stopped by SIGTERM (");
    constexpr size_t kNamed = 4;
    const char* names[kNamed] = {};
    const size_t written = writtenFiles(names, kNamed);
    if (written == 0) {
        say("no results written)\n");
    } else {
        say("written before it: ");
        for (size_t i = 0; i < kNamed && names[i] != nullptr; ++i) {
            if (i != 0) say(", ");
            say(names[i]);
        }
        say(written > kNamed ? " and more; the run's other results not written)\n"
                             : "; the run's other results not written)\n");
    }
    ::_exit(128 + signal);
}

} // namespace

void guardProcess(const char* tool) {
    g_tool = tool;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit makes the write fail (EFBIG), which gets its one line, instead of killing the run.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace twin::runner
