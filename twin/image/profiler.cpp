/*
 * Attributes each executed block's cycles to a function and infers calls from the order of blocks,
 * using a shadow stack per exception level. Addresses become small function indices, with 0
 * standing for code outside any symbol, and the per-function arrays and edge keys all use these
 * indices. Cycle counters only grow as blocks run; frame reports come from subtracting a snapshot
 * taken at the last cut, and an edge's inclusive time from subtracting a frame's entry count. The
 * callgrind text is built from a copy of the edges, so a dump leaves the running profile
 * untouched.
 */
#include "profiler.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "debug_info.hpp"
#include "elf.hpp"
#include "twin/text_formats.hpp"

namespace twin::image {
namespace {

std::string demangled(const std::string& name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    // A name that does not demangle is kept as it is. The demangler's buffer comes from malloc,
    // hence the free; it may be null.
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
}

constexpr size_t kMaxDepth = 4096; // a stack this deep is a misread call pattern, not recursion

} // namespace

// ---------------------------------------------------------------- functions
FunctionMap::FunctionMap(const Elf& elf) {
    // Index 0 is the "no symbol" entry, which lets 0 in the flash table mean that no function
    // covers the halfword.
    names_.push_back("(no symbol)");
    starts_.push_back(0);
    sizes_.push_back(0);
    for (const Symbol& s : elf.functions()) {
        names_.push_back(s.name);
        starts_.push_back(s.value);
        sizes_.push_back(s.size);
    }
    flash_.assign(kFlashSize / 2, 0);
    for (uint32_t f = 1; f < names_.size(); ++f) {
        if (starts_[f] < kFlashBase) continue;
        const uint64_t from = (uint64_t(starts_[f]) - kFlashBase) / 2;
        // The end is rounded up so that an odd size still covers its last halfword: 3 bytes at
        // 0x08000100 fill entries 0x80 and 0x81. Clamping to the table keeps a symbol that runs
        // past flash from writing beyond it.
        const uint64_t to = std::min<uint64_t>((uint64_t(starts_[f]) + sizes_[f] - kFlashBase + 1) / 2, flash_.size());
        for (uint64_t i = from; i < to; ++i)
            if (flash_[i] == 0) flash_[i] = f; // an overlapping symbol keeps the earlier start's range
    }
}

uint32_t FunctionMap::search(uint32_t address) const {
    address &= ~1u;
    // The binary search needs the starts in ascending order from index 1, so the symbols must
    // arrive sorted by address.
    const auto it = std::upper_bound(starts_.begin() + 1, starts_.end(), address);
    if (it == starts_.begin() + 1) return 0;
    const uint32_t f = uint32_t(it - starts_.begin() - 1);
    return address - starts_[f] < sizes_[f] ? f : 0;
}

// ---------------------------------------------------------------- calls
Profiler::Profiler(const Elf& elf, const DebugInfo& lines)
    : functions_(elf), lines_(lines), self_(functions_.size(), 0), frameSelf_(functions_.size(), 0) {}

void Profiler::leave(Context& c) {
    // Needs a non-empty stack. The context's cycles do not yet include the block that caused the
    // change, so the callee is charged only up to its last block. A root frame has no caller and
    // charges no edge.
    const Frame top = c.stack.back();
    c.stack.pop_back();
    if (!c.stack.empty()) edges_[key(c.stack.back().function, top.function)].inclusive += c.cycles - top.entry;
}

// Called only when the block's function differs from the top frame's, so direct recursion stays in
// one frame and adds no call.
void Profiler::transfer(Context& c, uint32_t f, uint32_t address) {
    // Function 0 has no entry point, so unknown code never counts as a call from the top frame.
    const bool entry = f != 0 && (address & ~1u) == functions_.entry(f);
    if (!entry) {
        // A return: to the nearest frame of this function.
        for (size_t i = c.stack.size(); i-- > 0;)
            if (c.stack[i].function == f) {
                while (c.stack.size() > i + 1) leave(c);
                return;
            }
        // With A, B on the stack and a block in the middle of C, B is popped and C is pushed as a
        // call from A.
        if (!c.stack.empty()) leave(c); // a jump into another function's body: it takes the top's place
    }
    // At the limit the new frame replaces the top, which bounds the stack while cycles are still
    // counted.
    if (c.stack.size() >= kMaxDepth) leave(c);
    if (!c.stack.empty()) ++edges_[key(c.stack.back().function, f)].calls;
    c.stack.push_back({f, c.cycles});
}

void Profiler::exceptionReturned() {
    if (contexts_.size() <= 1) return; // the thread's own stack stays
    // Open frames must charge their edges before the context is dropped, since their entry counts
    // refer to its cycle counter.
    Context& c = contexts_.back();
    while (!c.stack.empty()) leave(c);
    contexts_.pop_back();
}

// ---------------------------------------------------------------- frames
Profiler::FrameShare Profiler::share(uint64_t frame) const {
    FrameShare s;
    s.frame = frame;
    s.cycles = total_ - frameTotal_;
    std::vector<std::pair<uint64_t, uint32_t>> spent;
    for (uint32_t f = 0; f < self_.size(); ++f)
        if (self_[f] != frameSelf_[f]) spent.emplace_back(self_[f] - frameSelf_[f], f);
    const size_t n = std::min(spent.size(), kTopPerFrame);
    // Only the first n need ordering. Ties go to the lower index, so equal runs give equal
    // reports.
    std::partial_sort(spent.begin(), spent.begin() + long(n), spent.end(),
                      [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    for (size_t i = 0; i < n; ++i) s.top.emplace_back(demangled(functions_.name(spent[i].second)), spent[i].first);
    return s;
}

void Profiler::cut(uint64_t nextFrame) {
    // The closing share must be taken before the snapshots below are overwritten. Cycles spent
    // before the first cut belong to no frame.
    if (frameOpen_) frames_.push_back(share(frame_));
    frameOpen_ = true;
    frame_ = nextFrame;
    frameTotal_ = total_;
    frameSelf_ = self_;
}

std::vector<Profiler::FrameShare> Profiler::frames() const {
    std::vector<FrameShare> out = frames_;
    if (frameOpen_) out.push_back(share(frame_));
    return out;
}

// ---------------------------------------------------------------- callgrind
std::string Profiler::callgrind(const std::string& command) const {
    // The calls still open at the end count up to now, as callgrind counts them at its dump.
    auto edges = edges_;
    // Starts at 1 because the bottom frame has no caller.
    for (const Context& c : contexts_)
        for (size_t i = 1; i < c.stack.size(); ++i)
            edges[key(c.stack[i - 1].function, c.stack[i].function)].inclusive += c.cycles - c.stack[i].entry;
    // The key holds the caller in its high 32 bits and the callee in its low 32.
    std::map<uint32_t, std::vector<std::pair<uint32_t, Edge>>> byCaller;
    for (const auto& [k, e] : edges) byCaller[uint32_t(k >> 32)].emplace_back(uint32_t(k), e);

    // Each function's file and line: those of its first instruction.
    std::vector<std::string> files(functions_.size(), "???");
    std::vector<int> lineOf(functions_.size(), 0);
    std::vector<bool> used(functions_.size(), false);
    for (uint32_t f = 0; f < functions_.size(); ++f) used[f] = self_[f] != 0;
    // A function that appears in an edge is listed even with no cycles of its own, so each callee
    // named also gets its own record.
    for (const auto& [k, e] : edges) used[uint32_t(k >> 32)] = used[uint32_t(k)] = true;
    for (uint32_t f = 1; f < functions_.size(); ++f) {
        SourceLine s;
        if (used[f] && lines_.definition(functions_.entry(f), s)) {
            files[f] = s.file;
            lineOf[f] = s.line;
        }
    }
    // Name compression: "(id) name" the first time, "(id)" after.
    std::map<std::string, int> fileIds;
    std::vector<int> fnIds(functions_.size(), 0);
    int nextFn = 0;
    auto fileRef = [&](const std::string& file) {
        // The size is read before the insertion, so ids start at 1.
        const auto [it, fresh] = fileIds.emplace(file, int(fileIds.size()) + 1);
        return "(" + std::to_string(it->second) + ")" + (fresh ? " " + text::lineField(file) : "");
    };
    auto fnRef = [&](uint32_t f) {
        const bool fresh = fnIds[f] == 0;
        if (fresh) fnIds[f] = ++nextFn;
        return "(" + std::to_string(fnIds[f]) + ")" + (fresh ? " " + text::lineField(demangled(functions_.name(f))) : "");
    };

    std::string o = "# callgrind format\nversion: 1\ncreator: twin-run (image twin)\ncmd: " + text::lineField(command) +
                    "\npart: 1\n\npositions: line\nevents: Cycles\nsummary: " + std::to_string(total_) + "\n\n";
    for (uint32_t f = 0; f < functions_.size(); ++f) {
        if (!used[f]) continue;
        o += "fl=" + fileRef(files[f]) + "\nfn=" + fnRef(f) + "\n";
        o += std::to_string(lineOf[f]) + " " + std::to_string(self_[f]) + "\n";
        const auto it = byCaller.find(f);
        if (it == byCaller.end()) {
            o += "\n";
            continue;
        }
        auto calls = it->second;
        // The edges come from an unordered map; sorting by callee makes the output order
        // repeatable.
        std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [callee, e] : calls) {
            o += "cfl=" + fileRef(files[callee]) + "\ncfn=" + fnRef(callee) + "\n";
            o += "calls=" + std::to_string(e.calls) + " " + std::to_string(lineOf[callee]) + "\n";
            o += std::to_string(lineOf[f]) + " " + std::to_string(e.inclusive) + "\n";
        }
        o += "\n";
    }
    o += "totals: " + std::to_string(total_) + "\n";
    return o;
}

} // namespace twin::image
