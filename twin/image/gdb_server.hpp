#pragma once
// The debugger's socket: a listening TCP socket on 127.0.0.1 (never another interface) and at most one
// attached client. A second client is accepted only to be closed at once, with one line on stderr.
// Bytes from the client come back as protocol events (gdb_protocol.hpp); replies go out framed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gdb_protocol.hpp"

namespace twin::image::gdb {

class Server {
public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1:port (0: a free port the system picks). False with `error` (one line).
    bool listen(int port, std::string& error);
    uint16_t port() const { return port_; }
    bool hasClient() const { return client_ >= 0; }

    struct Polled {
        std::vector<Event> events;
        bool attached = false; // a client was accepted (there was none)
        bool lost = false;     // the client went away (closed, reset): it is dropped
    };
    // Waits up to `timeoutMs` (0: a look only) for a client or its bytes, and takes what is there.
    // Events put back first, without waiting.
    Polled poll(int timeoutMs);
    // Events taken but not handled yet (what followed a packet that resumed the core, a Ctrl-C among
    // them): the next poll returns them first.
    void putBack(std::vector<Event> events);
    // Sends a reply, framed; kept for a resend when gdb answers '-'. False when the client is lost,
    // also when it has read nothing for `kWriteTimeoutMs` while the socket's buffers are full.
    bool send(std::string_view payload);
    bool resend();
    bool sendAck(bool good);
    // Waits up to `timeoutMs` for gdb's '+' to the last packet (before closing after the last word).
    void awaitAck(int timeoutMs);
    void dropClient();
    // Where the client connects from, "127.0.0.1:PORT".
    const std::string& peer() const { return peer_; }
    // Why the server dropped the client itself (a failed write), for the caller's one line.
    const std::string& dropReason() const { return dropReason_; }

    static constexpr int kWriteTimeoutMs = 5000;

private:
    bool write(std::string_view bytes);
    void refuse(int fd, const std::string& who);

    int listen_ = -1, client_ = -1;
    uint16_t port_ = 0;
    std::string peer_;
    std::string last_;
    std::string dropReason_;
    std::vector<Event> backlog_;
    PacketReader reader_;
};

} // namespace twin::image::gdb
