// The image twin's profile (--profile, callgrind's format) and coverage (--coverage, lcov's), read
// back as the tools read them and held against independent accounts: the report's instruction count,
// the call graph's own sums, and each other (a function the profile charged is one whose first
// instruction the coverage counted).
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

int run(const std::string& command, std::string& output) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) output.append(buf, n);
    const int raw = pclose(pipe.release());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A callgrind file as its readers take it: per function the exclusive cost and the calls made.
struct Callgrind {
    uint64_t summary = 0, totals = 0;
    std::map<std::string, uint64_t> self;
    struct Call {
        uint64_t calls = 0, inclusive = 0;
    };
    std::map<std::string, std::map<std::string, Call>> calls; // caller -> callee
    std::set<std::string> callees;

    uint64_t inclusive(const std::string& f) const {
        uint64_t n = self.count(f) ? self.at(f) : 0;
        if (calls.count(f))
            for (const auto& [callee, c] : calls.at(f)) n += c.inclusive;
        return n;
    }
};

Callgrind parseCallgrind(const std::string& text) {
    Callgrind g;
    std::map<std::string, std::string> names; // "(id)" -> name
    auto name = [&](const std::string& value) {
        const size_t close = value.find(')');
        if (value.empty() || value[0] != '(' || close == std::string::npos) return value;
        const std::string id = value.substr(0, close + 1);
        if (close + 1 < value.size()) names[id] = value.substr(close + 2);
        return names[id];
    };
    std::istringstream in(text);
    std::string fn, cfn;
    uint64_t pendingCalls = 0;
    bool callLine = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("summary: ", 0) == 0) g.summary = std::stoull(line.substr(9));
        else if (line.rfind("totals: ", 0) == 0) g.totals = std::stoull(line.substr(8));
        else if (line.rfind("fn=", 0) == 0) fn = name(line.substr(3));
        else if (line.rfind("cfn=", 0) == 0) cfn = name(line.substr(4));
        else if (line.rfind("calls=", 0) == 0) {
            pendingCalls = std::stoull(line.substr(6));
            callLine = true;
        } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            std::istringstream f(line);
            uint64_t position = 0, cost = 0;
            f >> position >> cost;
            if (callLine) {
                auto& c = g.calls[fn][cfn];
                c.calls += pendingCalls;
                c.inclusive += cost;
                g.callees.insert(cfn);
                callLine = false;
            } else {
                g.self[fn] += cost;
            }
        }
    }
    return g;
}

// An lcov tracefile: per file the line counts, per function (demangled) the entry count and where it is
// defined.
struct Tracefile {
    std::map<std::string, std::map<int, uint64_t>> lines;
    std::map<std::string, uint64_t> functionEntries;
    std::map<std::string, std::pair<std::string, int>> definitions; // file, line
    std::set<std::string> ambiguous; // names defined more than once (file-local functions)
};

Tracefile parseLcov(const std::string& text) {
    Tracefile t;
    std::istringstream in(text);
    std::string file;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SF:", 0) == 0) file = line.substr(3);
        else if (line.rfind("FN:", 0) == 0) {
            const size_t comma = line.find(',');
            const std::string mangled = line.substr(comma + 1);
            int status = 0;
            char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
            t.definitions[status == 0 && plain ? plain : mangled] = {file, std::stoi(line.substr(3, comma - 3))};
            std::free(plain);
        } else if (line.rfind("DA:", 0) == 0) {
            const size_t comma = line.find(',');
            t.lines[file][std::stoi(line.substr(3, comma - 3))] = std::stoull(line.substr(comma + 1));
        } else if (line.rfind("FNDA:", 0) == 0) {
            const size_t comma = line.find(',');
            const std::string mangled = line.substr(comma + 1);
            int status = 0;
            char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
            const std::string name = status == 0 && plain ? plain : mangled;
            std::free(plain);
            if (t.functionEntries.count(name)) t.ambiguous.insert(name);
            t.functionEntries[name] = std::stoull(line.substr(5, comma - 5));
        }
    }
    return t;
}

std::string fileEnding(const Tracefile& t, const std::string& suffix) {
    for (const auto& [f, l] : t.lines)
        if (f.size() >= suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) return f;
    return {};
}

// The line of `source` that holds `text` (1-based), 0 if none.
int lineOf(const std::string& source, const std::string& text) {
    std::ifstream in(source);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.find(text) != std::string::npos) return n;
    }
    return 0;
}

// The demo once, with both records (the run is the expensive part).
TEST(ImageProfile, DemoProfileAndCoverageAgreeWithTheRunAndEachOther) {
    ASSERT_TRUE(fs::exists(FIRMWARE_IMAGE)) << "no firmware image at " FIRMWARE_IMAGE;
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/image-profile";
    fs::remove_all(dir);
    std::string output;
    const int status = run(std::string(TWIN_RUN) + " " SCENARIO_DIR "/demo.scn --image " FIRMWARE_IMAGE " --out " + dir +
                               " --profile " + dir + "/demo.callgrind --coverage " + dir + "/demo.info",
                           output);
    ASSERT_EQ(status, 0) << output;
    const auto r = nlohmann::json::parse(slurp(dir + "/report.json"));
    const uint64_t cycles = r["image"]["cycles"].get<uint64_t>();

    // The profile: its totals are the run's cycles, and so are the exclusive costs summed and the
    // inclusive costs of its roots (the reset handler and the interrupt handlers) summed.
    const Callgrind g = parseCallgrind(slurp(dir + "/demo.callgrind"));
    EXPECT_EQ(g.summary, cycles);
    EXPECT_EQ(g.totals, cycles);
    EXPECT_EQ(r["image"]["profile"]["cycles"].get<uint64_t>(), cycles);
    uint64_t selfSum = 0, rootSum = 0;
    std::set<std::string> roots;
    for (const auto& [f, c] : g.self) {
        selfSum += c;
        if (!g.callees.count(f)) {
            roots.insert(f);
            rootSum += g.inclusive(f);
        }
    }
    EXPECT_EQ(selfSum, cycles);
    EXPECT_EQ(rootSum, cycles);
    for (const char* root : {"Reset_Handler", "LTDC_IRQHandler", "SysTick_Handler"}) EXPECT_TRUE(roots.count(root)) << root;
    // The display interrupt calls out at least once per refresh (what it calls depends on inlining).
    uint64_t fromDisplay = 0;
    ASSERT_TRUE(g.calls.count("LTDC_IRQHandler"));
    for (const auto& [callee, c] : g.calls.at("LTDC_IRQHandler")) fromDisplay += c.calls;
    EXPECT_GT(fromDisplay, 50u);
    // The slider's drag handler and the touch driver's register read (its sampler is inlined into the
    // touch adapter by link-time optimisation).
    for (const char* f : {"gui::Slider::handleDragEvent(gui::DragEvent const&)",
                          "GT911_RD_Reg(unsigned short, unsigned char*, unsigned char)"})
        EXPECT_GT(g.self.count(f) ? g.self.at(f) : 0, 0u) << f;
    for (const auto& [f, c] : g.self) EXPECT_LE(g.inclusive(f), cycles) << f;

    // Per frame: the frames' shares are the cycles after the first frame signal, each listing its
    // busiest functions, most first.
    uint64_t framed = 0;
    size_t withCpu = 0;
    for (const auto& f : r["frames"]) {
        if (!f.contains("cpu")) continue;
        ++withCpu;
        const uint64_t c = f["cpu"]["cycles"].get<uint64_t>();
        framed += c;
        uint64_t previous = UINT64_MAX, listed = 0;
        for (const auto& t : f["cpu"]["top"]) {
            const uint64_t n = t["cycles"].get<uint64_t>();
            EXPECT_LE(n, previous);
            previous = n;
            listed += n;
        }
        EXPECT_LE(listed, c);
    }
    EXPECT_EQ(withCpu, r["frames"].size());
    EXPECT_LE(framed, cycles);
    // The waits between frames are charged too, so the run's cycles spread over every refresh, those
    // the firmware drew a frame for (listed) and the idle ones: the listed frames carry well over half
    // of their share.
    const uint64_t refreshes = r["display"]["refreshes"].get<uint64_t>();
    ASSERT_GT(refreshes, 0u);
    EXPECT_GT(framed, cycles / refreshes * r["frames"].size() / 2);

    // The coverage: the slider's drag handler and the touch driver ran, the firmware's error handler
    // never did; and a function has entries exactly when the profile charged it.
    const Tracefile t = parseLcov(slurp(dir + "/demo.info"));
    const std::string slider = fileEnding(t, "/firmware/gui/src/widgets/Slider.cpp");
    const std::string gt911 = fileEnding(t, "/firmware/touch/src/GT911.cpp");
    ASSERT_FALSE(slider.empty());
    ASSERT_FALSE(gt911.empty());
    const int drag = lineOf(slider, "Slider::handleDragEvent");
    ASSERT_NE(drag, 0);
    uint64_t dragHits = 0;
    for (const auto& [line, n] : t.lines.at(slider))
        if (line > drag && line < drag + 15) dragHits += n != 0;
    EXPECT_GT(dragHits, 0u);
    uint64_t touchHits = 0;
    for (const auto& [line, n] : t.lines.at(gt911)) touchHits += n != 0;
    EXPECT_GT(touchHits, 10u);
    ASSERT_TRUE(t.functionEntries.count("Error_Handler"));
    EXPECT_EQ(t.functionEntries.at("Error_Handler"), 0u);
    size_t compared = 0;
    for (const auto& [name, entries] : t.functionEntries) {
        if (t.ambiguous.count(name)) continue;
        const uint64_t charged = g.self.count(name) ? g.self.at(name) : 0;
        EXPECT_EQ(entries != 0, charged != 0) << name;
        ++compared;
    }
    EXPECT_GT(compared, 100u);

    // A line counts the executions of its most executed instruction: a function's definition line (its
    // prologue, several instructions) as often as the function was entered, which the profile counts as
    // the calls into it. So for the touch driver's register read, and for nearly every function entered
    // whose definition line holds code (a loop the compiler placed on that line may run it more often).
    std::map<std::string, uint64_t> callsInto;
    for (const auto& [caller, callees] : g.calls)
        for (const auto& [callee, c] : callees) callsInto[callee] += c.calls;
    size_t onDefinition = 0, entered = 0;
    for (const auto& [name, where] : t.definitions) {
        if (t.ambiguous.count(name) || !callsInto.count(name) || !t.lines.count(where.first)) continue;
        const auto& lines = t.lines.at(where.first);
        const auto it = lines.find(where.second);
        if (it == lines.end()) continue;
        ++entered;
        onDefinition += it->second == callsInto.at(name);
    }
    EXPECT_GT(entered, 50u);
    EXPECT_GE(onDefinition * 100, entered * 95) << onDefinition << " of " << entered;
    const char* const read = "GT911_RD_Reg(unsigned short, unsigned char*, unsigned char)";
    ASSERT_TRUE(t.definitions.count(read) && callsInto.count(read));
    ASSERT_EQ(t.definitions.at(read).first, gt911);
    const auto readLine = t.lines.at(gt911).find(t.definitions.at(read).second);
    ASSERT_NE(readLine, t.lines.at(gt911).end());
    EXPECT_GT(callsInto.at(read), 1u);
    EXPECT_EQ(readLine->second, callsInto.at(read));
}

// A fault image: the HardFault handler is a root of its own, entered once, and the function that
// faulted was called once from reset.
TEST(ImageProfile, FaultHandlerIsItsOwnRoot) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/image-profile-fault";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream s(dir + "/run.scn");
        s << "run 300ms\n";
    }
    std::string output;
    const int status = run(std::string(TWIN_RUN) + " " + dir + "/run.scn --image " FAULT_IMAGE_DIR
                               "/image_fault_3.elf --hang-after 100 --out " + dir + " --profile " + dir + "/p.callgrind",
                           output);
    ASSERT_EQ(status, 6) << output;
    const auto r = nlohmann::json::parse(slurp(dir + "/report.json"));
    const Callgrind g = parseCallgrind(slurp(dir + "/p.callgrind"));
    EXPECT_EQ(g.totals, r["image"]["cycles"].get<uint64_t>());
    EXPECT_EQ(g.calls.at("reset").at("fault_here").calls, 1u);
    EXPECT_FALSE(g.callees.count("hardfault"));
    EXPECT_GT(g.self.at("hardfault"), 0u);
    // reset ran its one branch-with-link: its issue cycle; an unconditional branch is always predicted.
    EXPECT_EQ(g.self.at("reset"), 1u);
}

TEST(ImageProfile, NeedsTheImageTwin) {
    std::string output;
    EXPECT_EQ(run(std::string(TWIN_RUN) + " " SCENARIO_DIR "/demo.scn --profile /dev/null", output), 64) << output;
    EXPECT_NE(output.find("--profile and --coverage need --image"), std::string::npos) << output;
}

} // namespace

namespace {

// Coverage taken from a folder other than the repository, of an image copied out of it: the image's
// sources (recorded relative to the repository) are still found, the tracefile names them and the run
// ends well; the results are all there.
TEST(ImageProfile, CoverageFromAnywhere) {
    ASSERT_TRUE(fs::exists(FIRMWARE_IMAGE)) << "no firmware image at " FIRMWARE_IMAGE;
    // Outside the repository (the build folder lies inside it, where the image's folder would lead to it).
    char folder[] = "/tmp/image-coverage-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    fs::copy_file(FIRMWARE_IMAGE, dir + "/copy.elf");
    std::ofstream(dir + "/s.scn") << "at 300ms\nrun 10ms\n";
    std::string output;
    const int status = run("cd '" + dir + "' && " + std::string(TWIN_RUN) + " s.scn --image copy.elf --out o --coverage c.info",
                           output);
    ASSERT_EQ(status, 0) << output;
    const Tracefile t = parseLcov(slurp(dir + "/c.info"));
    EXPECT_FALSE(fileEnding(t, "/firmware/touch/src/GT911.cpp").empty()) << output;
    EXPECT_FALSE(fileEnding(t, "/firmware/main/src/main.cpp").empty()) << output;
    for (const char* f : {"report.json", "console.txt"}) EXPECT_TRUE(fs::is_regular_file(dir + "/o/" + f)) << f;
    fs::remove_all(dir);
}

} // namespace
