/*
 * Records each character and its time at matching indexes, echoing it when a descriptor is set.
 */
#include "twin/console.hpp"

#include <unistd.h>

namespace twin {

void Console::put(char c, Time at) {
    text_.push_back(c);
    times_.push_back(at);
    if (echoFd_ >= 0) {
        [[maybe_unused]] ssize_t n = ::write(echoFd_, &c, 1);
    }
}

} // namespace twin
