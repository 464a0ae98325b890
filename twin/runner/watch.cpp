/*
 * Reruns the command in a child process whenever its executable or an input file changes. The
 * watch loop takes a snapshot of the files, runs the child to its end, then polls until one file
 * differs from its snapshot and has settled. The signal handler only sets a flag, which both the
 * wait for the child and the polling loop check, so a signal ends the watch from either place.
 */
#include "watch.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace twin::runner {
namespace {

volatile sig_atomic_t g_signal = 0;

void onSignal(int signal) { g_signal = signal; }

struct Watched {
    std::string path;
    struct timespec mtime {};
    // Stays -1 when stat fails, so a missing file never equals an existing one, even an empty one.
    off_t size = -1;
    bool operator==(const Watched& o) const {
        return size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

Watched look(const std::string& path) {
    Watched w{path, {}, -1};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        w.mtime = st.st_mtim;
        w.size = st.st_size;
    }
    return w;
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One run of the command; a signal meanwhile goes on to it (from a terminal it has it already).
int runOnce(const std::string& exe, std::vector<std::string>& args) {
    // These pointers lead into the strings of args, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "twin-run: --watch: cannot start a run: %s\n", std::strerror(errno));
        return -1;
    }
    if (child == 0) {
        // Before execv the child still has onSignal, which would only set its own copy of
        // g_signal; the default action ends it.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        ::execv(exe.c_str(), argv.data());
        std::fprintf(stderr, "twin-run: --watch: cannot start %s: %s\n", exe.c_str(), std::strerror(errno));
        ::_exit(69);
    }
    int status = 0;
    bool forwarded = false;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
        if (g_signal != 0 && !forwarded) {
            ::kill(child, g_signal);
            forwarded = true;
        }
    }
    // A child killed by SIGTERM (15) gives 143, as a shell reports it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int watchRunsIfAsked(int argc, char** argv) {
    bool watch = false;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return -1;
        if (a == "--watch") watch = true;
        else args.push_back(a);
    }
    if (!watch) return -1;

    char exe[4096];
    // readlink adds no terminating zero, so the string is built from n.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        std::fprintf(stderr, "twin-run: --watch: cannot find the runner's own executable\n");
        return 69;
    }
    // The runner itself and every file named on the command line (the scenario, an image, ...).
    std::vector<Watched> watched{look(std::string(exe, size_t(n)))};
    for (size_t i = 1; i < args.size(); ++i)
        if (isFile(args[i])) watched.push_back(look(args[i]));

    struct sigaction sa {};
    sa.sa_handler = onSignal; // no SA_RESTART: a wait ends on the signal
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    for (;;) {
        // Taken before the run, so an edit made during it still counts as a change afterwards.
        for (auto& w : watched) w = look(w.path);
        const int status = runOnce(watched.front().path, args);
        if (g_signal != 0) break;
        std::fprintf(stderr, "twin-run: --watch: the run ended with status %d; watching %zu files for a change "
                             "(Ctrl-C ends)\n", status, watched.size());
        // A change, once the file has stayed the same for a look (a build still writing it changes it at each).
        std::vector<Watched> seen = watched;
        std::string changed;
        while (changed.empty() && g_signal == 0) {
            ::usleep(250'000);
            for (size_t i = 0; i < watched.size() && changed.empty(); ++i) {
                const Watched now = look(watched[i].path);
                // A file going from 100 to 200 bytes differs from seen at the first look, which
                // stores 200; the second look, 250 ms later, matches and triggers the run. Size 0
                // or -1 (emptied or missing mid-build) keeps waiting.
                if (now.size > 0 && !(now == watched[i]) && now == seen[i]) changed = now.path;
                seen[i] = now;
            }
        }
        if (g_signal != 0) break;
        std::fprintf(stderr, "twin-run: --watch: %s changed: running again\n", changed.c_str());
    }
    std::fprintf(stderr, "twin-run: --watch: ended by %s\n", g_signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + g_signal;
}

} // namespace twin::runner
