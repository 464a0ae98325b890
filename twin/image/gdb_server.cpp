/*
 * Serves one debugger at a time over TCP on the loopback address. After listen, the caller runs
 * poll repeatedly: it accepts a client, reads its bytes and returns the events PacketReader makes
 * of them. Replies go out through send, which keeps the framed packet for resend. The client
 * socket is non-blocking and writes have a deadline, so a stalled debugger is dropped instead of
 * holding up the caller.
 */
#include "gdb_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "twin/boot.hpp"

namespace twin::image::gdb {
namespace {

std::string address(const sockaddr_in& a) {
    // The "?" stays in the text if the conversion fails.
    char ip[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

} // namespace

Server::~Server() {
    if (client_ >= 0) ::close(client_);
    if (listen_ >= 0) ::close(listen_);
}

bool Server::listen(int port, std::string& error) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    // Checked before the cast to 16 bits, which would turn 70000 into port 4464.
    if (port < 0 || port > 65535) {
        error = "cannot listen on " + where + ": not a port number (0 to 65535)";
        return false;
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        return false;
    }
    // A port a finished run left in TIME_WAIT can be taken again at once; one that is listening cannot.
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // this machine only
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 2) != 0) {
        // The message is built before the close, which could overwrite errno.
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        ::close(listen_);
        listen_ = -1;
        return false;
    }
    // Port 0 lets the system choose a free port, so the real number is read back from the socket.
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    return true;
}

void Server::refuse(int fd, const std::string& who) {
    hostLog("twin: gdb: a second debugger from %s refused (the one from %s stays attached)\n", who.c_str(),
            peer_.c_str());
    ::close(fd);
}

void Server::putBack(std::vector<Event> events) {
    // The returned events go in front of those still waiting, as they arrived earlier: A and B put
    // back before C give A, B, C.
    events.insert(events.end(), std::make_move_iterator(backlog_.begin()), std::make_move_iterator(backlog_.end()));
    backlog_ = std::move(events);
}

Server::Polled Server::poll(int timeoutMs) {
    Polled out;
    // Events put back are delivered before the sockets are looked at, which keeps the order in
    // which gdb sent them.
    if (!backlog_.empty() && client_ >= 0) {
        out.events = std::move(backlog_);
        backlog_.clear();
        return out;
    }
    pollfd fds[2] = {{listen_, POLLIN, 0}, {client_, POLLIN, 0}};
    // Without a client the second entry is left out, and `n` later tells whether its revents mean
    // anything.
    const nfds_t n = client_ >= 0 ? 2 : 1;
    if (::poll(fds, n, timeoutMs) <= 0) return out;
    if (fds[0].revents & POLLIN) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        // Non-blocking: a client that stops reading must not hold the run in a write.
        const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            if (client_ >= 0) {
                refuse(fd, address(a));
            } else {
                client_ = fd;
                peer_ = address(a);
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // A new client starts clean: half a packet from the previous one must not join its
                // first bytes, and resend must not repeat an old reply.
                reader_ = PacketReader{};
                last_.clear();
                dropReason_.clear();
                backlog_.clear();
                out.attached = true;
                return out; // its bytes on the next look
            }
        }
    }
    if (n == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        // At most one read per call; what does not fit in the buffer stays in the socket for the
        // next poll.
        const ssize_t got = ::recv(client_, buf, sizeof buf, 0);
        if (got > 0) {
            reader_.feed(buf, size_t(got), out.events);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            dropClient();
            out.lost = true;
        }
    }
    return out;
}

bool Server::write(std::string_view bytes) {
    // One deadline covers the whole call, so a client that takes a few bytes now and then cannot
    // extend it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    while (!bytes.empty() && client_ >= 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process.
        const ssize_t n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The buffers are full: the client is not reading. It gets a while, then it is dropped.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{client_, POLLOUT, 0};
            const int ready = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
            if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
            dropReason_ = "read nothing for " + std::to_string(kWriteTimeoutMs / 1000) + " s";
            dropClient();
            return false;
        }
        if (n <= 0) {
            dropReason_ = n < 0 ? std::strerror(errno) : "closed";
            dropClient();
            return false;
        }
        // The socket may take just part of the data; the loop goes on with the rest.
        bytes.remove_prefix(size_t(n));
    }
    return client_ >= 0;
}

bool Server::send(std::string_view payload) {
    // Stored already framed, so that a resend after a '-' repeats exactly the same bytes.
    last_ = encodePacket(payload);
    return write(last_);
}

bool Server::resend() { return last_.empty() || write(last_); }

bool Server::sendAck(bool good) { return write(good ? "+" : "-"); }

void Server::awaitAck(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (client_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{client_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return;
        char c;
        const ssize_t got = ::recv(client_, &c, 1, 0);
        // Reads a byte at a time so that whatever follows the '+' stays in the socket for poll.
        // Other bytes before it are discarded, and a closed connection is left for poll to report.
        if (got <= 0 || c == '+') return;
    }
}

void Server::dropClient() {
    if (client_ < 0) return;
    ::close(client_);
    client_ = -1;
    // Events of a client that is gone must not be answered to the next one.
    backlog_.clear();
}

} // namespace twin::image::gdb
