#pragma once
// The run's machine-readable report (JSON) and its short human summary.
#include <string>
#include <vector>

#include "observer.hpp"
#include "scenario.hpp"

namespace twin::runner {

struct PictureTaken {
    std::string name, file;
    Time at = 0;
    uint64_t refresh = 0; // last refresh scanned out when taken
    double backlight = 1.0;
};

struct RunFacts {
    std::string scenarioPath;
    double wallSeconds = 0.0;
    std::vector<PictureTaken> pictures;
    std::string tracePath; // empty: none
};

struct LatencyStats {
    size_t events = 0, withChange = 0;
    double minMs = 0, meanMs = 0, maxMs = 0;
};
LatencyStats latencyStats(const Scenario& scenario, const Observer& observer);

std::string reportJson(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts);
std::string summaryText(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts);

} // namespace twin::runner
