// Skipping over waits is only an optimisation: a drag with the touch bus's data line held high (every
// acknowledge missing, each failed sample a counted loop of reads) played with and without --no-skip
// gives the same pictures, trace and report apart from the counters of the waits and the speed. The
// failed samples are read back from trace.vcd: bursts of clock edges well under a millisecond.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_figures.hpp"
#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

// Times (ns) of the clock line's edges between `from` and `to`.
std::vector<uint64_t> sclEdges(const std::string& vcd, uint64_t from, uint64_t to) {
    std::vector<uint64_t> edges;
    for (const auto& [t, level] : vcdLevels(vcd, "PF7"))
        if (t >= from && t <= to) edges.push_back(t);
    return edges;
}

TEST(Skip, StuckDataLineDragIsTheSameWithoutSkipping) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/skip-" + std::to_string(::getpid());
    fs::create_directories(dir);
    const std::string scn = dir + "/stuck.scn";
    std::ofstream(scn) << stuckDataLineDrag(true);
    for (const char* mode : {"skip", "noskip"}) {
        const std::string cmd = std::string(TWIN_RUN) + " '" + scn + "' --out '" + dir + "/" + mode + "'" +
                                (std::string(mode) == "noskip" ? " --no-skip" : "") + " > /dev/null 2> '" + dir + "/" +
                                mode + ".err'";
        const int s = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(s));
        ASSERT_EQ(WEXITSTATUS(s), 0) << slurp(dir + "/" + mode + ".err");
    }
    auto a = nlohmann::json::parse(slurp(dir + "/skip/report.json"));
    auto b = nlohmann::json::parse(slurp(dir + "/noskip/report.json"));
    EXPECT_GT(a["bus"]["time_jumps"].get<uint64_t>(), 0u);
    EXPECT_EQ(b["bus"]["time_jumps"].get<uint64_t>(), 0u);
    dropWaitFigures(a);
    dropWaitFigures(b);
    EXPECT_EQ(a, b) << nlohmann::json::diff(a, b).dump(1);
    const std::string vcd = slurp(dir + "/skip/trace.vcd");
    EXPECT_EQ(vcd, slurp(dir + "/noskip/trace.vcd"));
    EXPECT_EQ(slurp(dir + "/skip/mid.png"), slurp(dir + "/noskip/mid.png"));

    // While the line is held (1000 to 1200 ms), samples fail: bursts of clock edges (a gap of 20 us or
    // more between bursts), each far shorter than a millisecond, two edges per clock pulse.
    const std::vector<uint64_t> edges = sclEdges(vcd, 1'000'000'000, 1'200'000'000);
    ASSERT_FALSE(edges.empty());
    uint64_t start = edges.front(), longest = 0;
    int bursts = 1;
    for (size_t i = 1; i < edges.size(); ++i) {
        if (edges[i] - edges[i - 1] >= 20'000) {
            longest = std::max(longest, edges[i - 1] - start);
            start = edges[i];
            ++bursts;
        }
    }
    longest = std::max(longest, edges.back() - start);
    EXPECT_GE(bursts, 2);
    EXPECT_LT(longest, 500'000u) << "a failed sample lasts " << longest << " ns";
    fs::remove_all(dir);
}

} // namespace
