#pragma once
// Comparing runs of twin-run: the report without the figures that may differ between runs that must
// agree, and a signal's levels read back from trace.vcd.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The counters of the waits and the wall-clock figures (the speed, the report's date): they differ
// between a run that skips waits and one that runs them pass by pass.
inline void dropWaitFigures(nlohmann::json& j) {
    if (j.is_object()) {
        for (const char* k : {"date", "register_reads", "wait_hints", "time_jumps", "idle_jumps", "cpu_seconds",
                              "wall_seconds", "simulated_seconds_per_cpu_second", "simulated_seconds_per_wall_second"})
            j.erase(k);
        for (auto& [k, v] : j.items()) dropWaitFigures(v);
    } else if (j.is_array()) {
        for (auto& v : j) dropWaitFigures(v);
    }
}

// The levels of signal `name` (e.g. "PF7") from the VCD text: (time in ns, level) at each change.
inline std::vector<std::pair<uint64_t, int>> vcdLevels(const std::string& vcd, const std::string& name) {
    std::istringstream in(vcd);
    std::string line, id;
    uint64_t t = 0;
    std::vector<std::pair<uint64_t, int>> out;
    while (std::getline(in, line)) {
        if (line.rfind("$var", 0) == 0 && line.find(" " + name + " ") != std::string::npos) {
            std::istringstream w(line);
            std::string a, b, c;
            w >> a >> b >> c >> id;
        } else if (!line.empty() && line[0] == '#') {
            t = std::stoull(line.substr(1));
        } else if (!id.empty() && line.size() > 1 && (line[0] == '0' || line[0] == '1') && line.substr(1) == id) {
            const int level = line[0] - '0';
            if (out.empty() || out.back().second != level) out.emplace_back(t, level);
        }
    }
    return out;
}
