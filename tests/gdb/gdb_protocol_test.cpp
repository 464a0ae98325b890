// The debugger's protocol without gdb, a socket or a core: the byte stream cut into packets (checksums,
// escapes, acknowledgements, Ctrl-C, what is malformed), replies framed, and the answers to gdb's
// packets against a fake processor. Checksums and frames in the tables were worked out by hand
// (sum of the bytes as sent, modulo 256), not by the code under test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_target.hpp"
#include "gdb_protocol.hpp"

namespace {

using namespace twin::image::gdb;
using Action = Session::Action;

// ---------------------------------------------------------------- framing
struct Expected {
    Event::Kind kind;
    std::string data; // Packet: the payload; Malformed: a part of the description
};

// One row of the framing table: the raw bytes as they arrive and the events they must produce, in
// order. An empty list means the reader is still waiting for the rest of a packet.
struct FrameCase {
    const char* name;
    std::string bytes;
    std::vector<Expected> events;
};

// Compares event lists in order. The size check leaves this helper at once on a mismatch, so the
// loop cannot index past the shorter list, but the calling test carries on. Descriptions of
// malformed packets are matched by a fragment, so their full wording may change without touching
// the table.
void expectEvents(const std::vector<Event>& got, const std::vector<Expected>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << what << " event " << i;
        if (want[i].kind == Event::Malformed)
            EXPECT_NE(got[i].data.find(want[i].data), std::string::npos) << what << ": " << got[i].data;
        else
            EXPECT_EQ(got[i].data, want[i].data) << what << " event " << i;
    }
}

class Framing : public ::testing::TestWithParam<FrameCase> {};

// Runs each row through two fresh readers, so nothing left over from the first can help or disturb
// the second.
TEST_P(Framing, WholeAndByteByByte) {
    const FrameCase& c = GetParam();
    PacketReader whole;
    std::vector<Event> a;
    whole.feed(c.bytes.data(), c.bytes.size(), a);
    expectEvents(a, c.events, std::string(c.name) + " (whole)");
    // Cut anywhere (TCP may deliver a byte at a time): the same events.
    PacketReader bytewise;
    std::vector<Event> b;
    // Each call hands over a single byte, so the reader has to keep a half-read packet, a pending
    // escape or the first checksum digit from one call to the next.
    for (char ch : c.bytes) bytewise.feed(&ch, 1, b);
    expectEvents(b, c.events, std::string(c.name) + " (byte by byte)");
}

// 100 characters over kMaxPacket, which is beyond the 64 extra that LongestPacketAccepted shows to
// be allowed.
const std::string kLong(kMaxPacket + 100, 'a');
// Gives the oversized body a correct checksum, the byte 0x61 times its length modulo 256, so that
// length is the one reason left to reject it.
std::string longPacket() {
    char sum[4];
    std::snprintf(sum, sizeof sum, "%02x", unsigned((0x61u * kLong.size()) & 0xFF));
    return "$" + kLong + "#" + sum;
}

// The escape rows can be followed by hand: in "$}]#da" the bytes 0x7d and 0x5d sum to 0xda, and
// 0x5d xor 0x20 gives back 0x7d, the brace. In dollar_inside the second '$' ends the broken packet
// and starts a new one, so one input gives a Malformed event and then a good packet. In
// control_bytes_shown the checksum is wrong on purpose (the bytes sum to 0x62), because the
// description is where the control byte must appear as readable text.
INSTANTIATE_TEST_SUITE_P(
    Packets, Framing,
    ::testing::Values(
        FrameCase{"plain", "$g#67", {{Event::Packet, "g"}}},
        FrameCase{"ack", "+", {{Event::Ack, ""}}},
        FrameCase{"nack", "-", {{Event::Nack, ""}}},
        FrameCase{"ctrl_c", "\x03", {{Event::Interrupt, ""}}},
        FrameCase{"ack_then_packet", "+$?#3f", {{Event::Ack, ""}, {Event::Packet, "?"}}},
        FrameCase{"upper_case_checksum", "$m200000fe,4#BA", {{Event::Packet, "m200000fe,4"}}},
        FrameCase{"empty", "$#00", {{Event::Packet, ""}}},
        FrameCase{"checksum_one_off", "$g#68", {{Event::Malformed, "checksum 0x68, the bytes sum to 0x67"}}},
        FrameCase{"checksum_not_hex", "$g#6G", {{Event::Malformed, "not two hex digits"}}},
        FrameCase{"checksum_missing", "$g#", {}},
        FrameCase{"unfinished", "$m2000", {}},
        FrameCase{"escaped_brace", "$}]#da", {{Event::Packet, "}"}}},
        // Binary data: '#' and '$' escaped as '}' and the byte xor 0x20; the checksum covers the escapes.
        FrameCase{"escaped_binary", std::string("$X20000000,2:}\x03}\x04#73"), {{Event::Packet, "X20000000,2:#$"}}},
        FrameCase{"dollar_inside", "$m0$g#67", {{Event::Malformed, "a '$' inside the packet \"m0\""}, {Event::Packet, "g"}}},
        FrameCase{"noise_between", "xyz\r\n$g#67", {{Event::Packet, "g"}}},
        FrameCase{"control_bytes_shown", std::string("$a\x01#00"), {{Event::Malformed, "\"a\\x01\""}}},
        FrameCase{"too_long", longPacket(), {{Event::Malformed, "longer than"}}},
        FrameCase{"good_after_bad", "$g#00$g#67", {{Event::Malformed, "checksum 0x00"}, {Event::Packet, "g"}}}),
    [](const ::testing::TestParamInfo<FrameCase>& i) { return i.param.name; });

// Pins the limit from both sides. Both lengths must give exactly one event, so an overlong packet
// is reported once and its tail is not taken for something else.
TEST(Framing, LongestPacketAccepted) {
    // The limit itself (a full X packet's data plus its header) passes; one byte more does not.
    for (const size_t n : {kMaxPacket + 64, kMaxPacket + 65}) {
        const std::string body(n, 'b');
        char sum[4];
        // The checksum is right for both lengths, so a rejection can come from the length alone.
        std::snprintf(sum, sizeof sum, "%02x", unsigned((0x62u * n) & 0xFF));
        const std::string bytes = "$" + body + "#" + sum;
        PacketReader r;
        std::vector<Event> e;
        r.feed(bytes.data(), bytes.size(), e);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].kind, n == kMaxPacket + 64 ? Event::Packet : Event::Malformed) << n;
    }
}

// A reply's payload and the exact bytes that must go out for it, escapes and checksum included.
struct EncodeCase {
    std::string payload, frame;
};

TEST(Framing, RepliesAreFramedAndEscaped) {
    // In the last row '#', '$', '}' and '*' become '}' followed by 0x03, 0x04, 0x5d and 0x0a; '*'
    // needs it because the protocol uses it for run-length encoding. The literal is cut into
    // pieces because a hex escape takes in all the hex digits that follow: "\x03" directly before
    // "b" would be read as the single byte 0x3b.
    const EncodeCase cases[] = {
        {"OK", "$OK#9a"},
        {"", "$#00"},
        {"T05thread:1;", "$T05thread:1;#d7"},
        {"a#b$c}d*e", std::string("$a}\x03" "b}\x04" "c}]d}\x0a" "e#51")},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(encodePacket(c.payload), c.frame) << c.payload;
        // And back through the reader: the same payload.
        PacketReader r;
        std::vector<Event> e;
        r.feed(c.frame.data(), c.frame.size(), e);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].kind, Event::Packet);
        EXPECT_EQ(e[0].data, c.payload);
    }
}

// ---------------------------------------------------------------- answers
struct AnswerCase {
    const char* name;
    std::string packet;
    // The payloads in the order they are sent. An empty list means that nothing is sent at once,
    // as for continue and step. A list holding one empty string means that an empty reply is sent,
    // which tells gdb the packet is not supported.
    std::vector<std::string> replies;
    // Defaults to None, so a row names an action just where the packet must resume, detach or
    // kill.
    Action action = Action::None;
};

// Fills the target with values that give away their own position: a core register carries its
// number in the low byte, and memory byte i holds i. Reading the wrong register or address
// therefore shows in the reply. The d registers are written after the general loop because they
// replace what it stored there. The FPU is left off.
void preset(FakeTarget& t) {
    for (int r = 0; r < kRegisterCount; ++r) t.regs[size_t(r)] = 0x10000000u + uint32_t(r);
    for (int d = 0; d < 16; ++d) t.regs[size_t(kD0 + d)] = 0x1122334455667700ull + uint64_t(d);
    t.regs[kPc] = 0x0800010a;
    for (uint32_t i = 0; i < FakeTarget::kSize; ++i) t.memory[i] = uint8_t(i);
}

class Answers : public ::testing::TestWithParam<AnswerCase> {};

// Each row gets its own target and session, so no row depends on what an earlier packet did.
TEST_P(Answers, Packet) {
    const AnswerCase& c = GetParam();
    FakeTarget t;
    preset(t);
    Session s(t);
    const Session::Outcome o = s.handle(c.packet);
    EXPECT_EQ(o.replies, c.replies);
    EXPECT_EQ(o.action, c.action);
}

// Numbers in packets are hex, so p16 asks for register 22 and p28 for register 40, one past the
// last. Register contents go out lowest byte first: pc 0x0800010a reads as 0a010008. In these rows
// E01 answers a packet that cannot be parsed or names something invalid, E02 a write the target
// refuses and E03 memory that cannot be reached. A read running off the end is shortened: four
// bytes at 0x200000fe give just feff. The monitor row sends "time" in hex and gets its output back
// in hex after an 'O', then OK.
INSTANTIATE_TEST_SUITE_P(
    Packets, Answers,
    ::testing::Values(
        AnswerCase{"why_halted", "?", {"T05thread:1;"}},
        AnswerCase{"pc", "pf", {"0a010008"}},
        AnswerCase{"xpsr", "p10", {"10000010"}},
        AnswerCase{"control", "p16", {"16000010"}},
        AnswerCase{"d0_fpu_off", "p17", {"xxxxxxxxxxxxxxxx"}},
        AnswerCase{"fpscr_fpu_off", "p27", {"xxxxxxxx"}},
        AnswerCase{"register_past_last", "p28", {"E01"}},
        AnswerCase{"register_not_hex", "pzz", {"E01"}},
        AnswerCase{"write_pc", "Pf=00010008", {"OK"}},
        AnswerCase{"write_short", "Pf=0001", {"E01"}},
        AnswerCase{"write_d0_fpu_off", "P17=0000000000000000", {"E02"}},
        AnswerCase{"memory", "m20000000,4", {"00010203"}},
        AnswerCase{"memory_last_bytes", "m200000fc,4", {"fcfdfeff"}},
        AnswerCase{"memory_partly", "m200000fe,4", {"feff"}},
        AnswerCase{"memory_none", "m1000,4", {"E03"}},
        AnswerCase{"memory_nothing_asked", "m20000000,0", {""}},
        AnswerCase{"memory_no_length", "m20000000", {"E01"}},
        AnswerCase{"memory_past_4g", "m100000000,4", {"E01"}},
        AnswerCase{"write_memory", "M20000010,2:abcd", {"OK"}},
        AnswerCase{"write_memory_odd_hex", "M20000010,2:abc", {"E01"}},
        AnswerCase{"write_memory_length_mismatch", "M20000010,3:abcd", {"E01"}},
        AnswerCase{"write_memory_outside", "M1000,1:00", {"E03"}},
        AnswerCase{"write_binary", "X20000010,2:#$", {"OK"}},
        AnswerCase{"write_binary_probe", "X20000010,0:", {"OK"}},
        AnswerCase{"sw_break", "Z0,8000100,2", {"OK"}},
        AnswerCase{"hw_break", "Z1,8000100,2", {"OK"}},
        AnswerCase{"watch", "Z2,20000000,4", {"OK"}},
        AnswerCase{"watch_with_condition", "Z2,20000000,4;X3,0a0b0c", {"OK"}},
        AnswerCase{"break_kind_unknown", "Z5,0,1", {""}},
        AnswerCase{"break_address_bad", "Z0,zz,2", {"E01"}},
        AnswerCase{"break_length_zero", "Z2,20000000,0", {"E01"}},
        AnswerCase{"remove_break", "z0,8000100,2", {"OK"}},
        AnswerCase{"continue", "c", {}, Action::Continue},
        AnswerCase{"step", "s", {}, Action::Step},
        AnswerCase{"continue_at", "c8000200", {}, Action::Continue},
        AnswerCase{"continue_at_bad", "cxyz", {"E01"}},
        AnswerCase{"continue_signal", "C05", {}, Action::Continue},
        AnswerCase{"step_signal_at", "S05;8000300", {}, Action::Step},
        AnswerCase{"vcont_query", "vCont?", {"vCont;c;C;s;S"}},
        AnswerCase{"vcont_step_then_rest", "vCont;s:1;c", {}, Action::Step},
        AnswerCase{"vcont_continue", "vCont;c", {}, Action::Continue},
        AnswerCase{"vcont_signal", "vCont;C05:1", {}, Action::Continue},
        AnswerCase{"vcont_stop_refused", "vCont;t", {"E01"}},
        AnswerCase{"detach", "D", {"OK"}, Action::Detach},
        AnswerCase{"kill", "k", {}, Action::Kill},
        AnswerCase{"vkill", "vKill;1", {"OK"}, Action::Kill},
        AnswerCase{"supported", "qSupported:multiprocess+;swbreak+;hwbreak+",
                   {"PacketSize=4000;qXfer:features:read+;swbreak+;hwbreak+;vContSupported+"}},
        AnswerCase{"attached", "qAttached", {"1"}},
        AnswerCase{"thread", "qC", {"QC1"}},
        AnswerCase{"threads_first", "qfThreadInfo", {"m1"}},
        AnswerCase{"threads_rest", "qsThreadInfo", {"l"}},
        AnswerCase{"thread_alive", "T1", {"OK"}},
        AnswerCase{"thread_gone", "T2", {"E01"}},
        AnswerCase{"set_thread", "Hg0", {"OK"}},
        AnswerCase{"symbols", "qSymbol::", {"OK"}},
        AnswerCase{"unknown_query", "qTStatus", {""}},
        AnswerCase{"must_reply_empty", "vMustReplyEmpty", {""}},
        AnswerCase{"unknown_letter", "!", {""}},
        AnswerCase{"empty", "", {""}},
        AnswerCase{"monitor", "qRcmd,74696d65", {"O796f7520736169643a2074696d650a", "OK"}},
        AnswerCase{"monitor_odd_hex", "qRcmd,7", {"E01"}},
        AnswerCase{"features_start", "qXfer:features:read:target.xml:0,5", {"m<?xml"}},
        AnswerCase{"features_other_annex", "qXfer:features:read:memory.xml:0,5", {"E00"}},
        AnswerCase{"features_past_end", "qXfer:features:read:target.xml:ffff,5", {"l"}}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return i.param.name; });

// What the answers did to the processor.
TEST(Answers, WritesReachTheTarget) {
    FakeTarget t;
    preset(t);
    Session s(t);
    // A register's value is sent as its bytes in memory order, so 00 01 00 08 means 0x08000100.
    s.handle("Pf=00010008");
    EXPECT_EQ(t.regs[kPc], 0x08000100u);
    s.handle("M20000010,2:abcd");
    EXPECT_EQ(t.memory[0x10], 0xAB);
    EXPECT_EQ(t.memory[0x11], 0xCD);
    // '#' and '$' stand here unescaped because the session gets the payload after PacketReader has
    // undone the escapes.
    s.handle("X20000020,2:#$");
    EXPECT_EQ(t.memory[0x20], '#');
    EXPECT_EQ(t.memory[0x21], '$');
    // The optional address after the signal must be in pc by the time handle returns, since the
    // Step action itself carries no address. Unlike register contents it is written as an ordinary
    // number, highest digit first.
    s.handle("S05;8000300");
    EXPECT_EQ(t.regs[kPc], 0x08000300u);
    s.handle("Z2,20000000,4");
    s.handle("Z4,20000008,8");
    // Takes away just the watchpoint that matches in kind, address and length. The one set by Z4
    // must stay, stored as BreakKind::Access.
    s.handle("z2,20000000,4");
    ASSERT_EQ(t.breaks.size(), 1u);
    EXPECT_EQ(t.breaks[0], (FakeTarget::Break{BreakKind::Access, 0x20000008, 8}));
    // The hex digits spell "picture a"; the target must get the decoded text, with the space kept.
    s.handle("qRcmd,706963747572652061");
    ASSERT_EQ(t.monitored.size(), 1u);
    EXPECT_EQ(t.monitored[0], "picture a");
}

// Eight hardware breakpoints fit and the ninth is refused with E02. The four read watchpoints then
// use up the pool that all watch kinds share, so an access watchpoint at a free address is refused
// as well.
TEST(Answers, RefusedBreakpointsAtTheLimits) {
    FakeTarget t;
    Session s(t);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.handle("Z1,800010" + std::to_string(i) + ",2").replies[0], "OK") << i;
    EXPECT_EQ(s.handle("Z1,8000200,2").replies[0], "E02");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.handle("Z3,2000000" + std::to_string(i) + ",1").replies[0], "OK") << i;
    EXPECT_EQ(s.handle("Z4,20000010,1").replies[0], "E02");
}

// All registers: each little-endian, in the description's order; the FPU's unavailable while it is off.
std::string expectedRegisters(const FakeTarget& t, bool fpu) {
    std::string s;
    char buf[20];
    for (int r = 0; r < kRegisterCount; ++r) {
        const bool fp = (r >= kD0 && r < kD0 + 16) || r == kFpscr;
        // The sixteen d registers take 8 bytes, the others 4, fpscr included.
        const int bytes = r >= kD0 && r < kD0 + 16 ? 8 : 4;
        if (fp && !fpu) {
            // An unavailable register keeps its full width as 'x' digits, 16 for a d register and
            // 8 for fpscr, so the registers behind it stay at their offsets.
            s += std::string(size_t(bytes) * 2, 'x');
            continue;
        }
        for (int b = 0; b < bytes; ++b) {
            // Shifting by 8 * b takes the lowest byte first, so 0x0800010a comes out as 0a, 01,
            // 00, 08.
            std::snprintf(buf, sizeof buf, "%02x", unsigned((t.regs[size_t(r)] >> (8 * b)) & 0xFF));
            s += buf;
        }
    }
    return s;
}

TEST(Answers, AllRegisters) {
    for (const bool fpu : {false, true}) {
        FakeTarget t;
        preset(t);
        t.fpuOn = fpu;
        Session s(t);
        const std::string g = s.handle("g").replies.at(0);
        // 23 core registers of 4 bytes, 16 d registers of 8 and fpscr with 4 make 224 bytes, or
        // 448 hex digits. The length is the same with the FPU off.
        EXPECT_EQ(g.size(), size_t(2 * (23 * 4 + 16 * 8 + 4)));
        EXPECT_EQ(g, expectedRegisters(t, fpu)) << "fpu " << fpu;
        // Written back with r0 changed (and the FPU's left out while it is off): only r0 changes.
        std::string changed = g;
        // The first eight digits are r0, and efbeadde is 0xDEADBEEF with its lowest byte first.
        changed.replace(0, 8, "efbeadde");
        // With the FPU off the text still holds 'x' digits. They have to be skipped, because
        // trying to write those registers would make the target refuse.
        EXPECT_EQ(s.handle("G" + changed).replies.at(0), "OK");
        EXPECT_EQ(t.regs[0], 0xDEADBEEFu);
        EXPECT_EQ(t.regs[1], 0x10000001u);
        // Dropping two digits leaves the text one byte short, and the whole packet must be turned
        // down.
        EXPECT_EQ(s.handle("G" + changed.substr(2)).replies.at(0), "E01");
    }
}

// Reads the description as gdb does, in pieces of up to 0x100 characters. A reply starts with 'm'
// when more follows and with 'l' when it is the last.
TEST(Answers, TargetDescriptionReadInPieces) {
    FakeTarget t;
    Session s(t);
    std::string xml;
    for (size_t offset = 0;;) {
        char packet[64];
        std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,100", offset);
        const std::string r = s.handle(packet).replies.at(0);
        ASSERT_FALSE(r.empty());
        ASSERT_TRUE(r[0] == 'm' || r[0] == 'l') << r;
        xml += r.substr(1);
        // The marker letter is not part of the document, so it does not count towards the next
        // offset.
        offset += r.size() - 1;
        if (r[0] == 'l') break;
        // A piece marked 'm' must be full: the marker and 0x100 characters. This also guarantees
        // that the offset moves on and the loop ends.
        ASSERT_EQ(r.size(), 0x101u);
    }
    EXPECT_EQ(xml, targetXml());
    // The register numbers in these fragments must agree with the order of the 'g' answer: d0 is
    // number 23, so d15 is 38 and fpscr follows as 39.
    for (const char* must : {"org.gnu.gdb.arm.m-profile", "org.gnu.gdb.arm.m-system", "org.gnu.gdb.arm.vfp",
                             "name=\"xpsr\" bitsize=\"32\" regnum=\"16\"", "name=\"msp\"", "name=\"psp\"",
                             "name=\"d15\" bitsize=\"64\" regnum=\"38\"", "name=\"fpscr\" bitsize=\"32\" regnum=\"39\""})
        EXPECT_NE(xml.find(must), std::string::npos) << must;
}

// The signal goes out as two hex digits in gdb's own numbering, so Bus, 10, becomes 0a and Xcpu,
// 24, becomes 18. Where a row leaves the signal out, the default gives 05. Watch addresses are
// padded to eight digits. For Exited the signal does not appear, and the fourth field supplies the
// code after 'W'.
TEST(StopReplies, Kinds) {
    EXPECT_EQ(stopReply({Stop::Signalled, Signal::Int}), "T02thread:1;");
    EXPECT_EQ(stopReply({Stop::Signalled, Signal::Bus}), "T0athread:1;");
    EXPECT_EQ(stopReply({Stop::Signalled, Signal::Xcpu}), "T18thread:1;");
    EXPECT_EQ(stopReply({Stop::SoftwareBreak}), "T05swbreak:;thread:1;");
    EXPECT_EQ(stopReply({Stop::HardwareBreak}), "T05hwbreak:;thread:1;");
    EXPECT_EQ(stopReply({Stop::Watch, Signal::Trap, 0x2400117c}), "T05watch:2400117c;thread:1;");
    EXPECT_EQ(stopReply({Stop::ReadWatch, Signal::Trap, 0x20000000}), "T05rwatch:20000000;thread:1;");
    EXPECT_EQ(stopReply({Stop::AccessWatch, Signal::Trap, 0x8}), "T05awatch:00000008;thread:1;");
    EXPECT_EQ(stopReply({Stop::Exited, Signal::Trap, 0, 6}), "W06");
    EXPECT_EQ(stopReply({Stop::Exited, Signal::Trap, 0, 0}), "W00");
}

} // namespace
