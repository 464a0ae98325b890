// The minimal runner: boots the firmware in the twin, runs it for a span of virtual time and writes
// the console text (and, on request, a summary of the models' state).
//
//   twin [--ms N] [--console FILE] [--summary FILE] [--live]
//
// --console FILE   the console text (default: standard output)
// --summary FILE   key=value account of clocks, peripherals, counters and console
// --live           echo console bytes to standard error as they arrive
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "twin/firmware.hpp"
#include "twin/report.hpp"

namespace {

bool writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool writeFile(const std::string& path, const std::string& s) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, s);
    ::close(fd);
    return ok;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: twin [--ms N] [--console FILE] [--summary FILE] [--live]\n");
    std::exit(64);
}

} // namespace

int main(int argc, char** argv) {
    double runMs = 1000;
    std::string consolePath, summaryPath;
    bool live = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ms" && i + 1 < argc) runMs = std::atof(argv[++i]);
        else if (a == "--console" && i + 1 < argc) consolePath = argv[++i];
        else if (a == "--summary" && i + 1 < argc) summaryPath = argv[++i];
        else if (a == "--live") live = true;
        else usage();
    }
    if (runMs <= 0) usage();

    // The firmware takes over stdout and stderr at boot; keep the host's own.
    const int hostOut = ::dup(1);
    twin::Board& board = twin::Board::current();
    if (live) board.console().echoTo(::dup(2));
    board.stopAt(twin::Time(runMs * 1e9));
    board.onStop([&] {
        bool ok = consolePath.empty() ? writeAll(hostOut, board.console().text())
                                      : writeFile(consolePath, board.console().text());
        if (!summaryPath.empty()) ok = writeFile(summaryPath, twin::summary(board)) && ok;
        if (!ok) twin::hostLog("twin: cannot write the results\n");
    });
    twin::boot(board, twin::firmwareEntry());
}
