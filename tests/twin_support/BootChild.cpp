/*
 * Runs the firmware in a forked child, where a stop callback writes the report into a pipe. The
 * parent reads that pipe to its end and then collects the exit status.
 */
#include "BootChild.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "twin/firmware.hpp"

namespace twin_test {

ChildBoot bootInChild(const std::function<void(twin::Board&)>& setup,
                      const std::function<std::string(twin::Board&)>& report, void (*reset)()) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        twin::Board& b = twin::Board::current();
        setup(b);
        const int out = fds[1];
        b.onStop([&b, report, out] {
            const std::string text = report(b);
            size_t done = 0;
            // write may take part of the text, so the rest goes in further calls.
            while (done < text.size()) {
                const ssize_t n = ::write(out, text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
        });
        twin::Firmware firmware = twin::firmwareEntry();
        if (reset != nullptr) firmware.reset = reset;
        twin::boot(b, firmware);
    }
    ::close(fds[1]);
    ChildBoot r;
    char buf[4096];
    // Reading ends once all write ends are closed, hence the close above. Draining before the wait
    // keeps a long report from blocking the child on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.text.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace twin_test
