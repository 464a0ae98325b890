// The scenario's expectations played on the whole system (native twin): each kind passes on its limit
// and fails one step past it, and every failure names its scenario line on stderr and in the JUnit file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string err;
};

bool writePng(const std::string& path, const Picture& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(size_t(p.width) * 3);
        for (uint32_t y = 0; y < p.height; ++y) {
            for (uint32_t x = 0; x < p.width; ++x) {
                const uint32_t v = p.at(int(x), int(y));
                row[3 * x] = png_byte(v >> 16);
                row[3 * x + 1] = png_byte(v >> 8);
                row[3 * x + 2] = png_byte(v);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

class ScenarioExpect : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::string(SYSTEM_OUT_DIR) + "/expect-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Plays `text` as NAME.scn; results in NAME/, JUnit in NAME.xml.
    Result play(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name + ".scn") << text;
        const std::string base = dir_ + "/" + name;
        const std::string cmd = std::string(TWIN_RUN) + " " + base + ".scn --out " + base + " --junit " + base +
                                ".xml > " + base + ".stdout 2> " + base + ".stderr";
        const int s = std::system(cmd.c_str());
        return Result{WIFEXITED(s) ? WEXITSTATUS(s) : -1, slurp(base + ".stderr")};
    }
    std::string dir_;
};

// A masked and tolerant picture: two pixels of the reference off by 5 in red; a mask over both, or a
// tolerance of 5, passes; a mask that leaves one of them, or a tolerance of 4, fails.
TEST_F(ScenarioExpect, PictureMasksAndToleranceOnTheirLimits) {
    ASSERT_EQ(play("take", "at 800ms\npicture ref\nrun 100ms\n").status, 0);
    Picture ref;
    ASSERT_TRUE(readPng(dir_ + "/take/ref.png", ref));
    for (const int x : {500, 501}) {
        uint32_t& p = ref.px[size_t(300) * ref.width + size_t(x)];
        const uint32_t red = (p >> 16) & 0xFF;
        p = (p & 0x00FFFF) | (red >= 5 ? red - 5 : red + 5) << 16;
    }
    ASSERT_TRUE(writePng(dir_ + "/changed.png", ref));
    const Result r = play("judge", "at 800ms\n"
                                   "expect picture both changed.png mask 500 300 2 1\n"         // 2: met
                                   "expect picture one changed.png mask 500 300 1 1\n"          // 3: one pixel left
                                   "expect picture around changed.png mask 400 200 101 200 mask 502 300 9 9\n" // 4: 501 left
                                   "expect picture tolerant changed.png tolerance 5\n"          // 5: met
                                   "expect picture strict changed.png tolerance 4\n"            // 6: two pixels
                                   "run 100ms\n");
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string scn = dir_ + "/judge.scn";
    EXPECT_EQ(r.err.find("'both'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("'tolerant'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("picture 'one' differs from " + dir_ + "/changed.png: 1 pixels in x 501..501, y 300..300"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("picture 'around' differs from " + dir_ + "/changed.png: 1 pixels in x 501..501"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("picture 'strict' differs from " + dir_ + "/changed.png: 2 pixels"), std::string::npos) << r.err;
    const std::string junit = slurp(dir_ + "/judge.xml");
    EXPECT_NE(junit.find("tests=\"5\" failures=\"3\""), std::string::npos) << junit;
    EXPECT_NE(junit.find(scn + ":3: picture 'one'"), std::string::npos) << junit;
    EXPECT_NE(junit.find(scn + ":6: picture 'strict'"), std::string::npos) << junit;
}

// A latency limit: the move's latency exactly as the limit passes, a microsecond less fails; the
// scenario-wide limit judges every event that changed the panel.
TEST_F(ScenarioExpect, LatencyOnItsLimit) {
    auto scenario = [](const std::string& limit, const std::string& all) {
        return "at 900ms\ndown 242 111\nwait 200ms\n" + all + "expect latency <= " + limit +
               "\nmove 400 111\nwait 200ms\nup\nrun 200ms\n";
    };
    const Result probe = play("probe", scenario("1us", ""));
    ASSERT_EQ(probe.status, 2) << probe.err;
    const std::string head = "probe.scn:4: expect latency <= 0.001 ms: the move at 1100.000 ms (" + dir_ + "/probe.scn:5) took ";
    const size_t at = probe.err.find(head);
    ASSERT_NE(at, std::string::npos) << probe.err;
    const std::string took = probe.err.substr(at + head.size(), probe.err.find(" ms", at + head.size()) - at - head.size());
    const size_t dot = took.find('.');
    ASSERT_NE(dot, std::string::npos) << took; // the latency is not a whole millisecond
    // The latency in picoseconds, then the limit a microsecond below it.
    std::string frac = took.substr(dot + 1);
    frac.resize(9, '0');
    const uint64_t ps = std::stoull(took.substr(0, dot)) * 1'000'000'000ull + std::stoull(frac);
    const std::string exact = took + "ms";
    const uint64_t below = ps - 1'000'000;
    const std::string under = std::to_string(below / 1'000'000'000ull) + "." +
                              std::to_string(below % 1'000'000'000ull + 1'000'000'000ull).substr(1) + "ms";
    EXPECT_EQ(play("exact", scenario(exact, "")).status, 0);
    const Result over = play("over", scenario(under, ""));
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("over.scn:4: expect latency"), std::string::npos) << over.err;
    // Every event: the start-up's first down (over 200 ms) breaks a 150 ms limit, not a 300 ms one.
    EXPECT_EQ(play("all-met", scenario("1s", "expect latency <= 300ms all\n")).status, 0);
    const Result all = play("all-over", scenario("1s", "expect latency <= 150ms all\n"));
    EXPECT_EQ(all.status, 2);
    EXPECT_NE(all.err.find("all-over.scn:4: expect latency <= 150 ms (every finger event): 1 finger events over the limit, "
                           "the worst"), std::string::npos) << all.err;
}

// The console and the knob: met and unmet ones, each failure naming its line, in the summary and JUnit;
// a run with no expectation at all has one passing case.
TEST_F(ScenarioExpect, ConsoleAndKnob) {
    const Result r = play("gui", "expect console \"GT911_Init\" within 2s\n"  // 1: met
                                 "expect console \"no such line\" within 1s\n" // 2: not sent
                                 "at 900ms\n"
                                 "expect knob 0\n"                            // 4: met
                                 "expect console \"GT911_Init\"\n"            // 5: sent before 900 ms
                                 "down 242 111\nmove 560 111 over 400ms\nwait 300ms\n"
                                 "expect knob 51\n"                           // 9: met
                                 "expect knob 52\n"                           // 10: one off
                                 "up\nrun 200ms\n");
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string scn = dir_ + "/gui.scn";
    EXPECT_NE(r.err.find(scn + ":2: expect console \"no such line\" within 1000 ms: \"no such line\" not on the console within 1000 ms of 0 ms"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(scn + ":5: expect console \"GT911_Init\": \"GT911_Init\" not on the console by the run's end of 900 ms"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(scn + ":10: expect knob 52: the knob shows 51"), std::string::npos) << r.err;
    for (const char* met : {":1:", ":4:", ":9:"}) EXPECT_EQ(r.err.find(scn + met), std::string::npos) << met << r.err;
    const std::string junit = slurp(dir_ + "/gui.xml");
    EXPECT_NE(junit.find("tests=\"6\" failures=\"3\""), std::string::npos) << junit;
}

} // namespace
