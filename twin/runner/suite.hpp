#pragma once
// Suites: several scenarios (files, or the *.scn files of folders) played by the runner, each in a
// process of its own with its results in a folder of its own, several at a time; one JUnit file for all
// and a page linking each run's report. A suite splits across machines by shards: scenario k (in the
// suite's order, by path) belongs to shard k mod COUNT, so each scenario's verdict is the same whatever
// the split.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace twin::runner {

struct Shard {
    uint64_t index = 0, count = 1;
    std::string statusFile; // a file to touch: the test runner asked whether sharding is understood
};

// "INDEX/COUNT" (COUNT 1..10000, INDEX below it); false with `error` otherwise.
bool parseShard(const std::string& text, Shard& out, std::string& error);
// The shard a test runner asks for through the environment: Bazel's TEST_TOTAL_SHARDS, TEST_SHARD_INDEX
// (and TEST_SHARD_STATUS_FILE), else GoogleTest's GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX; the whole suite
// when neither is set. False with `error` when the variables are malformed. `get` reads a variable
// (nullptr: unset).
bool shardFromEnvironment(const std::function<const char*(const char*)>& get, Shard& out, std::string& error);

// The suite's scenarios from the command line's paths: a file as it is, a folder's *.scn files (not its
// subfolders: included parts live there); sorted by path, each once. False with `error` when a path
// cannot be read, a folder holds no scenario, or two scenarios would share a results folder (their names).
bool collectScenarios(const std::vector<std::string>& paths, std::vector<std::string>& out, std::string& error);
// The scenarios of shard `s` of the suite.
std::vector<std::string> shardOf(const std::vector<std::string>& scenarios, const Shard& s);

struct SuiteOptions {
    std::vector<std::string> scenarios; // this shard's, in order
    std::string self;                   // the runner to start for each
    std::vector<std::string> passOn;    // options each run gets
    std::string outDir;                 // one folder per scenario inside, by its name
    std::string junitPath;              // the combined JUnit
    unsigned jobs = 1;
    Shard shard;
};

// Plays the suite; the exit status: 0 every run passed, 2 some run failed its expectations or checks
// (or its image faulted), 1 some run could not be played (bad scenario, output not writable...).
int runSuite(const SuiteOptions& options);

// The run's JUnit test suite element out of a run's JUnit file (its <testsuite> element, as written).
std::string testsuiteElement(const std::string& junit);

} // namespace twin::runner
