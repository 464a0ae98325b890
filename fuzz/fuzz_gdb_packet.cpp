// The debugger's protocol on arbitrary bytes from "gdb": the packet reader, then the session answering
// each packet against a fake processor. Besides the sanitizers' checks: the input cut anywhere gives
// the same events; a malformed packet is described in one printable line; every packet and every reply
// framed again reads back the same; a resume answers nothing at once, anything else answers; the
// registers come whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "fake_target.hpp"
#include "gdb_protocol.hpp"

using namespace twin::image::gdb;

namespace {

bool readsBack(const std::string& payload) {
    const std::string frame = encodePacket(payload);
    PacketReader r;
    std::vector<Event> e;
    r.feed(frame.data(), frame.size(), e);
    return e.size() == 1 && e[0].kind == Event::Packet && e[0].data == payload && !r.midPacket();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    PacketReader whole;
    std::vector<Event> a;
    whole.feed(bytes, size, a);
    const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    PacketReader parts;
    std::vector<Event> b;
    parts.feed(bytes, cut, b);
    parts.feed(bytes + cut, size - cut, b);
    FUZZ_CHECK(a.size() == b.size(), "%zu events whole, %zu cut at %zu", a.size(), b.size(), cut);
    for (size_t i = 0; i < a.size(); ++i)
        FUZZ_CHECK(a[i].kind == b[i].kind && a[i].data == b[i].data, "event %zu differs when cut at %zu", i, cut);

    FakeTarget target;
    target.fpuOn = size % 2 == 1;
    Session session(target);
    for (const Event& e : a) {
        if (e.kind == Event::Malformed) {
            for (const char c : e.data) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "byte 0x%02x in a log line", unsigned(uint8_t(c)));
            FUZZ_CHECK(e.data.size() < 300, "a log line of %zu bytes", e.data.size()); // 40 bytes shown at most
        }
        if (e.kind != Event::Packet) continue;
        FUZZ_CHECK(e.data.size() <= kMaxPacket + 64, "a packet of %zu bytes", e.data.size());
        FUZZ_CHECK(readsBack(e.data), "a packet framed again reads back otherwise");
        const Session::Outcome o = session.handle(e.data);
        const bool resumes = o.action == Session::Action::Continue || o.action == Session::Action::Step;
        FUZZ_CHECK(resumes ? o.replies.empty() : (!o.replies.empty() || o.action == Session::Action::Kill),
                   "%zu replies with action %d", o.replies.size(), int(o.action));
        for (const std::string& r : o.replies) FUZZ_CHECK(readsBack(r), "a reply framed reads back otherwise");
        if (e.data == "g") FUZZ_CHECK(o.replies.at(0).size() == 2u * (23 * 4 + 16 * 8 + 4), "registers short");
    }
    return 0;
}
