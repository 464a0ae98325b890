// The runner under hostile input and conditions: each case would let a wrong verdict through, or leave
// something wrong behind, if its mechanism were missing. A run's references are read before it writes
// anything and never lie in its output folder; faults are events of their own; numbers keep their
// ranges; closed streams, a reader that goes away and stop signals leave the verdict and the files sound;
// planted links are never followed; text that reaches a page cannot break it; the report written a piece
// at a time is the whole document it stands for.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs `script` in bash (in `dir`), with $R the runner, $S the soak generator and $C twin-compare.
Outcome sh(const std::string& dir, const std::string& script) {
    const std::string cmd = "cd '" + dir + "' && R='" + TWIN_RUN + "' S='" + TWIN_SOAK + "' C='" + TWIN_COMPARE + "' bash -c '" + script +
                            "' > '" + dir + "/sh.out' 2> '" + dir + "/sh.err'";
    const int s = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    o.out = slurp(dir + "/sh.out");
    o.err = slurp(dir + "/sh.err");
    return o;
}

size_t lineCount(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::string(SYSTEM_OUT_DIR) + "/hostile-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(dir_ + "/" + name).parent_path());
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string dir_;
};

const char* const kOnePicture = "at 1100ms\npicture p\nrun 50ms\n";
const char* const kOtherPicture = "at 800ms\ndown 242 111\nmove 863 111 over 200ms\nwait 100ms\npicture p\nrun 50ms\n";

// The references' folder is the output folder: the run would overwrite them with its own pictures and
// compare those with themselves. Refused with one line before anything is written; the references stay.
TEST_F(Hostile, ReferencesInTheOutputFolderAreRefused) {
    write("s.scn", kOnePicture);
    write("window.scn", kOnePicture);
    write("own/s.scn", std::string("at 700ms\npicture p expect p.png\nrun 50ms\n"));
    ASSERT_EQ(sh(dir_, "$R s.scn --out ref && cp ref/p.png own/p.png && mkdir -p out && $R s.scn --out out/window").status, 0);
    const std::string reference = slurp(dir_ + "/ref/p.png");
    struct Case {
        const char* name;
        const char* command;
    } cases[] = {
        {"--out and --expect the same folder", "$R s.scn --out ref --expect ref"},
        {"the same folder by another path", "$R s.scn --out ./ref/ --expect ref"},
        {"the default output folder", "$R window.scn --expect out/window"},
        {"a reference beside the scenario, --out there", "$R own/s.scn --out own"},
        {"--update-expected into the output folder", "$R s.scn --out ref --expect ref --update-expected"},
    };
    for (const Case& c : cases) {
        write("s.scn", kOtherPicture); // the run's own picture differs from the reference
        write("window.scn", kOtherPicture);
        const Outcome o = sh(dir_, c.command);
        EXPECT_EQ(o.status, 64) << c.name << "\n" << o.err;
        EXPECT_EQ(lineCount(o.err), 1u) << c.name << "\n" << o.err;
        EXPECT_NE(o.err.find("would compare its pictures with themselves"), std::string::npos) << c.name << o.err;
        EXPECT_EQ(slurp(dir_ + "/ref/p.png"), reference) << c.name;
        EXPECT_EQ(slurp(dir_ + "/own/p.png"), reference) << c.name;
    }
    // The same references from another folder: the difference is found.
    EXPECT_EQ(sh(dir_, "$R s.scn --out other --expect ref").status, 2);
}

// Each fault is an event of its own: two storms give twice the pulses of one, a single garbage report
// after a stretch of them is one more (the counts follow from the scenario: 100 ms / 10 us, 300 ms / 10 ms).
TEST_F(Hostile, FaultsOfOneKindAreEachTheirOwn) {
    struct Case {
        const char* scenario;
        const char* count; // in report.json's touch controller line
    } cases[] = {
        {"at 900ms\ntouch int storm 10us for 100ms\nat 1500ms\ntouch int storm 10us for 100ms\nrun 100ms\n",
         " 20000 INT pulses"},
        {"at 900ms\ntouch int storm 10us for 100ms\nat 950ms\ntouch int storm 20us for 100ms\nrun 100ms\n",
         " 15000 INT pulses"},
        {"at 900ms\ntouch report garbage for 300ms\nat 1500ms\ntouch report garbage\nrun 100ms\n", " 31 garbage reports"},
        {"at 900ms\ntouch report garbage\ntouch report garbage\nrun 100ms\n", " 2 garbage reports"},
    };
    for (const Case& c : cases) {
        write("f.scn", c.scenario);
        const Outcome o = sh(dir_, "$R f.scn --out f");
        ASSERT_EQ(o.status, 0) << c.scenario << o.err;
        EXPECT_NE(slurp(dir_ + "/f/report.json").find(c.count), std::string::npos) << c.scenario;
    }
}

// PF8's level changes in a VCD trace: (time in ns, level), the initial value included.
std::vector<std::pair<uint64_t, char>> pf8Changes(const std::string& vcd) {
    std::vector<std::pair<uint64_t, char>> out;
    std::istringstream in(vcd);
    std::string id;
    uint64_t t = 0;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("$var wire 1 ", 0) == 0 && l.find(" PF8 ") != std::string::npos) id = l.substr(12, l.find(' ', 12) - 12);
        else if (!l.empty() && l[0] == '#') t = std::stoull(l.substr(1));
        else if (!id.empty() && l.size() == id.size() + 1 && (l[0] == '0' || l[0] == '1') && l.substr(1) == id)
            out.emplace_back(t, l[0]);
    }
    return out;
}

// Holds on one pin that overlap compose: the latest hold in force gives the level and the pin is free
// only when the last one ends. Seen on the touch bus's data line (PF8) while the finger keeps the bus
// busy: inside each span the line has exactly the level given, changing only at the spans' edges.
TEST_F(Hostile, OverlappingPinHoldsCompose) {
    struct Span {
        uint64_t fromMs, toMs;
        char level;
    };
    struct Case {
        const char* holds;
        std::vector<Span> spans;
    } cases[] = {
        {"at 900ms\npin PF8 stuck low for 100ms\nat 950ms\npin PF8 stuck low for 200ms\n", {{900, 1150, '0'}}},
        {"at 900ms\npin PF8 stuck low for 250ms\nat 950ms\npin PF8 stuck low for 50ms\n", {{900, 1150, '0'}}},
        {"at 900ms\npin PF8 stuck low for 250ms\nat 950ms\npin PF8 stuck high for 100ms\n",
         {{900, 950, '0'}, {950, 1050, '1'}, {1050, 1150, '0'}}},
        {"at 900ms\npin PF8 stuck high for 100ms\nat 950ms\npin PF8 stuck low for 200ms\n",
         {{900, 950, '1'}, {950, 1150, '0'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holds);
        write("h.scn", std::string("trace PF8\n") + c.holds + "down 500 110\nmove 900 110 over 400ms\nup\nrun 100ms\n");
        fs::remove_all(dir_ + "/h");
        const Outcome o = sh(dir_, "$R h.scn --out h");
        ASSERT_EQ(o.status, 0) << o.err;
        const auto changes = pf8Changes(slurp(dir_ + "/h/trace.vcd"));
        const uint64_t end = c.spans.back().toMs * 1'000'000;
        for (const Span& span : c.spans) {
            const uint64_t from = span.fromMs * 1'000'000, to = span.toMs * 1'000'000;
            char level = '?';
            for (const auto& [t, v] : changes) {
                if (t <= from) {
                    level = v;
                } else if (t < to) {
                    ADD_FAILURE() << "PF8 changed to " << v << " at " << t << " ns, inside " << span.fromMs << ".."
                                  << span.toMs << " ms";
                }
            }
            EXPECT_EQ(level, span.level) << "at " << span.fromMs << " ms";
        }
        // Free again once the last hold has ended: the bus drives the line again.
        size_t after = 0;
        for (const auto& [t, v] : changes) after += t >= end;
        EXPECT_GT(after, 10u);
    }
}

// Numbers on the command line keep their ranges: one line naming the option, status 64.
TEST_F(Hostile, NumericOptionsOutOfRangeAreRefused) {
    write("s.scn", kOnePicture);
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"$R s.scn --image /dev/null --hang-after nan", "--hang-after: 'nan' is not a number in 1..3600000"},
        {"$R s.scn --image /dev/null --hang-after 2e10", "--hang-after: '2e10' is not a number"},
        {"$R s.scn --image /dev/null --hang-after 20000000000", "--hang-after: '20000000000' is not a number"},
        {"$R s.scn --image /dev/null --hang-after 0", "--hang-after: '0' is not a number"},
        {"$R s.scn --image /dev/null --hang-after 3600000.5", "--hang-after: '3600000.5' is not a number"},
        {"$R s.scn --hang-after 100", "--hang-after: only with --image"},
        {"$R s.scn --check --max-quiet -1", "--max-quiet"},
        {"$R s.scn --check --max-quiet 0", "--max-quiet: '0' is not a whole number in 1..1000000"},
        {"$R s.scn --check --max-quiet 1e3", "--max-quiet: '1e3' is not a whole number"},
        {"$R s.scn --max-quiet 5", "--max-quiet: only with --check"},
        {"$S x.scn --minutes 61", "--minutes: '61' is not a whole number in 1..60"},
        {"$S x.scn --seed -1", "--seed"},
        {"$S x.scn --seed 18446744073709551616", "--seed: '18446744073709551616' is not a whole number"},
        {"$S x.scn --seed 1e23", "--seed: '1e23' is not a whole number"},
    };
    for (const Case& c : cases) {
        const Outcome o = sh(dir_, c.args);
        EXPECT_EQ(o.status, 64) << c.args << "\n" << o.err;
        EXPECT_EQ(lineCount(o.err), 1u) << c.args << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << "\n" << o.err;
    }
    // On the limits: accepted.
    EXPECT_EQ(sh(dir_, "$S x.scn --minutes 1 --seed 18446744073709551615").status, 0);
    EXPECT_EQ(sh(dir_, "$R s.scn --out a --check --max-quiet 1000000").status, 0);
}

// Standard streams closed at start, or a reader that goes away: the results stay where they belong and
// the exit status stays the verdict (here 2: the picture differs from its reference).
TEST_F(Hostile, ClosedStreamsKeepResultsAndVerdict) {
    write("a.scn", std::string("trace PF7\n") + kOnePicture);
    write("b.scn", std::string("trace PF7\n") + kOtherPicture);
    ASSERT_EQ(sh(dir_, "$R a.scn --out ref").status, 0);
    struct Case {
        const char* name;
        const char* command;
    } cases[] = {
        {"stdout closed", "$R b.scn --out o --expect ref >&-"},
        {"stderr closed", "$R b.scn --out o --expect ref 2>&-"},
        {"both closed", "$R b.scn --out o --expect ref >&- 2>&-"},
        {"stdout a pipe closed early", "$R b.scn --out o --expect ref | true; exit ${PIPESTATUS[0]}"},
        {"stderr a pipe closed early", "$R b.scn --out o --expect ref 2>&1 >/dev/null | true; exit ${PIPESTATUS[0]}"},
    };
    for (const Case& c : cases) {
        const Outcome o = sh(dir_, c.command);
        EXPECT_EQ(o.status, 2) << c.name;
        const std::string trace = slurp(dir_ + "/o/trace.vcd");
        EXPECT_EQ(trace.find("twin-run"), std::string::npos) << c.name;
        EXPECT_EQ(trace.find("differs"), std::string::npos) << c.name;
        EXPECT_EQ(trace.substr(0, 9), "$timescal") << c.name;
        EXPECT_NE(slurp(dir_ + "/o/report.json").find("\"verdict\": \"differ\""), std::string::npos) << c.name;
    }
}

// A second run into a folder in use is refused; SIGTERM and SIGINT end a run with one line, status
// 128 + signal, and no temporary file left.
TEST_F(Hostile, SecondRunAndStopSignals) {
    write("long.scn", "trace PF7 PF8\nat 800ms\ndown 500 110\nmove 900 110 over 600s\nup\n");
    write("s.scn", kOnePicture);
    for (const char* sig : {"TERM", "INT"}) {
        const std::string script = std::string("$R long.scn --out o 2> first.err & p=$!; ") +
                                   "for i in $(seq 100); do ls o/trace.vcd.*.part >/dev/null 2>&1 && break; sleep 0.1; done; " +
                                   "$R s.scn --out o; echo \"second $?\" > second; kill -" + sig +
                                   " $p; wait $p; echo \"first $?\" > first; ls -A o > left";
        sh(dir_, script);
        EXPECT_EQ(slurp(dir_ + "/second"), "second 73\n") << sig;
        EXPECT_EQ(slurp(dir_ + "/first"), std::string("first ") + (sig == std::string("TERM") ? "143" : "130") + "\n");
        EXPECT_EQ(slurp(dir_ + "/first.err"), std::string("twin-run: stopped by SIG") + sig + " (no results written)\n");
        EXPECT_EQ(slurp(dir_ + "/left"), "") << sig;
        EXPECT_NE(slurp(dir_ + "/sh.err").find("is in use by another run"), std::string::npos) << sig;
    }
}

// Links planted at names a run might use: never followed, the file they point at stays as it was.
TEST_F(Hostile, PlantedLinksAreNotFollowed) {
    write("s.scn", std::string("trace PF7\n") + kOnePicture);
    write("victim", "precious\n");
    const Outcome o = sh(dir_, "mkdir -p o && for n in p.png.part trace.vcd.part report.json.part .write-check console.txt.part; "
                               "do ln -s ../victim o/$n; done && $R s.scn --out o");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(dir_ + "/victim"), "precious\n");
    Picture p;
    EXPECT_TRUE(readPng(dir_ + "/o/p.png", p));
}

// Text that reaches a page or a terminal: a scenario path that opens a comment and a script stays data
// in report.html; a reference path with an escape sequence is shown escaped.
TEST_F(Hostile, TextCannotBreakThePageOrTheTerminal) {
    write("x<!--<script>/s.scn", kOnePicture);
    const Outcome o = sh(dir_, "$R \"x<!--<script>/s.scn\" --out o");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string page = slurp(dir_ + "/o/report.html");
    const size_t data = page.find("id=\"report-data\">");
    ASSERT_NE(data, std::string::npos);
    const size_t end = page.find("</script>", data);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(page.substr(data, end - data).find('<'), std::string::npos);
    EXPECT_NE(page.find("x\\u003c!--\\u003cscript>/s.scn"), std::string::npos);

    write("e.scn", "at 700ms\npicture p expect \x1b[31mred.png\nrun 50ms\n");
    const Outcome e = sh(dir_, "$R e.scn --out e");
    EXPECT_EQ(e.status, 65);
    EXPECT_EQ(e.err.find('\x1b'), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("\\x1B[31mred.png"), std::string::npos) << e.err;
}

// report.json's layout, built here from the parsed document: top-level keys one per line, lists of
// records one record per line, everything else on one line ("key": value, items ", " apart).
void laidOut(const nlohmann::ordered_json& j, int depth, std::string& o) {
    using Json = nlohmann::ordered_json;
    if (j.is_object() && !j.empty()) {
        const bool top = depth == 0;
        o += top ? "{\n" : "{";
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            o += first ? "" : top ? ",\n" : ", ";
            first = false;
            o += (top ? "  " : "") + Json(key).dump() + ": ";
            laidOut(value, depth + 1, o);
        }
        o += top ? "\n}" : "}";
    } else if (j.is_array() && !j.empty() && j.front().is_object()) {
        const std::string indent(size_t(depth) * 2, ' ');
        o += "[\n";
        for (size_t i = 0; i < j.size(); ++i) {
            o += indent + "  ";
            laidOut(j[i], depth + 1, o);
            o += i + 1 < j.size() ? ",\n" : "\n" + indent + "]";
        }
    } else if (j.is_array() && !j.empty()) {
        o += "[";
        for (size_t i = 0; i < j.size(); ++i) {
            o += i ? ", " : "";
            laidOut(j[i], depth + 1, o);
        }
        o += "]";
    } else {
        o += j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// The report as written a record at a time is the whole document: parsed back and laid out again it is
// the same bytes; its finger events are the scenario's; the page's data is report.json's text with every
// "<" written as \u003c. Scenario paths that would close or comment the page's script element, or carry
// control characters, stay data in both.
TEST_F(Hostile, StreamedReportIsTheWholeDocument) {
    const char* const scenario = "at 800ms\ndown 242 111\nmove 863 111 over 200ms\nwait 100ms\nup\nrun 100ms\n";
    const std::string paths[] = {"s.scn", "a</script>b/s.scn", "c<!--<script>d/s.scn", "e\x1b[31mf/s.scn", "g\nh/s.scn",
                                 "i</SCRIPT ><!-- -->/s.scn"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        write(path, scenario);
        write("path", path);
        fs::remove_all(dir_ + "/o");
        const Outcome o = sh(dir_, "$R \"$(cat path)\" --out o");
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string text = slurp(dir_ + "/o/report.json");
        const auto r = nlohmann::ordered_json::parse(text, nullptr, false);
        ASSERT_TRUE(r.is_object());
        std::string again;
        laidOut(r, 0, again);
        EXPECT_EQ(again + "\n", text);
        EXPECT_EQ(r["scenario"], path);

        // down, 13 moves (200 ms in 16 ms steps) on line 3 ending at x 863 and 1000 ms, up at 1100 ms.
        const auto& events = r["touch_events"];
        ASSERT_EQ(events.size(), 15u);
        EXPECT_EQ(events[0]["kind"], "down");
        EXPECT_EQ(events[0]["at_ms"], 800);
        EXPECT_EQ(events[0]["scenario_line"], 2);
        for (size_t i = 1; i < 14; ++i) {
            EXPECT_EQ(events[i]["kind"], "move");
            EXPECT_EQ(events[i]["scenario_line"], 3);
            EXPECT_GT(events[i]["at_ms"].get<double>(), events[i - 1]["at_ms"].get<double>());
        }
        EXPECT_EQ(events[13]["x"], 863);
        EXPECT_EQ(events[13]["at_ms"], 1000);
        EXPECT_EQ(events[14]["kind"], "up");
        EXPECT_EQ(events[14]["at_ms"], 1100);
        EXPECT_EQ(r["frames"].size(), r["frames_rendered"]);

        const std::string page = slurp(dir_ + "/o/report.html");
        const std::string open = "<script type=\"application/json\" id=\"report-data\">";
        const size_t data = page.find(open);
        ASSERT_NE(data, std::string::npos);
        const size_t end = page.find("</script>", data + open.size());
        ASSERT_NE(end, std::string::npos);
        std::string safe;
        for (const char c : text) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
        EXPECT_EQ(page.substr(data + open.size(), end - data - open.size()), safe);
        EXPECT_EQ(page.find("<!--", data), std::string::npos);
        EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
    }
}

// A reference far larger than the panel: its size comes from its header, the picture differs, and the
// run stays within a memory limit that decoding it (16384 x 16384) would break.
TEST_F(Hostile, HugeReferenceIsJudgedByItsHeader) {
    write("s.scn", kOnePicture);
    write("big.py", "import struct, sys, zlib\n"
                    "w = h = 16384\n"
                    "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
                    "z = zlib.compressobj(9)\n"
                    "row = bytes(1 + 3 * w)\n"
                    "data = b''.join(z.compress(row) for _ in range(h)) + z.flush()\n"
                    "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))"
                    " + chunk(b'IDAT', data) + chunk(b'IEND', b''))\n");
    const Outcome made = sh(dir_, "mkdir -p refs && python3 big.py > refs/p.png");
    ASSERT_EQ(made.status, 0) << made.err;
    const Outcome o = sh(dir_, "ulimit -v 1500000; $R s.scn --out o --expect refs");
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(slurp(dir_ + "/o/report.json").find("\"verdict\": \"differ\""), std::string::npos) << o.err;
}

// Writes `p` as an 8-bit RGB PNG.
bool writePng(const std::string& path, const Picture& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(size_t(p.width) * 3);
        for (uint32_t y = 0; y < p.height; ++y) {
            for (uint32_t x = 0; x < p.width; ++x)
                for (int c = 0; c < 3; ++c) row[3 * x + size_t(c)] = png_byte(p.at(int(x), int(y)) >> (16 - 8 * c));
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

// One pixel, one channel, one step: found wherever it is, the corners and the last row and column
// included, in each channel, with the box exactly on that pixel.
TEST_F(Hostile, OnePixelOneChannelDifferencesAreFound) {
    write("s.scn", kOnePicture);
    ASSERT_EQ(sh(dir_, "$R s.scn --out rec").status, 0);
    Picture recorded;
    ASSERT_TRUE(readPng(dir_ + "/rec/p.png", recorded));
    const int w = int(recorded.width), h = int(recorded.height);
    struct Case {
        int x, y, channel; // 0 red, 1 green, 2 blue
    } cases[] = {{0, 0, 2}, {w - 1, h - 1, 2}, {w - 1, 0, 1}, {0, h - 1, 0}, {w / 2, h - 1, 2}, {w - 1, h / 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " channel " << c.channel);
        Picture ref = recorded;
        ref.px[size_t(c.y) * ref.width + size_t(c.x)] ^= 1u << (16 - 8 * c.channel);
        fs::create_directories(dir_ + "/ref");
        ASSERT_TRUE(writePng(dir_ + "/ref/p.png", ref));
        const Outcome o = sh(dir_, "$R s.scn --out o --expect ref");
        EXPECT_EQ(o.status, 2) << o.err;
        const std::string line = "1 pixels in x " + std::to_string(c.x) + ".." + std::to_string(c.x) + ", y " +
                                 std::to_string(c.y) + ".." + std::to_string(c.y) + " (1 x 1 box)";
        EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
    }
}

// The file size limit just below a picture's size: the write fails at the final flush and close, never
// during encoding; the picture must still not stay under its final name.
TEST_F(Hostile, AWriteFailingAtTheFinalFlushLeavesNoPicture) {
    write("s.scn", kOnePicture);
    ASSERT_EQ(sh(dir_, "$R s.scn --out a").status, 0);
    const uintmax_t size = fs::file_size(dir_ + "/a/p.png");
    const uintmax_t blocks = (size - 1) / 1024; // ulimit -f counts 1024-byte blocks: the last one cut
    const Outcome o = sh(dir_, "trap \"\" XFSZ; ulimit -f " + std::to_string(blocks) + "; $R s.scn --out b");
    EXPECT_EQ(o.status, 73) << o.err;
    EXPECT_NE(o.err.find("cannot write b/p.png: File too large"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir_ + "/b/p.png"));
    EXPECT_EQ(sh(dir_, "ls b | grep -c part").out, "0\n");
}

} // namespace

namespace {

// A run long enough to act on while it runs (a drag over 30 s of simulated time), tracing a pin so its
// trace's temporary file shows that it has started, with a picture at its end.
const char* const kLongRun = "trace PF7\nat 800ms\ndown 500 110\nmove 900 110 over 30s\nup\nat 31s\npicture p\nrun 50ms\n";

// Waits (up to 10 s) for a file matching `pattern` in the shell, then runs `then`.
std::string whenExists(const std::string& pattern, const std::string& then) {
    return "for i in $(seq 100); do ls " + pattern + " >/dev/null 2>&1 && break; sleep 0.1; done; " + then;
}

} // namespace

// Every output path is checked before the run: a missing folder, or a folder where a file goes, is one
// line naming it and status 73 before anything runs (no console written); nothing is removed, an empty
// folder named as a file included. --profile and --coverage are checked before the image is read.
TEST_F(Hostile, OutputsAreCheckedBeforeTheRun) {
    write("s.scn", "at 300ms\nrun 600s\n");
    struct Case {
        const char* options;
        const char* line;
    } cases[] = {
        {"--junit nowhere/j.xml", "twin-run: cannot write nowhere/j.xml: No such file or directory\n"},
        {"--junit empty", "twin-run: cannot write empty: Is a directory\n"},
        {"--junit empty/", "twin-run: cannot write empty/: Is a directory\n"},
        {"--bus-log nowhere/b.log", "twin-run: cannot write nowhere/b.log: No such file or directory\n"},
        {"--bus-log empty", "twin-run: cannot write empty: Is a directory\n"},
        {"--junit o/console.txt/j.xml", "twin-run: cannot write o/console.txt/j.xml: Not a directory\n"},
        {"--image /dev/null --profile nowhere/p.out", "twin-run: cannot write nowhere/p.out: No such file or directory\n"},
        {"--image /dev/null --coverage empty", "twin-run: cannot write empty: Is a directory\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_ + "/o");
        fs::create_directories(dir_ + "/empty");
        write("o/console.txt", "an earlier run's\n");
        const Outcome o = sh(dir_, std::string("timeout 60 $R s.scn --out o ") + c.options);
        EXPECT_EQ(o.status, 73) << c.options << "\n" << o.err;
        EXPECT_EQ(o.err, c.line) << c.options;
        EXPECT_TRUE(fs::is_directory(dir_ + "/empty")) << c.options;
        EXPECT_EQ(slurp(dir_ + "/o/console.txt"), "an earlier run's\n") << c.options;
    }
}

// An optional output that cannot be written at the end (its folder gone during the run): one line, status
// 73, and the run's results (report, console, pictures) stay written.
TEST_F(Hostile, AFailingOptionalOutputKeepsTheResults) {
    write("s.scn", kLongRun);
    fs::create_directories(dir_ + "/j");
    const Outcome o = sh(dir_, "$R s.scn --out o --junit j/junit.xml & p=$!; " +
                                   whenExists("o/trace.vcd.*.part", "rmdir j; wait $p"));
    EXPECT_EQ(o.status, 73) << o.err;
    EXPECT_NE(o.err.find("twin-run: cannot write j/junit.xml: No such file or directory (the run's other results "
                         "are written)\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(lineCount(o.err), 1u) << o.err;
    for (const char* f : {"report.json", "report.html", "console.txt", "trace.vcd", "p.png"})
        EXPECT_TRUE(fs::is_regular_file(dir_ + "/o/" + f)) << f;
}

// A file size limit kills no run, whether or not the caller ignores SIGXFSZ: the write fails with its one
// line and status 73, and no picture stays under its final name.
TEST_F(Hostile, AFileSizeLimitIsAWriteFailure) {
    write("s.scn", kOnePicture);
    for (const char* ignore : {"trap \"\" XFSZ; ", ""}) {
        fs::remove_all(dir_ + "/b");
        const Outcome o = sh(dir_, std::string(ignore) + "ulimit -f 8; $R s.scn --out b");
        EXPECT_EQ(o.status, 73) << ignore << o.err;
        EXPECT_EQ(o.err, "twin-run: cannot write b/p.png: File too large\n") << ignore;
        EXPECT_FALSE(fs::exists(dir_ + "/b/p.png")) << ignore;
        EXPECT_EQ(sh(dir_, "ls b | grep -c part").out, "0\n") << ignore;
    }
}

// A run stopped after it took a picture: the picture was held under its temporary name, so nothing is
// left under a final name as if the run were complete, and the line says that no results were written.
TEST_F(Hostile, AStoppedRunLeavesNoPictures) {
    write("s.scn", "at 900ms\npicture early\nat 1s\ndown 500 110\nmove 900 110 over 600s\nup\n");
    const Outcome o = sh(dir_, "$R s.scn --out o 2> first.err & p=$!; " +
                                   whenExists("o/early.png*", "kill -TERM $p; wait $p; echo $? > status; ls -A o > left"));
    EXPECT_EQ(slurp(dir_ + "/status"), "143\n");
    EXPECT_EQ(slurp(dir_ + "/first.err"), "twin-run: stopped by SIGTERM (no results written)\n");
    EXPECT_EQ(slurp(dir_ + "/left"), "");
}

// A FIFO in the place of any input is refused at once (the guard's timeout would give 124): the
// scenario, the image, an expected picture, a report or a picture compared by twin-compare.
TEST_F(Hostile, FifosAreRefusedAtOnce) {
    write("s.scn", kOnePicture);
    ASSERT_EQ(sh(dir_, "$R s.scn --out run").status, 0);
    ASSERT_EQ(sh(dir_, "mkdir -p ref fiforeport fifopicture && mkfifo f ref/p.png fiforeport/report.json && "
                       "cp run/report.json fifopicture/ && mkfifo fifopicture/p.png").status, 0);
    struct Case {
        const char* command;
        int status;
        const char* message;
    } cases[] = {
        {"$R f --out o", 65, "f: cannot read the scenario: not a regular file"},
        {"$R s.scn --out o --image f", 66, "f: not a regular file"},
        {"$R s.scn --out o --expect ref", 2, "cannot read ref/p.png: not a regular file"},
        {"$C run fiforeport --out c", 66, "cannot read fiforeport/report.json: not a regular file"},
        {"$C run fifopicture --out c", 1, "cannot read fifopicture/p.png: not a regular file"},
    };
    for (const Case& c : cases) {
        const Outcome o = sh(dir_, std::string("timeout 10 ") + c.command);
        EXPECT_EQ(o.status, c.status) << c.command << "\n" << o.err;
        EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << c.command << "\n" << o.out << o.err;
    }
}

// The verdicts as JUnit XML from a scenario whose path holds XML's markup characters, a byte that is not
// UTF-8 and U+FFFE: a real XML parser reads the file, and the suite's name is the path with the two
// characters XML cannot hold replaced (U+FFFD); the failure's text is its message.
TEST_F(Hostile, JUnitOfAnyPathIsWellFormed) {
    const std::string folder = "x&<\"\xFF\xEF\xBF\xBE";
    write(folder + "/s.scn", kOtherPicture);
    write("r.scn", kOnePicture);
    ASSERT_EQ(sh(dir_, "$R r.scn --out ref").status, 0);
    const Outcome o = sh(dir_, "$R x*/s.scn --out o --expect ref --junit j.xml");
    ASSERT_EQ(o.status, 2) << o.err;
    const Outcome p = sh(dir_, "python3 -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                               "s = r.find(\\\"testsuite\\\"); f = s.find(\\\"testcase/failure\\\"); "
                               "sys.stdout.buffer.write((s.get(\\\"name\\\") + \\\"|\\\" + f.get(\\\"message\\\")).encode())\" j.xml");
    ASSERT_EQ(p.status, 0) << p.err << slurp(dir_ + "/j.xml");
    const std::string shown = "x&<\"\xEF\xBF\xBD\xEF\xBF\xBD/s.scn";
    EXPECT_EQ(p.out.substr(0, shown.size() + 1), shown + "|") << p.out;
    EXPECT_NE(p.out.find("|" + shown + ":5: picture 'p' differs from ref/p.png"), std::string::npos) << p.out;
}

// twin-compare under reports that are not what a run writes, and lists of different lengths: each is one
// line and its own status, nothing written outside --out, nothing removed there either.
TEST_F(Hostile, CompareHoldsToItsInputs) {
    write("a/report.json", "{\"x\": 1, \"touch_events\": [{\"t\": 1}, {\"t\": 2}], \"pictures\": []}");
    write("victim.diff.png", "precious\n");
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
    struct Case {
        const char* name;
        std::string report; // B's report.json ("" makes it a folder)
        int status;
        const char* message;
    } cases[] = {
        {"one more record", "{\"x\": 1, \"touch_events\": [{\"t\": 1}, {\"t\": 2}, {\"t\": 3}], \"pictures\": []}", 1,
         "twin-compare: touch_events: 2 records vs 3 records (1 differ, first at [2])"},
        {"one record fewer", "{\"x\": 1, \"touch_events\": [{\"t\": 1}], \"pictures\": []}", 1,
         "twin-compare: touch_events: 2 records vs 1 records (1 differ, first at [1])"},
        {"the same", "{\"x\": 1, \"touch_events\": [{\"t\": 1}, {\"t\": 2}], \"pictures\": []}", 0, "the runs agree"},
        {"nested 100000 deep", deep, 66, "b/report.json: not a report (nested deeper than 64 levels)"},
        {"a folder", "", 66, "cannot read b/report.json: it is a directory"},
        {"a picture outside the run", "{\"pictures\": [{\"name\": \"p\", \"file\": \"../../../../dev/zero\"}]}", 66,
         "b/report.json: not a report (a picture named '../../../../dev/zero', not a plain file name)"},
        {"a picture name that climbs", "{\"pictures\": [{\"name\": \"../victim\", \"file\": \"p.png\"}]}", 66,
         "b/report.json: not a report (a picture named '../victim', not a plain file name)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_ + "/b");
        if (c.report.empty()) fs::create_directories(dir_ + "/b/report.json");
        else write("b/report.json", c.report);
        const Outcome o = sh(dir_, "timeout 10 $C a b --out c");
        EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.out << o.err;
        EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << c.name << "\n" << o.out << o.err;
        if (c.status == 66) {
            EXPECT_EQ(lineCount(o.err), 1u) << c.name << "\n" << o.err;
        }
        EXPECT_EQ(slurp(dir_ + "/victim.diff.png"), "precious\n") << c.name;
    }
}
