/*
 * Turns the paths of a command line into a list of scenarios, cuts out one shard of it and plays
 * that shard in child processes. Path collection yields a sorted list without repeats, and
 * sharding deals it out by position, so machines agree on the split only when they collect the
 * same list. The suite runner then keeps a limited number of children going, each with its output
 * in a log file. Exit statuses decide the verdicts, while the logs and the JUnit files the runs
 * leave behind supply the details for the combined JUnit file and the HTML page.
 */
#include "suite.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "files.hpp"
#include "junit.hpp"
#include "numbers.hpp"
#include "report_html.hpp"
#include "scenario.hpp"
#include "twin/text_formats.hpp"

namespace twin::runner {

namespace fs = std::filesystem;

// COUNT is read first because it bounds INDEX: "3/4" is accepted, "4/4" is not. The order of the
// || chain matters, since count - 1 is only evaluated once count is known to be at least 1. `out`
// is written only on success.
bool parseShard(const std::string& text, Shard& out, std::string& error) {
    const size_t slash = text.find('/');
    uint64_t index = 0, count = 0;
    std::string why;
    if (slash == std::string::npos || !parseWhole(text.substr(slash + 1), 1, 10'000, count, why) ||
        !parseWhole(text.substr(0, slash), 0, count - 1, index, why)) {
        error = "'" + escaped(text) + "' is not INDEX/COUNT (COUNT 1..10000, INDEX 0..COUNT-1)";
        return false;
    }
    out.index = index;
    out.count = count;
    return true;
}

bool shardFromEnvironment(const std::function<const char*(const char*)>& get, Shard& out, std::string& error) {
    const std::pair<const char*, const char*> pairs[] = {{"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX"},
                                                         {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"}};
    // The first pair with a variable set decides, so Bazel's wins when both are present. Half a
    // pair is an error rather than a reason to try the next one, as guessing the other half would
    // run the wrong scenarios.
    for (const auto& [total, index] : pairs) {
        const char* t = get(total);
        const char* i = get(index);
        if (t == nullptr && i == nullptr) continue;
        if (t == nullptr || i == nullptr) {
            error = std::string(t ? index : total) + " is not set beside " + (t ? total : index);
            return false;
        }
        if (!parseShard(std::string(i) + "/" + t, out, error)) {
            error = std::string(index) + "/" + total + ": " + error;
            return false;
        }
        if (std::strcmp(total, "TEST_TOTAL_SHARDS") == 0)
            if (const char* status = get("TEST_SHARD_STATUS_FILE")) out.statusFile = status;
        return true;
    }
    out = Shard{};
    return true;
}

bool collectScenarios(const std::vector<std::string>& paths, std::vector<std::string>& out, std::string& error) {
    // The set both sorts and removes repeats, by the path's spelling. "a.scn" and "./a.scn"
    // therefore stay two entries, and the name check below refuses them.
    std::set<std::string> all;
    for (const std::string& p : paths) {
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (ec || !fs::exists(st)) {
            error = "cannot read " + escaped(p) + ": " + (ec ? ec.message() : std::string("No such file or directory"));
            return false;
        }
        if (!fs::is_directory(st)) {
            all.insert(p);
            continue;
        }
        // Counts the folder's matches even when the set already holds them, so a folder whose
        // files were also listed one by one is not reported as empty.
        size_t found = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(p, ec)) {
            if (e.path().extension() != ".scn" || e.is_directory(ec)) continue;
            all.insert((fs::path(p) / e.path().filename()).string());
            ++found;
        }
        // A folder that cannot be opened gives an empty loop with `ec` set, so this test comes
        // before the one for no matches, which would otherwise hide the real reason.
        if (ec) {
            error = "cannot read the folder " + escaped(p) + ": " + ec.message();
            return false;
        }
        if (found == 0) {
            error = "the folder " + escaped(p) + " holds no scenario (*.scn)";
            return false;
        }
    }
    // Each run's folder is named after its scenario: two of one name would write into one folder.
    std::map<std::string, std::string> byName;
    // Only the stem counts: a/x.scn and b/x.scn collide, although their paths differ.
    for (const std::string& s : all) {
        const std::string name = fs::path(s).stem().string();
        const auto [it, fresh] = byName.emplace(name, s);
        if (!fresh) {
            error = escaped(it->second) + " and " + escaped(s) + " share the name '" + escaped(name) +
                    "' (each run's results folder is named after its scenario)";
            return false;
        }
    }
    out.assign(all.begin(), all.end());
    return true;
}

// With 5 scenarios and COUNT 2, shard 0 gets positions 0, 2 and 4, shard 1 gets 1 and 3. A shard
// beyond the number of scenarios gets an empty list. `s.count` must not be 0.
std::vector<std::string> shardOf(const std::vector<std::string>& scenarios, const Shard& s) {
    std::vector<std::string> out;
    for (size_t k = 0; k < scenarios.size(); ++k)
        if (k % s.count == s.index) out.push_back(scenarios[k]);
    return out;
}

// The space in "<testsuite " keeps the search from stopping at the enclosing "<testsuites>". An
// empty result tells runSuite to write an error suite in its place.
std::string testsuiteElement(const std::string& junit) {
    const size_t start = junit.find("<testsuite ");
    const size_t end = junit.rfind("</testsuite>");
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    return junit.substr(start, end + std::strlen("</testsuite>") - start) + "\n";
}

namespace {

// One scenario's run, from planning to verdict. `name` is the file's stem, unique within a list
// from collectScenarios, and `dir` is the run's folder under the suite's; the log lies beside that
// folder as dir + ".log". A run whose end is never collected keeps status -1 and so counts as an
// error.
struct Played {
    std::string scenario, name, dir;
    int status = -1;         // the run's exit status (-1: killed by a signal)
    std::string firstLine;   // of its stderr, for a run that could not be played
    double seconds = 0;
};

// The run's verdict: passed, failed (its expectations, checks or image) or could not be played.
enum class Verdict { Passed, Failed, Error };
// Whatever is not listed here is an error, including -1 for a signal and 127 for a runner that
// could not be started.
Verdict verdictOf(int status) {
    if (status == 0) return Verdict::Passed;
    if (status == 2 || status == 3 || status == 6) return Verdict::Failed;
    return Verdict::Error;
}
const char* verdictName(Verdict v) { return v == Verdict::Passed ? "passed" : v == Verdict::Failed ? "failed" : "error"; }

std::string htmlText(const std::string& s) { return twin::text::xml(s); }

// The lines of a run's log that say what failed (the runner's own lines after its summary).
std::vector<std::string> failureLines(const std::string& log) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        if (nl == std::string::npos) nl = log.size();
        const std::string line = log.substr(at, nl - at);
        // rfind with position 0 tests for a prefix. At most 20 lines are kept, and the 10
        // characters cut off are "twin-run: ".
        if (line.rfind("twin-run: ", 0) == 0 && line.rfind("twin-run: results in ", 0) != 0 && out.size() < 20)
            out.push_back(line.substr(10));
        at = nl + 1;
    }
    return out;
}

std::string suitePage(const std::vector<Played>& runs, const Shard& shard) {
    size_t counts[3] = {};
    // Indexed by the Verdict's value, so the order of its enumerators matters: 0 passed, 1 failed,
    // 2 error. runSuite counts the same way.
    for (const Played& p : runs) ++counts[int(verdictOf(p.status))];
    const bool passed = counts[1] == 0 && counts[2] == 0;
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>suite: " +
                    std::string(passed ? "passed" : "failed") +
                    "</title>\n<style>body{font:14px sans-serif;margin:1.5em}table{border-collapse:collapse}"
                    "td,th{border:1px solid #ccc;padding:4px 8px;text-align:left;vertical-align:top}"
                    ".passed{color:#1a7f1a}.failed,.error{color:#b00;font-weight:bold}ul{margin:0;padding-left:1.2em}"
                    "</style>\n</head>\n<body>\n";
    h += "<h1 id=\"verdict\" class=\"" + std::string(passed ? "passed" : "failed") + "\">Suite " +
         (passed ? "passed" : "failed") + ": " + std::to_string(counts[0]) + " passed, " + std::to_string(counts[1]) +
         " failed, " + std::to_string(counts[2]) + " could not run</h1>\n";
    if (shard.count > 1)
        h += "<p>Shard " + std::to_string(shard.index) + " of " + std::to_string(shard.count) + " (0-based).</p>\n";
    h += "<table id=\"runs\">\n<tr><th>scenario</th><th>verdict</th><th>exit status</th><th>seconds</th><th>what failed</th></tr>\n";
    for (const Played& p : runs) {
        const Verdict v = verdictOf(p.status);
        std::string log;
        readWholeFile(p.dir + ".log", log);
        std::string what;
        for (const std::string& l : failureLines(log)) what += "<li>" + htmlText(l) + "</li>";
        if (!what.empty()) what = "<ul>" + what + "</ul>";
        // A run that stopped early may have left no report, and then the scenario's name appears
        // without a link. The links are relative because the page is written into the folder that
        // holds the runs' folders.
        const bool report = fs::exists(p.dir + "/report.html");
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", p.seconds);
        h += "<tr><td>" + (report ? "<a href=\"" + htmlText(p.name) + "/report.html\">" + htmlText(p.scenario) + "</a>"
                                  : htmlText(p.scenario)) +
             "</td><td class=\"" + verdictName(v) + "\">" + verdictName(v) + "</td><td>" + std::to_string(p.status) +
             "</td><td>" + seconds + "</td><td>" + what + " <a href=\"" + htmlText(p.name) + ".log\">log</a></td></tr>\n";
    }
    h += "</table>\n</body>\n</html>\n";
    return h;
}

} // namespace

// Alternates between filling the free places with new children and waiting for one to end, until
// every run is collected; then writes the JUnit file and the page. `jobs` must be at least 1, or
// no child is ever started.
int runSuite(const SuiteOptions& o) {
    std::string error;
    if (!prepareDirectory(o.outDir, error) || !holdDirectory(o.outDir, error)) {
        std::fprintf(stderr, "twin-run: %s\n", escaped(error).c_str());
        return 73;
    }
    if (!o.shard.statusFile.empty()) {
        // Bazel asks the test to touch this file when it understands sharding.
        const int fd = ::open(o.shard.statusFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    std::vector<Played> runs;
    for (const std::string& s : o.scenarios) {
        Played p;
        p.scenario = s;
        p.name = fs::path(s).stem().string();
        p.dir = o.outDir + "/" + p.name;
        runs.push_back(std::move(p));
    }
    // From a child's pid to its position in `runs`. An entry goes as soon as its child is
    // collected, because the system may give the pid to a later one.
    std::map<pid_t, size_t> running;
    std::map<size_t, std::chrono::steady_clock::time_point> started;
    size_t next = 0, done = 0;
    while (done < runs.size()) {
        while (next < runs.size() && running.size() < o.jobs) {
            Played& p = runs[next];
            std::remove((p.dir + ".log").c_str());
            // The flag closes this descriptor in the started runner; the copies dup2 puts on 1 and
            // 2 do not inherit it and stay open, so the run's output goes to the log.
            const int log = ::open((p.dir + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (log < 0) {
                std::fprintf(stderr, "twin-run: cannot write %s.log: %s\n", escaped(p.dir).c_str(), std::strerror(errno));
                return 73;
            }
            std::vector<std::string> args = {o.self, p.scenario, "--out", p.dir, "--junit", p.dir + "/junit.xml"};
            args.insert(args.end(), o.passOn.begin(), o.passOn.end());
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Each run plays its one scenario: the test runner's shard is the suite's, not the run's.
                for (const char* v : {"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE", "GTEST_TOTAL_SHARDS",
                                      "GTEST_SHARD_INDEX"})
                    ::unsetenv(v);
                ::dup2(log, 1);
                ::dup2(log, 2);
                // execv wants an array ending in a null pointer. The pointers lead into `args`,
                // which must stay unchanged until the call.
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execv(o.self.c_str(), argv.data());
                // stderr is the log by now, so the parent finds this line there through
                // failureLines and shows it as the reason. _exit then leaves without flushing the
                // stdio buffers copied from the parent, which would print their text twice.
                std::fprintf(stderr, "twin-run: cannot start %s: %s\n", o.self.c_str(), std::strerror(errno));
                ::_exit(127);
            }
            ::close(log);
            if (pid < 0) {
                std::fprintf(stderr, "twin-run: cannot start a run: %s\n", std::strerror(errno));
                return 1;
            }
            running[pid] = next;
            started[next] = std::chrono::steady_clock::now();
            ++next;
        }
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            // A signal that interrupts the wait is no child's end, so wait again; other failures
            // end the loop.
            if (errno == EINTR) continue;
            break;
        }
        const auto it = running.find(pid);
        if (it == running.end()) continue;
        Played& p = runs[it->second];
        p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started[it->second]).count();
        running.erase(it);
        ++done;
        std::string log;
        readWholeFile(p.dir + ".log", log);
        const std::vector<std::string> lines = failureLines(log);
        // A run that said nothing, such as one killed by a signal, is described by its status:
        // "exit status -1".
        p.firstLine = lines.empty() ? "exit status " + std::to_string(p.status) : lines.front();
        const Verdict v = verdictOf(p.status);
        std::printf("twin-run: %-6s %s", verdictName(v), escaped(p.scenario).c_str());
        if (v != Verdict::Passed) std::printf(": %s", escaped(p.firstLine).c_str());
        std::printf("\n");
        std::fflush(stdout);
    }

    // One JUnit file: each run's test suite as it wrote it, or an error case for a run that could not be
    // played.
    std::string junit = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    size_t counts[3] = {};
    for (const Played& p : runs) {
        const Verdict v = verdictOf(p.status);
        ++counts[int(v)];
        std::string own, element;
        // A run that ended in error is not asked for its file, so its place is taken by a suite
        // built from firstLine. The counts follow the exit status alone.
        if (v != Verdict::Error && readWholeFile(p.dir + "/junit.xml", own)) element = testsuiteElement(own);
        if (element.empty())
            element = junitErrorSuite(p.scenario, v == Verdict::Error ? p.firstLine : "the run wrote no JUnit file");
        junit += element;
    }
    junit += "</testsuites>\n";
    if (!writeFileAtomic(o.junitPath, junit, error) || !writeFileAtomic(o.outDir + "/index.html", suitePage(runs, o.shard), error)) {
        std::fprintf(stderr, "twin-run: %s\n", escaped(error).c_str());
        return 73;
    }
    std::printf("twin-run: suite: %zu passed, %zu failed, %zu could not run (%s/index.html, %s)\n", counts[0], counts[1],
                counts[2], escaped(o.outDir).c_str(), escaped(o.junitPath).c_str());
    // Errors outrank failures: 3 failed and 1 that could not run give 1, not 2.
    if (counts[2] != 0) return 1;
    return counts[1] != 0 ? 2 : 0;
}

} // namespace twin::runner
