#pragma once
// Input files (a scenario, an image, a reference picture, a report) opened the one way that cannot hang:
// without blocking (a FIFO without a writer, a device) and refused unless they are regular files, before
// a byte is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace twin {

// A descriptor for reading `path`, or -1 with `why` ("it is a directory", "not a regular file", the
// system's reason); `size` receives the file's size.
inline int openRegularFile(const std::string& path, uint64_t& size, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "it is a directory" : "not a regular file";
        ::close(fd);
        return -1;
    }
    size = uint64_t(st.st_size);
    return fd;
}

// Reads the rest of `fd` into `bytes`, stopping one byte past `maxBytes` (a file growing meanwhile);
// false with `why` on a read error.
inline bool readAll(int fd, uint64_t maxBytes, std::string& bytes, std::string& why) {
    bytes.clear();
    char buf[65536];
    while (bytes.size() <= maxBytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, size_t(n));
    }
    return true;
}

} // namespace twin
