#pragma once
// Comparing runs of twin-run: the report without the figures that may differ between runs that must
// agree (signals read back from trace.vcd: vcd_trace.hpp).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vcd_trace.hpp"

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

