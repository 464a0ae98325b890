// The image twin (twin-run --image): the firmware image that would be flashed, run instruction by
// instruction on the twin's models.
//  - Against the native twin: the demo played by both must give the same console text, the same SDRAM
//    command sequence, the same register writes to the display controller and bit-identical pictures.
//    DMA2D work is compared as the set of distinct transfer configurations (mode, formats, colours,
//    and what each address points into: a named table or the SDRAM): how a change is cut into
//    transfers (bands behind the scan line) and which finger position a frame reads depend on timing,
//    which differs by construction between host code and instruction-counted time.
//  - Faults: small images that each provoke one fault give one report line naming the fault, the
//    address, the program counter and the function.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string output; // stdout and stderr
};

Outcome run(const std::string& command) {
    Outcome o;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return o;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) o.output.append(buf, n);
    const int raw = pclose(pipe.release());
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

// Named objects of a program (nm -S: address, size, kind, name), to say what an address points into.
class Symbols {
public:
    explicit Symbols(const std::string& nmCommand) {
        std::istringstream in(run(nmCommand).output);
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string a, s, kind, name;
            if (!(f >> a >> s >> kind) || !std::getline(f >> std::ws, name)) continue;
            if (std::string("rRdDbBtT").find(kind) == std::string::npos) continue;
            try {
                byAddress_[std::stoull(a, nullptr, 16)] = {std::stoull(s, nullptr, 16), name};
            } catch (...) {
            }
        }
    }
    size_t size() const { return byAddress_.size(); }
    std::string name(uint64_t address) const {
        if (address >= 0xD0000000u && address < 0xD0800000u) return "sdram";
        auto it = byAddress_.upper_bound(address);
        if (it == byAddress_.begin()) return "?";
        --it;
        return address - it->first < it->second.first ? it->second.second : "?";
    }

private:
    std::map<uint64_t, std::pair<uint64_t, std::string>> byAddress_;
};

std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// One entry per DMA2D transfer (a write of CR with START): its configuration without geometry.
std::set<std::string> dma2dConfigurations(const std::string& log, const Symbols& symbols) {
    std::set<std::string> out;
    std::map<uint32_t, uint32_t> regs;
    for (const std::string& line : linesStarting(log, "dma2d ")) {
        std::istringstream f(line.substr(6));
        std::string off, value;
        f >> off >> value;
        const uint32_t o = uint32_t(std::stoul(off, nullptr, 16)), v = uint32_t(std::stoul(value, nullptr, 16));
        regs[o] = v;
        if (o != 0 || !(v & 1)) continue;
        char buf[160];
        std::snprintf(buf, sizeof buf, "cr %08x fgpfc %08x bgpfc %08x opfc %08x fgcol %08x ocol %08x ", regs[0x00],
                      regs[0x1C], regs[0x24], regs[0x34], regs[0x20], regs[0x38]);
        // Mode (CR bits 16-17): 0 copy and 1 convert read the foreground, 2 blends both, 3 fills.
        const uint32_t mode = (regs[0x00] >> 16) & 3;
        out.insert(buf + ("fg " + (mode != 3 ? symbols.name(regs[0x0C]) : "-") + " bg " +
                          (mode == 2 ? symbols.name(regs[0x14]) : "-") + " out " + symbols.name(regs[0x3C])));
    }
    return out;
}

// The demo on both twins, compared in one test: ctest runs each test in its own process, and the two
// runs are the expensive part.
TEST(ImageAgainstNative, DemoGivesTheSameConsoleSdramDisplayWritesDma2dWorkAndPictures) {
    ASSERT_TRUE(fs::exists(FIRMWARE_IMAGE)) << "no firmware image at " FIRMWARE_IMAGE
                                               ": build the target first (cmake --preset target && cmake --build --preset target)";
    const std::string out = SYSTEM_OUT_DIR, native = out + "/compare-native", image = out + "/compare-image";
    fs::remove_all(native);
    fs::remove_all(image);
    const std::string scenario = SCENARIO_DIR "/demo.scn";
    const Outcome nativeRun =
        run(std::string(TWIN_RUN) + " " + scenario + " --out " + native + " --bus-log " + native + "/bus.log");
    ASSERT_EQ(nativeRun.status, 0) << nativeRun.output;
    const Outcome imageRun = run(std::string(TWIN_RUN) + " " + scenario + " --image " FIRMWARE_IMAGE " --out " + image +
                                 " --bus-log " + image + "/bus.log");
    ASSERT_EQ(imageRun.status, 0) << imageRun.output;

    {
        SCOPED_TRACE("console");
        const std::string a = slurp(native + "/console.txt"), b = slurp(image + "/console.txt");
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, b);
    }
    {
        SCOPED_TRACE("pictures");
        int pictures = 0;
        for (const auto& e : fs::directory_iterator(native)) {
            if (e.path().extension() != ".png") continue;
            ++pictures;
            const std::string other = image + "/" + e.path().filename().string();
            ASSERT_TRUE(fs::exists(other)) << other;
            EXPECT_TRUE(slurp(e.path()) == slurp(other)) << e.path().filename() << " differs between the twins";
        }
        EXPECT_EQ(pictures, 6);
    }
    const std::string logA = slurp(native + "/bus.log"), logB = slurp(image + "/bus.log");
    {
        SCOPED_TRACE("SDRAM commands");
        const auto a = linesStarting(logA, "sdram "), b = linesStarting(logB, "sdram ");
        EXPECT_GE(a.size(), 5u);
        EXPECT_EQ(a, b);
    }
    {
        SCOPED_TRACE("display controller register writes");
        const auto a = linesStarting(logA, "ltdc "), b = linesStarting(logB, "ltdc ");
        EXPECT_GT(a.size(), 100u);
        EXPECT_EQ(a, b);
    }
    {
        SCOPED_TRACE("DMA2D transfer configurations");
        const Symbols host("nm -C -S " TWIN_RUN), chip("arm-none-eabi-nm -C -S " FIRMWARE_IMAGE);
        ASSERT_GT(host.size(), 100u);
        ASSERT_GT(chip.size(), 100u);
        const auto a = dma2dConfigurations(logA, host), b = dma2dConfigurations(logB, chip);
        EXPECT_GE(a.size(), 5u);
        EXPECT_EQ(a, b);
        for (const auto& c : a) EXPECT_EQ(c.find(" ?"), std::string::npos) << "an address of no known object: " << c;
    }
    {
        SCOPED_TRACE("the image's report");
        const auto r = nlohmann::json::parse(slurp(image + "/report.json"));
        ASSERT_TRUE(r.contains("image"));
        const auto& im = r["image"];
        EXPECT_GT(im["instructions"].get<uint64_t>(), 1'000'000u);
        EXPECT_GT(im["stack_high_water_bytes"].get<uint32_t>(), 64u);
        EXPECT_LE(im["stack_high_water_bytes"].get<uint32_t>(), im["stack_reserved_bytes"].get<uint32_t>());
        EXPECT_GT(im["heap_used_bytes"].get<uint32_t>(), 0u);
        EXPECT_TRUE(im["faults"].empty());
        EXPECT_FALSE(nlohmann::json::parse(slurp(native + "/report.json")).contains("image"));
    }
}

// ---------------------------------------------------------------- faults
struct FaultCase {
    int image;
    const char* report;   // the report line's start: kind and address
    const char* function; // where the program counter was
};

std::string faultName(const ::testing::TestParamInfo<FaultCase>& info) {
    static const char* const names[] = {"",     "Unmapped", "UnalignedDevice", "Undefined", "StackOverflow",
                                        "Hang", "NoModel",  "ResetVectorArm",  "HardFaultVectorArm",
                                        "UnalignedDeviceStore", "UnalignedRegister", "Breakpoint"};
    return names[info.param.image];
}

class ImageFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ImageFaults, AreReportedWithAddressPcAndFunction) {
    const FaultCase& c = GetParam();
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/image-fault-" + std::to_string(c.image);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A reported fault alone decides the status: the run ends long before the hang check would (except
    // for the hang itself, which comes 100 ms plus the start-up allowance of 2 s after power-on).
    const bool hang = c.image == 5;
    {
        std::ofstream s(dir + "/run.scn");
        s << (hang ? "run 2200ms\n" : "run 300ms\n");
    }
    const std::string elf = std::string(FAULT_IMAGE_DIR) + "/image_fault_" + std::to_string(c.image) + ".elf";
    const Outcome o = run(std::string(TWIN_RUN) + " " + dir + "/run.scn --image " + elf +
                          (hang ? " --hang-after 100" : "") + " --out " + dir);
    EXPECT_EQ(o.status, 6) << o.output;
    const std::string line = std::string("twin: image: ") + c.report;
    const size_t at = o.output.find(line);
    ASSERT_NE(at, std::string::npos) << "expected: " << line << "\n" << o.output;
    const std::string reported = o.output.substr(at, o.output.find('\n', at) - at);
    EXPECT_NE(reported.find(std::string(" at PC 0x0800")), std::string::npos) << reported;
    EXPECT_NE(reported.find(std::string("(") + c.function + "+0x"), std::string::npos) << reported;
    const auto r = nlohmann::json::parse(slurp(dir + "/report.json"));
    bool listed = false;
    for (const auto& f : r["image"]["faults"]) listed |= "twin: image: " + f.get<std::string>() == reported;
    EXPECT_TRUE(listed) << r["image"]["faults"].dump();
}

// The images (image_faults.S): the third instruction of fault_here faults, inside the engine's block;
// HardFault then waits for ever, which the hang check ends. The program counter reported is the
// faulting instruction's, or the start of its translated block where the engine knows no better.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageFaults,
    ::testing::Values(
        FaultCase{1, "bus fault: read of unmapped address 0x60000000 at PC", "fault_here"},
        FaultCase{2, "unaligned access to Device memory: unaligned 4-byte read at 0xd0000002 (Device memory) at PC",
                  "fault_here"},
        FaultCase{3, "undefined instruction: undefined instruction 0xde07 at PC 0x0800004a (fault_here+0x4)",
                  "fault_here"},
        FaultCase{4, "stack overflow: stack pointer 0x2407efb8 is 72 bytes below the stack's reserved bottom "
                     "0x2407f000 at PC",
                  "fault_here"},
        FaultCase{5, "hang: no display refresh handled for 2100 ms at PC", "fault_here"},
        FaultCase{6, "bus fault: read of 0x40008000, where no model answers at PC", "fault_here"},
        // Vectors are taken as the chip takes them: without the Thumb bit, an invalid-state fault.
        FaultCase{7, "usage fault: invalid state: the reset vector 0x08000040 has no Thumb bit at PC 0x08000040", "reset"},
        FaultCase{8, "lockup: a fault inside the HardFault handler at PC", "hardfault"},
        FaultCase{9, "unaligned access to Device memory: unaligned 2-byte write at 0xd0000001 (Device memory) at PC",
                  "fault_here"},
        // The first register access of the run: the program counter is the fault's own.
        FaultCase{10, "unaligned access to Device memory: unaligned 4-byte read at 0x40011002 (Device memory) at PC",
                  "fault_here"},
        // Without a debugger a breakpoint is a debug event the chip escalates to HardFault.
        FaultCase{11, "breakpoint: bkpt #0x42 with no debugger attached at PC 0x0800004a (fault_here+0x4)",
                  "fault_here"}),
    faultName);

struct SemihostingCase {
    const char* name;
    int image;
    bool enabled;
    int status;
    const char* said; // on stderr
};

// Semihosting (--semihosting): the image's text on stderr and its exit ending the run, a code other than
// success as a fault; without the option bkpt 0xab is a breakpoint like any other.
TEST(ImageSemihosting, ConsoleAndExit) {
    const SemihostingCase cases[] = {
        {"text-and-success", 12, true, 0, "hello from the image\n!"},
        {"exit-code-3", 13, true, 6,
         "twin: image: exit: the image exited through semihosting (reason 0x20026, code 3) at PC 0x08000044 (reset+0x4)"},
        {"not-enabled", 12, false, 6,
         "twin: image: breakpoint: bkpt #0xab with no debugger attached at PC 0x08000044 (reset+0x4)"},
    };
    for (const SemihostingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = std::string(SYSTEM_OUT_DIR) + "/image-semihosting-" + c.name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir + "/run.scn") << "run 300ms\n";
        const Outcome o = run(std::string(TWIN_RUN) + " " + dir + "/run.scn --image " + FAULT_IMAGE_DIR + "/image_fault_" +
                              std::to_string(c.image) + ".elf --out " + dir + (c.enabled ? " --semihosting" : ""));
        EXPECT_EQ(o.status, c.status) << o.output;
        EXPECT_NE(o.output.find(c.said), std::string::npos) << o.output;
        // The exit ends the run where it is made, long before the scenario's end.
        if (c.enabled) {
            EXPECT_LT(nlohmann::json::parse(slurp(dir + "/report.json"))["simulated_ms"].get<double>(), 1.0);
        }
    }
}

// An image that ends the run early (here a lockup at start-up) in a scenario with pictures: status 6 and
// the whole report, the faults in it and the pictures the run did not reach listed as not taken.
TEST(ImageFaultEndsRun, WithPicturesStillGivesStatus6AndItsReport) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/image-fault-pictures";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/run.scn") << "at 100ms\npicture a\nat 400ms\npicture b\nrun 100ms\n";
    const Outcome o = run(std::string(TWIN_RUN) + " " + dir + "/run.scn --image " + FAULT_IMAGE_DIR +
                          "/image_fault_8.elf --out " + dir + "/out");
    EXPECT_EQ(o.status, 6) << o.output;
    EXPECT_EQ(o.output.find("no report written"), std::string::npos) << o.output;
    const auto r = nlohmann::json::parse(slurp(dir + "/out/report.json"));
    EXPECT_EQ(r["pictures_not_taken"], nlohmann::json::array({"a", "b"}));
    EXPECT_FALSE(r["image"]["faults"].empty());

    // The page lists them too.
    if (std::string(CHROMIUM).empty()) GTEST_SKIP() << "chromium is not installed";
    const Outcome page = run(std::string(CHROMIUM) +
                             " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run"
                             " --disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
                             dir + "/browser --dump-dom file://" + fs::absolute(dir + "/out/report.html").string());
    EXPECT_NE(page.output.find("<title>report ok</title>"), std::string::npos);
    EXPECT_NE(page.output.find(">not taken (the image faulted first): a, b</p>"), std::string::npos);
}

// The slowest TIM2 there is, set up by the image (image_faults.S, case 14: AHB /512, prescaler and
// auto-reload at their maximum): its next update lies past the end of the twin's clock, so it never comes
// and the run reaches its end, saying so. (A deadline that wrapped would come due at once and for ever:
// the run would end as a twin fault naming TIM2, status 70.)
TEST(ImageTimers, TheSlowestTim2NeitherStopsTimeNorFires) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/image-slow-tim2";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/run.scn") << "run 300ms\n";
    const Outcome o = run(std::string(TWIN_RUN) + " " + dir + "/run.scn --image " + FAULT_IMAGE_DIR +
                          "/image_fault_14.elf --out " + dir + "/out");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.output.find("twin fault"), std::string::npos) << o.output;
    const auto r = nlohmann::json::parse(slurp(dir + "/out/report.json"));
    EXPECT_EQ(r["simulated_ms"], 300.0);
    EXPECT_FALSE(r.contains("twin_fault"));
    bool said = false;
    for (const auto& d : r["bus"]["diagnostics"])
        said |= d.get<std::string>().find("TIM2: the next update event lies beyond the end of the twin's clock") !=
                std::string::npos;
    EXPECT_TRUE(said) << r["bus"]["diagnostics"].dump();
}

// Images that would steer the host's own memory or the ELF reader out of bounds: one line naming the
// file and the problem, status 66, before anything runs.
struct BadImage {
    const char* name;
    std::string path; // the image, or "" for a patched copy of the firmware image
    std::vector<std::pair<size_t, uint16_t>> patch; // (offset, 16-bit value) into the firmware image
    const char* message;
};

TEST(ImageInput, BadImagesGiveOneLineAndStatus66) {
    const std::string dir = std::string(SYSTEM_OUT_DIR) + "/image-bad";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/run.scn") << "run 100ms\n";
    const std::string images = FAULT_IMAGE_DIR;
    // ELF32 header: e_phentsize at 42, e_phnum 44, e_shentsize 46, e_shnum 48.
    const std::vector<BadImage> cases = {
        {"stack top at the end of the address space", images + "/image_symbols_a.elf", {}, "lies outside the chip's RAM"},
        {"stack top past the AXI SRAM", images + "/image_symbols_b.elf", {}, "lies outside the chip's RAM"},
        {"heap end variable at 0x10", images + "/image_symbols_c.elf", {}, "__sbrk_heap_end at 0x00000010 is not"},
        // The heap's start: in flash, and one word above the stack's reserved bottom (0x2407f000).
        {"heap start in flash", images + "/image_symbols_d.elf", {}, "_end 0x080"}, // where the code ends
        {"heap start in the stack", images + "/image_symbols_e.elf", {}, "_end 0x2407f004 (the heap's start) lies outside"},
        {"a device without end", "/dev/zero", {}, "/dev/zero: not a regular file"},
        {"a folder", dir, {}, ": not a regular file"},
        {"program header entries of size 0", "", {{42, 0}, {44, 65535}}, "malformed program header table"},
        {"section header entries of size 0", "", {{46, 0}, {48, 65535}}, "malformed section header table"},
        {"program headers past the file's end", "", {{44, 65535}}, "malformed program header table"},
        // The first program header (at 52) loads the flash: its memory size (at 72) made smaller than its
        // size in the file.
        {"a segment larger in the file than in memory", "", {{72, 0}}, "holds more bytes in the file ("},
    };
    for (const BadImage& c : cases) {
        std::string path = c.path;
        if (path.empty()) {
            std::string bytes = slurp(FIRMWARE_IMAGE);
            ASSERT_GT(bytes.size(), 52u);
            for (const auto& [at, value] : c.patch) {
                bytes[at] = char(value & 0xFF);
                bytes[at + 1] = char(value >> 8);
            }
            path = dir + "/patched.elf";
            std::ofstream(path, std::ios::binary) << bytes;
        }
        const Outcome o = run(std::string(TWIN_RUN) + " " + dir + "/run.scn --image " + path + " --out " + dir + "/out");
        EXPECT_EQ(o.status, 66) << c.name << "\n" << o.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << c.name << "\n" << o.output;
        EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << c.name << "\n" << o.output;
    }
}

} // namespace
