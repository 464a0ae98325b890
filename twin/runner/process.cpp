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

void onStopSignal(int signal) {
    removeTemporaryFiles();
    say(g_tool);
    say(signal == SIGINT ? ": stopped by SIGINT (no results written)\n" : ": stopped by SIGTERM (no results written)\n");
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
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace twin::runner
