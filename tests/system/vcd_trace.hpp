#pragma once
// The touch bus's lines read back from trace.vcd as twin-run writes it (SCL PF7, SDA PF8, INT PD7): the
// level changes in time order, for decoders that must not lean on the models' own counters.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct Change {
    uint64_t ns;
    char signal; // 'C' SCL, 'D' SDA, 'I' INT
    bool level;
};

// The changes of the named signals (VCD name to the letter they are tagged with), in file order.
inline std::vector<Change> vcdChanges(std::istream& in, const std::map<std::string, char>& names) {
    std::map<std::string, char> ids;
    std::vector<Change> out;
    uint64_t now = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("$var", 0) == 0) {
            std::istringstream w(line);
            std::string var, wire, width, id, name;
            w >> var >> wire >> width >> id >> name;
            if (auto n = names.find(name); n != names.end()) ids[id] = n->second;
        } else if (!line.empty() && line[0] == '#') {
            now = std::stoull(line.substr(1));
        } else if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
            auto it = ids.find(line.substr(1));
            if (it != ids.end()) out.push_back({now, it->second, line[0] == '1'});
        }
    }
    return out;
}

// The levels of signal `name` (e.g. "PF7") from the VCD text: (time in ns, level) at each change.
inline std::vector<std::pair<uint64_t, int>> vcdLevels(const std::string& vcd, const std::string& name) {
    std::istringstream in(vcd);
    std::vector<std::pair<uint64_t, int>> out;
    for (const Change& c : vcdChanges(in, {{name, 'S'}}))
        if (out.empty() || out.back().second != int(c.level)) out.emplace_back(c.ns, int(c.level));
    return out;
}

inline std::vector<Change> readTrace(const std::string& path) {
    std::ifstream in(path);
    std::vector<Change> out = vcdChanges(in, {{"PF7", 'C'}, {"PF8", 'D'}, {"PD7", 'I'}});
    // Within one instant the device's answer to a clock edge may be listed before the edge itself: a
    // falling clock goes first, then the data line, then a rising clock.
    auto rank = [](const Change& c) { return c.signal == 'C' ? (c.level ? 2 : 0) : c.signal == 'D' ? 1 : 3; };
    std::stable_sort(out.begin(), out.end(), [&](const Change& a, const Change& b) {
        return a.ns != b.ns ? a.ns < b.ns : rank(a) < rank(b);
    });
    return out;
}
