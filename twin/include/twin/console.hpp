#pragma once
// The console: every byte that leaves USART1's transmitter, stamped with the virtual time at which its
// stop bit ended. Optionally echoed to a host file descriptor as it arrives.
#include <cstdint>
#include <string>
#include <vector>

#include "twin/time.hpp"

namespace twin {

class Console {
public:
    void put(char c, Time at);

    const std::string& text() const { return text_; }
    // Time at which byte i arrived.
    Time timeOf(size_t i) const { return times_.at(i); }
    size_t size() const { return text_.size(); }

    // Echo every byte to `fd` (-1: no echo). The runner uses this for live output.
    void echoTo(int fd) { echoFd_ = fd; }

private:
    std::string text_;
    std::vector<Time> times_;
    int echoFd_ = -1;
};

} // namespace twin
