#include "coverage.hpp"

#include <filesystem>
#include <map>
#include <utility>

#include "debug_info.hpp"
#include "elf.hpp"
#include "twin/text_formats.hpp"

namespace twin::image {

std::string Coverage::tracefile(const std::string& test, std::string& error, std::vector<std::string>* missing) const {
    if (!lines_.present()) {
        error = "the image has no debug information (no line table to map the executed code to)";
        return {};
    }
    // Executions of each instruction halfword: the sum over the blocks that hold it.
    std::vector<uint64_t> runs(runs_.size(), 0);
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i] != 0)
            for (size_t j = i; j < std::min(runs.size(), i + (sizes_[i] + 1) / 2); ++j) runs[j] += runs_[i];
    auto count = [&](uint32_t from, uint32_t to) { // most executions of any instruction in [from, to)
        uint64_t n = 0;
        for (uint32_t a = from; a < to; a += 2) {
            const uint32_t i = (a - kFlashBase) / 2;
            if (i < runs.size()) n = std::max(n, runs[i]);
        }
        return n;
    };

    struct File {
        std::map<int, uint64_t> lines;
        std::map<std::string, std::pair<int, uint64_t>> functions; // mangled name: line, entries
    };
    std::map<std::string, File> files;
    bool open = false;
    DebugInfo::LineRow previous;
    lines_.forEachLine([&](const DebugInfo::LineRow& row) {
        // A row owns the code up to the next row; rows without code (and lines with only such rows)
        // are not instrumented lines.
        if (open && previous.line > 0 && row.address > previous.address) {
            auto [it, fresh] = files[*previous.file].lines.emplace(previous.line, 0);
            it->second = std::max(it->second, count(previous.address, row.address));
            (void)fresh;
        }
        previous = row;
        open = !row.endSequence;
    });
    for (const Symbol& s : elf_.functions()) {
        SourceLine where;
        if (s.value - kFlashBase >= kFlashSize || !lines_.definition(s.value, where)) continue;
        files[where.file].functions.emplace(s.name, std::make_pair(where.line, count(s.value, s.value + 2)));
    }

    std::string o;
    for (const auto& [name, f] : files) {
        // Sources not on this machine cannot be shown. Those of the toolchain's libraries (built elsewhere,
        // recorded with absolute paths) never are; the image's own (recorded relative to the repository,
        // looked for beside the image and in the twin's own tree) are named to the caller.
        std::error_code e;
        if (!std::filesystem::exists(name, e)) {
            if (missing && std::filesystem::path(name).is_relative()) missing->push_back(name);
            continue;
        }
        o += "TN:" + text::lcovTestName(test) + "\nSF:" + text::lineField(name) + "\n";
        size_t hit = 0;
        for (const auto& [fn, v] : f.functions) o += "FN:" + std::to_string(v.first) + "," + text::lineField(fn) + "\n";
        for (const auto& [fn, v] : f.functions) {
            o += "FNDA:" + std::to_string(v.second) + "," + text::lineField(fn) + "\n";
            hit += v.second != 0;
        }
        o += "FNF:" + std::to_string(f.functions.size()) + "\nFNH:" + std::to_string(hit) + "\n";
        hit = 0;
        for (const auto& [line, n] : f.lines) {
            o += "DA:" + std::to_string(line) + "," + std::to_string(n) + "\n";
            hit += n != 0;
        }
        o += "LF:" + std::to_string(f.lines.size()) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
    }
    return o;
}

} // namespace twin::image
