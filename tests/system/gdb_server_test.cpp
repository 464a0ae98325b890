// The image twin's gdb server (twin-run --image --gdb PORT) driven by Debian's gdb-multiarch in batch
// mode and by a bare socket that speaks the protocol by hand:
//  - the demo under gdb: a breakpoint in the slider's drag handler, a backtrace with source lines, the
//    vector table, a watchpoint on the slider's value that fires while the scenario drags, steps,
//    continue to the end; its pictures and image figures equal a run without gdb (time stands still
//    while halted);
//  - bad input: a port in use, a malformed packet, the debugger gone mid-run, a second client, each one
//    clean line and no hang; Ctrl-C while running;
//  - faults halt the core with gdb attached, named with the source line from the image's debug
//    information.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system_files.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kOut = std::string(SYSTEM_OUT_DIR) + "/gdb";
const std::string kDemo = std::string(SCENARIO_DIR) + "/demo.scn";

// twin-run in the background, its output into a file.
struct Child {
    pid_t pid = -1;
    std::string log;
};

Child spawn(const std::vector<std::string>& args, const std::string& log) {
    Child c;
    c.log = log;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// The exit status, or -1 after killing it when it took longer than `seconds` (a hang).
int finish(Child& c, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return -1;
}

// The port twin-run serves on (it picks a free one with --gdb 0 and says so), 0 if it never does.
int servedPort(const Child& c) {
    const std::string said = "waiting for the debugger on 127.0.0.1:";
    for (const auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
        const std::string text = slurp(c.log);
        if (const size_t at = text.find(said); at != std::string::npos) return std::atoi(text.c_str() + at + said.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// A line of `text` holding all of `parts`, in order; "" if none.
std::string lineWith(const std::string& text, const std::vector<std::string>& parts) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t at = 0;
        bool all = true;
        for (const auto& p : parts) {
            at = line.find(p, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
            at += p.size();
        }
        if (all) return line;
    }
    return "";
}

std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    char buf[4096];
    size_t n;
    while (pipe && (n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A packet framed with its checksum.
std::string packet(const std::string& payload) {
    unsigned sum = 0;
    for (char ch : payload) sum += uint8_t(ch);
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02x", sum & 0xFF);
    return "$" + payload + "#" + cs;
}

// A client that speaks the protocol by hand.
class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client() { hangUp(); }
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // What arrives until `until` is in it (or the peer closes, or 10 s pass).
    std::string receive(const std::string& until) {
        for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
            if (got_.find(until) != std::string::npos) break;
            if (!readSome(100) && closed_) break;
        }
        return got_;
    }
    // Takes what arrives within `ms`; false when nothing did.
    bool readSome(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        got_.append(buf, size_t(n));
        return true;
    }
    // Sends a packet (acknowledging what came before) and returns the payload of the reply that follows,
    // past gdb's console output ("" if none comes within 10 s).
    std::string ask(const std::string& payload) {
        size_t from = got_.size();
        send("+" + packet(payload));
        for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && !closed_;) {
            const size_t start = got_.find('$', from);
            const size_t hash = start == std::string::npos ? std::string::npos : got_.find('#', start);
            if (hash != std::string::npos && hash + 2 < got_.size()) {
                const std::string reply = got_.substr(start + 1, hash - start - 1);
                if (reply.empty() || reply[0] != 'O' || reply == "OK") return reply;
                from = hash + 3;
                continue;
            }
            if (!readSome(100) && closed_) break;
        }
        return "";
    }
    bool closedByPeer() {
        receive("\x01never");
        return closed_;
    }
    void hangUp() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string got_;
    bool closed_ = false;
};

bool haveGdb() { return std::string(GDB).size() > 0 && fs::exists(GDB); }

// Each test in a folder of its own (ctest runs them in parallel processes).
class GdbServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(FIRMWARE_IMAGE)) GTEST_SKIP() << "no firmware image " << FIRMWARE_IMAGE << " (target build)";
        dir_ = kOut + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ + "/short.scn") << "run 2s\n";
    }
    Child serve(const std::string& name, const std::string& scenario, const std::string& image = FIRMWARE_IMAGE,
                const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{TWIN_RUN, scenario, "--image", image, "--gdb", "0", "--out", dir_ + "/" + name};
        args.insert(args.end(), more.begin(), more.end());
        return spawn(args, dir_ + "/" + name + ".log");
    }
    // A run of two seconds serving gdb, and the port it serves on (0 when it never says).
    Child serveShort(const std::string& name, int& port) {
        Child twin = serve(name, dir_ + "/short.scn");
        port = servedPort(twin);
        return twin;
    }
    // The run's pictures and the image's figures are those of the demo without a debugger.
    void expectSameAsPlain(const std::string& name) {
        Child c = spawn({TWIN_RUN, kDemo, "--image", FIRMWARE_IMAGE, "--out", dir_ + "/plain"}, dir_ + "/plain.log");
        ASSERT_EQ(finish(c, 600), 0) << slurp(c.log);
        const std::string dir = dir_ + "/" + name;
        int pictures = 0;
        for (const auto& e : fs::directory_iterator(dir_ + "/plain"))
            if (e.path().extension() == ".png") {
                ++pictures;
                EXPECT_EQ(slurp(e.path().string()), slurp(dir + "/" + e.path().filename().string())) << e.path();
            }
        EXPECT_EQ(pictures, 6);
        const auto a = nlohmann::json::parse(slurp(dir_ + "/plain/report.json"));
        const auto b = nlohmann::json::parse(slurp(dir + "/report.json"));
        for (const char* k : {"instructions", "exceptions_entered", "idle_jumps", "stack_high_water_bytes", "faults"})
            EXPECT_EQ(a["image"][k], b["image"][k]) << k;
        for (const char* k : {"simulated_ms", "frames", "touch_latency_ms", "touch_events", "panel_changes", "dma2d"})
            EXPECT_EQ(a[k], b[k]) << k;
    }
    std::string dir_;
};

// ---------------------------------------------------------------- gdb-multiarch on the demo
TEST_F(GdbServer, DemoSessionInGdbMultiarch) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch missing (scripts/setup.sh installs it)";
    Child twin = serve("demo", kDemo);
    const int port = servedPort(twin);
    ASSERT_NE(port, 0) << slurp(twin.log);
    const std::string script = dir_ + "/demo.gdb";
    {
        std::ofstream s(script);
        s << "set pagination off\nset confirm off\n"
          << "target remote 127.0.0.1:" << port << "\n"
          << "monitor time\n"
          << "break gui::Slider::handleDragEvent\n"
          << "continue\n"
          << "backtrace\n"
          << "x/4xw 0x08000000\n"
          // The SDRAM past the frame buffer, unaligned: the debugger's own accesses, not the core's.
          << "set {unsigned short}0xd0700001 = 0xbeef\n"
          << "x/2xb 0xd0700001\n"
          << "delete\n"
          << "watch -l this->currentValue\n"
          << "continue\n"
          << "delete\n"
          << "stepi\nstepi\nstepi\n"
          << "info registers pc xpsr msp\n"
          << "monitor next-event\n"
          << "continue\n";
    }
    const std::string out = run("timeout 300 " + std::string(GDB) + " -batch -nx -x " + script + " " + FIRMWARE_IMAGE);
    EXPECT_EQ(finish(twin, 300), 0) << slurp(twin.log);
    std::ofstream(dir_ + "/demo-gdb.txt") << out;

    EXPECT_NE(out.find("virtual time 0.000000 ms"), std::string::npos) << out;
    EXPECT_NE(out.find("Breakpoint 1, gui::Slider::handleDragEvent"), std::string::npos) << out;
    // The backtrace names source files and lines, up to main.
    EXPECT_NE(lineWith(out, {"#1 ", " in gui::Screen::handleDragEvent ", " at ", "Screen.cpp:"}), "") << out;
    EXPECT_NE(lineWith(out, {"main () at ", "main.cpp:"}), "") << out;
    // The vector table: the stack's top (the end of AXI SRAM), then Reset_Handler's address in Thumb state.
    std::istringstream vectors(lineWith(out, {"0x8000000 <board_vectorTable>:"}).substr(30));
    uint32_t top = 0, reset = 0;
    vectors >> std::hex >> top >> reset;
    EXPECT_EQ(top, 0x24080000u) << out;
    EXPECT_EQ(reset & 0xFFF00001u, 0x08000001u) << out;
    EXPECT_NE(lineWith(out, {"0xd0700001:", "0xef", "0xbe"}), "") << out;
    // The watchpoint fires while the scenario drags: the knob's value changes from 0.
    EXPECT_NE(out.find("Hardware watchpoint 2: -location this->currentValue\n\nOld value = 0\nNew value = "), std::string::npos)
        << out;
    EXPECT_NE(lineWith(out, {"pc ", "0x800"}), "") << out;
    EXPECT_NE(out.find("next scenario event at"), std::string::npos) << out;
    EXPECT_NE(out.find("[Inferior 1 (Remote target) exited normally]"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    expectSameAsPlain("demo");
}

// ---------------------------------------------------------------- bad input
TEST_F(GdbServer, PortInUseIsOneLine) {
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(held, 1), 0);
    socklen_t len = sizeof a;
    getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    Child c = spawn({TWIN_RUN, dir_ + "/short.scn", "--image", FIRMWARE_IMAGE, "--gdb", port, "--out", dir_ + "/inuse"},
                    dir_ + "/inuse.log");
    EXPECT_EQ(finish(c, 60), 69);
    close(held);
    EXPECT_EQ(slurp(c.log), "twin-run: gdb: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");

    // Without --image there is nothing to serve.
    Child d = spawn({TWIN_RUN, dir_ + "/short.scn", "--gdb", "0", "--out", dir_ + "/noimage"}, dir_ + "/noimage.log");
    EXPECT_EQ(finish(d, 60), 64);
    EXPECT_EQ(count(slurp(d.log), "\n"), 1u) << slurp(d.log);
}

TEST_F(GdbServer, MalformedPacketIsAskedAgain) {
    int port = 0;
    Child twin = serveShort("malformed", port);
    ASSERT_NE(port, 0) << slurp(twin.log);
    Client c(port);
    ASSERT_TRUE(c.connected());
    c.send("$g#00");        // the bytes sum to 0x67
    EXPECT_EQ(c.receive("-"), "-");
    c.send("$?#3f");
    EXPECT_EQ(c.receive("#d7"), "-+$T05thread:1;#d7");
    c.send("+$c#63");
    c.receive("-+$T05thread:1;#d7+");
    c.hangUp();
    EXPECT_EQ(finish(twin, 120), 0) << slurp(twin.log);
    const std::string log = slurp(twin.log);
    EXPECT_EQ(count(log, "twin: gdb: malformed packet from the debugger: checksum 0x00, the bytes sum to 0x67, in the "
                         "packet \"g\" (asked again)\n"),
              1u)
        << log;
    EXPECT_EQ(count(log, "twin: gdb: the debugger disconnected at "), 1u) << log;
}

TEST_F(GdbServer, DebuggerGoneMidRunTheRunGoesOn) {
    Child twin = serve("gone", kDemo);
    const int port = servedPort(twin);
    ASSERT_NE(port, 0) << slurp(twin.log);
    {
        Client c(port);
        ASSERT_TRUE(c.connected());
        c.send("$Z0,800b8a6,2#"); // half a packet: never finished
        c.send("\x01");
        c.hangUp();
    }
    // Gone while halted before the first instruction; a second debugger comes, resumes and goes too.
    {
        for (const auto end = Clock::now() + std::chrono::seconds(30);
             Clock::now() < end && slurp(twin.log).find("the run goes on") == std::string::npos;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Client c(port);
        ASSERT_TRUE(c.connected());
        c.send("$c#63");
        c.receive("+");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.hangUp();
    }
    EXPECT_EQ(finish(twin, 300), 0) << slurp(twin.log);
    const std::string log = slurp(twin.log);
    EXPECT_GE(count(log, "twin: gdb: the debugger disconnected at "), 1u) << log;
    expectSameAsPlain("gone");
}

TEST_F(GdbServer, SecondClientIsRefused) {
    int port = 0;
    Child twin = serveShort("second", port);
    ASSERT_NE(port, 0) << slurp(twin.log);
    Client first(port);
    ASSERT_TRUE(first.connected());
    first.send("$?#3f");
    first.receive("#d7");
    Client second(port);
    ASSERT_TRUE(second.connected()); // accepted by the system, then closed by the server
    EXPECT_TRUE(second.closedByPeer());
    first.send("+$qC#b4");
    EXPECT_NE(first.receive("$QC1#c5").find("$QC1#c5"), std::string::npos);
    first.send("+$D#44");
    EXPECT_NE(first.receive("$OK#9a").find("$OK#9a"), std::string::npos);
    first.hangUp();
    EXPECT_EQ(finish(twin, 120), 0) << slurp(twin.log);
    const std::string log = slurp(twin.log);
    EXPECT_EQ(count(log, "twin: gdb: a second debugger from 127.0.0.1:"), 1u) << log;
    EXPECT_EQ(count(log, "refused (the one from 127.0.0.1:"), 1u) << log;
    EXPECT_EQ(count(log, "twin: gdb: the debugger detached at "), 1u) << log;
}

// The chip's breakpoint unit compares 8 instruction addresses and its watchpoint unit 4 data ranges
// (write, read and access watchpoints alike): over the protocol the ninth hardware breakpoint and the
// fifth watchpoint are refused, and a freed one is taken again. Then a write watchpoint on the stack's
// top halfword: the first store that covers it starts below it (a push of whole words), and it still
// halts the core, naming the watched address.
TEST_F(GdbServer, BreakpointAndWatchpointLimitsAndAStoreFromBelowTheRange) {
    int port = 0;
    Child twin = serveShort("limits", port);
    ASSERT_NE(port, 0) << slurp(twin.log);
    Client c(port);
    ASSERT_TRUE(c.connected());
    auto ask = [&c](const std::string& body) { return c.ask(body); };
    auto at = [](uint32_t address) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%x", address);
        return std::string(buf);
    };
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ask("Z1," + at(0x08000100 + 4 * i) + ",2"), "OK") << "breakpoint " << i + 1;
    EXPECT_EQ(ask("Z1,8000200,2"), "E02") << "a ninth hardware breakpoint";
    EXPECT_EQ(ask("z1,8000100,2"), "OK");
    EXPECT_EQ(ask("Z1,8000200,2"), "OK") << "the eighth again, after one was removed";
    EXPECT_EQ(ask("z1,8000200,2"), "OK");
    for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(ask("z1," + at(0x08000100 + 4 * i) + ",2"), "OK");

    const char* const watches[] = {"2,24000000,4", "3,24000010,4", "4,24000020,4", "2,24000030,1"};
    for (const char* w : watches) EXPECT_EQ(ask(std::string("Z") + w), "OK") << w;
    EXPECT_EQ(ask("Z2,24000040,4"), "E02") << "a fifth watchpoint";
    EXPECT_EQ(ask("Z3,24000040,4"), "E02") << "a fifth watchpoint";
    for (const char* w : watches) EXPECT_EQ(ask(std::string("z") + w), "OK") << w;

    EXPECT_EQ(ask("Z2,2407fffe,2"), "OK");
    const std::string stop = ask("c");
    EXPECT_EQ(stop.rfind("T05watch:2407fffe;", 0), 0u) << stop;
    EXPECT_EQ(ask("D"), "OK");
    c.hangUp();
    EXPECT_EQ(finish(twin, 120), 0) << slurp(twin.log);
}

TEST_F(GdbServer, CtrlCHaltsARunningCore) {
    // Long enough that the core is still running when the interrupt arrives, however fast the machine.
    std::ofstream(dir_ + "/long.scn") << "run 60s\n";
    Child twin = serve("ctrl-c", dir_ + "/long.scn");
    const int port = servedPort(twin);
    ASSERT_NE(port, 0) << slurp(twin.log);
    Client c(port);
    ASSERT_TRUE(c.connected());
    c.send("$c#63");
    c.receive("+");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c.send("\x03");
    EXPECT_NE(c.receive("$T02thread:1;#").find("$T02thread:1;#"), std::string::npos);
    c.send("+$qRcmd,74696d65#02"); // monitor time
    const std::string got = c.receive("$OK#9a");
    EXPECT_NE(got.find("$OK#9a"), std::string::npos) << got;
    c.send("+$D#44");
    c.receive("$OK#9a$OK#9a");
    c.hangUp();
    EXPECT_EQ(finish(twin, 120), 0) << slurp(twin.log);
}

// Ctrl-C in the same write as the continue it interrupts is kept for the running core, not dropped
// with the rest of the read.
TEST_F(GdbServer, CtrlCInTheSameWriteAsContinueHalts) {
    std::ofstream(dir_ + "/long.scn") << "run 60s\n";
    Child twin = serve("ctrl-c-same-write", dir_ + "/long.scn");
    const int port = servedPort(twin);
    ASSERT_NE(port, 0) << slurp(twin.log);
    Client c(port);
    ASSERT_TRUE(c.connected());
    c.send("$c#63\x03");
    const std::string got = c.receive("$T02thread:1;#");
    EXPECT_NE(got.find("$T02thread:1;#"), std::string::npos) << got;
    c.send("+$k#6b");
    c.receive("\x01never");
    EXPECT_EQ(finish(twin, 120), 0) << slurp(twin.log);
}

// The exit gdb is told is the status the run ends with: a fault the image survives (HardFault spins until
// the scenario's end) makes it 6, as for twin-run itself.
TEST_F(GdbServer, ExitSeenByGdbIsTheRunsStatus) {
    std::ofstream(dir_ + "/fault.scn") << "run 300ms\n";
    Child twin = serve("exit-status", dir_ + "/fault.scn", std::string(FAULT_IMAGE_DIR) + "/image_fault_3.elf");
    const int port = servedPort(twin);
    ASSERT_NE(port, 0) << slurp(twin.log);
    Client c(port);
    ASSERT_TRUE(c.connected());
    c.send("$c#63");
    EXPECT_NE(c.receive("$T04thread:1;#").find("$T04thread:1;#"), std::string::npos);
    c.send("+$c#63");
    const std::string got = c.receive("$W06#");
    EXPECT_NE(got.find("$W06#"), std::string::npos) << got;
    c.hangUp();
    EXPECT_EQ(finish(twin, 120), 6) << slurp(twin.log);
}

// A client that sends and never reads: the replies fill the socket's buffers, the write gives up after
// a while, the client is dropped with one line and the run goes on to its end.
TEST_F(GdbServer, ClientThatNeverReadsIsDropped) {
    int port = 0;
    Child twin = serveShort("never-reads", port);
    ASSERT_NE(port, 0) << slurp(twin.log);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096; // a fixed receive buffer: the system does not grow it for a reader that never reads
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // 2,000 requests for 8 KB of flash each: 32 MB of replies, far more than the buffers hold.
    std::string request = "$m8000000,2000#";
    {
        unsigned sum = 0;
        for (char ch : request.substr(1, request.size() - 2)) sum += uint8_t(ch);
        char cs[3];
        std::snprintf(cs, sizeof cs, "%02x", sum & 0xFF);
        request += cs;
    }
    std::string all;
    for (int i = 0; i < 2000; ++i) all += request;
    for (size_t at = 0; at < all.size();) { // never blocks: what does not fit is left unsent
        const ssize_t n = ::send(fd, all.data() + at, all.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        at += size_t(n);
    }
    const int status = finish(twin, 120);
    close(fd);
    const std::string log = slurp(twin.log);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(count(log, "twin: gdb: the debugger read nothing for 5 s at "), 1u) << log;
    EXPECT_EQ(count(log, "twin: gdb: "), 3u) << log; // waiting, attached, dropped
}

// ---------------------------------------------------------------- faults
TEST_F(GdbServer, FaultHaltsAtItsSourceLine) {
    const std::string image = std::string(FAULT_IMAGE_DIR) + "/image_fault_g_3.elf"; // an undefined instruction
    {
        std::ofstream s(dir_ + "/fault.scn");
        s << "run 2300ms\n"; // past the hang time and the start-up allowance before the first refresh
    }
    // Without gdb the report names the source line beside the function.
    Child plain = spawn({TWIN_RUN, dir_ + "/fault.scn", "--image", image, "--hang-after", "100", "--out", dir_ + "/fault-plain"},
                        dir_ + "/fault-plain.log");
    EXPECT_EQ(finish(plain, 120), 6);
    EXPECT_NE(lineWith(slurp(plain.log), {"twin: image: undefined instruction: undefined instruction 0xde07 at PC "
                                          "0x0800004a (fault_here+0x4, ",
                                          "image_faults.S:", "), at "}),
              "")
        << slurp(plain.log);
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch missing";
    Child twin = serve("fault", dir_ + "/fault.scn", image, {"--hang-after", "100"});
    const int port = servedPort(twin);
    ASSERT_NE(port, 0) << slurp(twin.log);
    const std::string out = run("timeout 120 " + std::string(GDB) + " -batch -nx -ex 'target remote 127.0.0.1:" +
                                std::to_string(port) + "' -ex continue -ex 'x/i $pc' -ex continue -ex continue " + image);
    EXPECT_EQ(finish(twin, 120), 6) << slurp(twin.log);
    EXPECT_NE(out.find("Program received signal SIGILL, Illegal instruction.\nfault_here () at "), std::string::npos) << out;
    EXPECT_NE(lineWith(out, {"fault_here () at ", "image_faults.S:"}), "") << out;
    EXPECT_NE(lineWith(out, {"=> 0x800004a <fault_here", "udf"}), "") << out;
    EXPECT_NE(out.find("Program received signal SIGXCPU"), std::string::npos) << out;
    EXPECT_NE(out.find("[Inferior 1 (Remote target) exited with code 06]"), std::string::npos) << out;
}

// ---------------------------------------------------------------- fault and debug registers
// A 32-bit word as gdb's hex shows it (little-endian bytes).
std::string hexWord(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24);
    return buf;
}

struct FaultStatusCase {
    int image;
    uint32_t cfsr, bfar;
};

// After each kind of fault the status registers hold its bits (with BFARVALID and BFAR for a bus
// fault's data address) and HFSR.FORCED: read by the debugger where the fault halts the core, and by
// the image's HardFault handler itself (its loads into r4..r7, seen where the hang later halts it).
TEST_F(GdbServer, FaultStatusRegistersHoldEachFault) {
    std::ofstream(dir_ + "/fault.scn") << "run 2300ms\n";
    const FaultStatusCase cases[] = {
        {1, 0x00008200, 0x60000000}, // read where nothing is: PRECISERR, BFARVALID
        {2, 0x01000000, 0},          // unaligned read of Device memory: UNALIGNED
        {3, 0x00010000, 0},          // UNDEFINSTR
        {6, 0x00008200, 0x40008000}, // read in a register window where no model answers
        {9, 0x01000000, 0},          // unaligned store to Device memory
        {10, 0x01000000, 0},         // unaligned read in a register window
    };
    for (const FaultStatusCase& k : cases) {
        SCOPED_TRACE("image " + std::to_string(k.image));
        const std::string name = "status-" + std::to_string(k.image);
        Child twin = serve(name, dir_ + "/fault.scn",
                           std::string(FAULT_IMAGE_DIR) + "/image_fault_" + std::to_string(k.image) + ".elf",
                           {"--hang-after", "100"});
        const int port = servedPort(twin);
        ASSERT_NE(port, 0) << slurp(twin.log);
        Client c(port);
        ASSERT_TRUE(c.connected());
        EXPECT_EQ(c.ask("c").substr(0, 1), "T");
        // CFSR, HFSR, DFSR (halted once, before the first instruction), MMFAR, BFAR.
        EXPECT_EQ(c.ask("me000ed28,14"), hexWord(k.cfsr) + hexWord(0x40000000) + hexWord(1) + hexWord(0) + hexWord(k.bfar));
        // On into HardFault, which reads them, then spins until the hang check halts it.
        EXPECT_EQ(c.ask("c"), "T18thread:1;");
        EXPECT_EQ(c.ask("p4") + c.ask("p5") + c.ask("p6") + c.ask("p7"),
                  hexWord(k.cfsr) + hexWord(0x40000000) + hexWord(0) + hexWord(k.bfar));
        c.send("+" + packet("k"));
        c.hangUp();
        EXPECT_EQ(finish(twin, 120), 6) << slurp(twin.log);
    }
}

// A bkpt instruction halts to gdb with SIGTRAP, where DHCSR shows the core halted under a debugger
// (C_DEBUGEN, C_HALT, S_REGRDY, S_HALT) and DFSR the breakpoint (and the first halt's HALTED).
TEST_F(GdbServer, BkptInstructionStopsWithSigtrap) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch missing";
    const std::string image = std::string(FAULT_IMAGE_DIR) + "/image_fault_11.elf";
    std::ofstream(dir_ + "/bkpt.scn") << "run 300ms\n";
    Child twin = serve("bkpt", dir_ + "/bkpt.scn", image);
    const int port = servedPort(twin);
    ASSERT_NE(port, 0) << slurp(twin.log);
    const std::string out = run("timeout 120 " + std::string(GDB) + " -batch -nx -ex 'target remote 127.0.0.1:" +
                                std::to_string(port) + "' -ex continue -ex 'x/i $pc' -ex 'p/x *(unsigned*)0xe000edf0' " +
                                "-ex 'p/x *(unsigned*)0xe000ed30' -ex kill " + image);
    EXPECT_EQ(finish(twin, 120), 0) << slurp(twin.log);
    EXPECT_NE(out.find("Program received signal SIGTRAP, Trace/breakpoint trap."), std::string::npos) << out;
    EXPECT_NE(lineWith(out, {"=> 0x800004a <fault_here+4>:", "bkpt", "0x0042"}), "") << out;
    EXPECT_NE(out.find("$1 = 0x30003\n"), std::string::npos) << out;
    EXPECT_NE(out.find("$2 = 0x3\n"), std::string::npos) << out;
}

} // namespace
