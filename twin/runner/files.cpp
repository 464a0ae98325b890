/*
 * Writes output files so that a name shows either its former content or the complete new one. Data
 * goes to a temporary file beside the target, which is then renamed over it or removed;
 * StreamedFile does this for text and the PNG functions for pictures, both through
 * createTemporary, commitTemporary and discardTemporary. These three also keep the tables of names
 * from which a signal handler can clean up and report. The remaining functions lock an output
 * folder or test early that a path can be written.
 */
#include "files.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace twin::runner {

namespace {

// Temporary files a signal may have to remove, and the files committed so far (for the line a signal
// prints): fixed slots of names copied to the heap, each filled before `used` is set, so a handler never
// reads a slot half written. Enough for every picture a scenario can take held until the run's end.
constexpr size_t kTempSlots = 1100, kWrittenSlots = 64;
// Forgetting a name only clears `used`; the string stays allocated until the slot is taken again.
struct NameSlot {
    char* path;
    volatile sig_atomic_t used;
};
NameSlot g_temps[kTempSlots];
NameSlot g_written[kWrittenSlots];
volatile sig_atomic_t g_writtenCount = 0; // all commits, also those past the slots

void remember(NameSlot* slots, size_t count, const std::string& name) {
    // With every slot taken, or no memory for the copy, the name is left out without an error. The
    // file itself is written all the same; only a signal would not know of it.
    for (size_t i = 0; i < count; ++i) {
        NameSlot& s = slots[i];
        if (s.used) continue;
        char* copy = static_cast<char*>(std::malloc(name.size() + 1));
        if (copy == nullptr) return;
        std::memcpy(copy, name.c_str(), name.size() + 1);
        // The slot is still marked unused here, so a handler passes over it while its name is
        // exchanged.
        std::free(s.path);
        s.path = copy;
        s.used = 1;
        return;
    }
}

void forget(const std::string& temp) {
    for (NameSlot& s : g_temps)
        if (s.used && temp == s.path) s.used = 0;
}

void remember(const std::string& temp) { remember(g_temps, kTempSlots, temp); }

std::string cannotWrite(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

} // namespace

int createTemporary(const std::string& path, std::string& temp, std::string& error) {
    // In the target's own folder, so that the later rename stays within one file system. The 5
    // below is the length of ".part", which follows the part mkostemps fills in.
    std::string name = path + ".XXXXXX.part";
    // mkostemps opens with O_CREAT | O_EXCL: an existing name, a link included, is never opened.
    const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        error = cannotWrite(path, errno);
        return -1;
    }
    // The mask can only be read by setting it, hence the second call that puts it back. A mask of
    // 022 gives the file mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask); // as a plain create would leave it; mkostemps makes it private
    temp = name;
    remember(temp);
    return fd;
}

bool commitTemporary(const std::string& temp, const std::string& path, std::string& error) {
    // rename replaces an existing file in one step. On failure the temporary file is removed here,
    // so the caller has nothing left to clean up.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = cannotWrite(path, errno);
        discardTemporary(temp);
        return false;
    }
    // After the rename, so that a signal arriving before it still finds the temporary name in the
    // table.
    forget(temp);
    if (g_writtenCount < sig_atomic_t(kWrittenSlots)) remember(g_written, kWrittenSlots, path);
    g_writtenCount = g_writtenCount + 1;
    return true;
}

void discardTemporary(const std::string& temp) {
    ::unlink(temp.c_str());
    forget(temp);
}

// Uses only the fixed table and unlink, with no allocation or lock, so that it can run inside a
// signal handler.
void removeTemporaryFiles() {
    for (NameSlot& s : g_temps)
        if (s.used) {
            ::unlink(s.path);
            s.used = 0;
        }
}

size_t writtenFiles(const char** names, size_t max) {
    size_t n = 0;
    for (NameSlot& s : g_written)
        if (s.used && n < max) names[n++] = s.path;
    // May be more than the names handed out: after 70 commits it is 70, with at most 64 names. The
    // pointers lead into the slots, which are never released.
    return size_t(g_writtenCount);
}

bool holdDirectory(const std::string& dir, std::string& error) {
    // On success the descriptor is left open on purpose, as closing it would give up the lock.
    // O_CLOEXEC keeps it from programs started by this one.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the output folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a second run fail at once instead of waiting for the first.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "the output folder " + dir + " is in use by another run"
                                     : "cannot hold the output folder " + dir + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true; // held until the process exits
}

namespace {
constexpr size_t kStreamBuffer = 64 << 10;
}

bool StreamedFile::open(const std::string& path) {
    // A file still open from before is dropped uncommitted.
    discard();
    path_ = path;
    error_.clear();
    fd_ = createTemporary(path, temp_, error_);
    buffer_.reserve(kStreamBuffer);
    return fd_ >= 0;
}

// Keeps the first cause and drops the file. Later writes and the commit then return false, so a
// caller may check the commit alone.
bool StreamedFile::fail(int error) {
    if (error_.empty()) error_ = cannotWrite(path_, error);
    discard();
    return false;
}

bool StreamedFile::write(std::string_view text) {
    if (fd_ < 0) return false;
    // Small pieces are gathered. With 60 KiB held, another 10 KiB first sends out the 60 and is
    // then held itself; a piece of 64 KiB or more goes straight to the file, after the flush that
    // keeps the order.
    if (buffer_.size() + text.size() < kStreamBuffer) {
        buffer_ += text;
        return true;
    }
    if (!flush()) return false;
    if (text.size() < kStreamBuffer) {
        buffer_ += text;
        return true;
    }
    return put(text);
}

bool StreamedFile::flush() {
    if (fd_ < 0 || !put(buffer_)) return false;
    buffer_.clear();
    return true;
}

bool StreamedFile::put(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n <= 0) {
            // A signal that interrupted the call is no failure. A short write goes round again
            // with the rest, and a write of nothing is reported as a full disk.
            if (n < 0 && errno == EINTR) continue;
            return fail(n < 0 ? errno : ENOSPC);
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Sees only what has reached the file, so text still in the buffer needs a flush first. pread
// leaves the write position alone; near the end of the file `chunk` comes back shorter than
// `size`.
bool StreamedFile::readBack(uint64_t offset, size_t size, std::string& chunk) {
    if (fd_ < 0) return false;
    chunk.resize(size);
    for (;;) {
        const ssize_t n = ::pread(fd_, chunk.data(), size, off_t(offset));
        if (n >= 0) {
            chunk.resize(size_t(n));
            return true;
        }
        if (errno != EINTR) break;
    }
    error_ = "cannot read back " + path_ + ": " + std::strerror(errno);
    discard();
    return false;
}

bool StreamedFile::commit() {
    if (!flush()) return false;
    const int fd = fd_;
    // Cleared before the close, so that no later discard closes the same number again.
    fd_ = -1;
    if (::close(fd) != 0) {
        const int e = errno;
        error_ = cannotWrite(path_, e);
        discardTemporary(temp_);
        temp_.clear();
        return false;
    }
    // Taken out of the object first: from here on commitTemporary owns the file, and a later
    // discard has nothing to remove.
    const std::string temp = std::move(temp_);
    temp_.clear();
    return commitTemporary(temp, path_, error_);
}

// May be called at any time and repeatedly; after a commit it finds nothing to close or delete.
void StreamedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) discardTemporary(temp_);
    temp_.clear();
    buffer_.clear();
}

bool writeFileAtomic(const std::string& path, const std::string& content, std::string& error) {
    StreamedFile file;
    const bool ok = file.open(path) && file.write(content) && file.commit();
    if (!ok) error = file.error();
    return ok;
}

namespace {

// libpng's default handlers print on stderr, and inside a run that may be the firmware's console, which
// cannot drain inside a clock event. These keep the cause and leave by longjmp instead.
struct PngSink {
    FILE* file = nullptr;
    int error = 0;           // errno of the first failed write
    std::string message;     // libpng's own error text
};

void pngWrite(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->file) != length) {
        // errno is saved before png_error, which does not return. EIO stands in when the failed
        // write left no errno.
        if (sink->error == 0) sink->error = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void pngFlush(png_structp png) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0) {
        if (sink->error == 0) sink->error = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    if (sink->message.empty()) sink->message = message != nullptr ? message : "PNG encoding failed";
    // libpng does not allow its error handler to return; this jumps back to the setjmp in
    // writePngHeld.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

} // namespace

bool writePngAtomic(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                    double level, std::string& error) {
    std::string temp;
    // writePngHeld removes its own temporary file when it fails, so only a complete one gets to
    // the commit.
    return writePngHeld(path, pixels, width, height, level, temp, error) && commitTemporary(temp, path, error);
}

// Leaves the finished picture under the name in `tmp`, which the caller must then commit or
// discard. `level` scales the brightness from 0 to 1.
bool writePngHeld(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                  double level, std::string& tmp, std::string& error) {
    if (width == 0 || height == 0 || pixels.size() < size_t(width) * height) {
        error = "cannot write " + path + ": the panel has no picture yet";
        return false;
    }
    const int fd = createTemporary(path, tmp, error);
    if (fd < 0) return false;
    PngSink sink;
    // From here the stream owns the descriptor and fclose closes both; only when fdopen fails is
    // it closed by hand.
    sink.file = ::fdopen(fd, "wb");
    if (sink.file == nullptr) {
        error = cannotWrite(path, errno);
        ::close(fd);
        discardTemporary(tmp);
        return false;
    }
    level = std::clamp(level, 0.0, 1.0);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Volatile, because a plain local changed after setjmp has no certain value after the jump.
    volatile bool ok = false;
    // Built before setjmp, so that a jump out of the encoder does not skip its destructor.
    std::vector<png_byte> row(size_t(width) * 3);
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &sink, pngWrite, pngFlush);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = pixels[size_t(y) * width + x];
                for (int c = 0; c < 3; ++c) {
                    // Shifts of 16, 8 and 0 take red, green and blue in turn. At level 0.5 a
                    // channel of 200 becomes 100, and 255 becomes 128.
                    const uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
                    row[3 * x + size_t(c)] = png_byte(level >= 1.0 ? v : uint32_t(std::lround(v * level)));
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // Buffered bytes reach the file at the flush and the close; either can be where a full disk shows.
    if (ok && (std::fflush(sink.file) != 0 || std::ferror(sink.file) != 0)) {
        ok = false;
        if (sink.error == 0) sink.error = errno != 0 ? errno : EIO;
    }
    // The stream is closed in any case, but its error counts only if nothing failed earlier.
    if (std::fclose(sink.file) != 0 && ok) {
        ok = false;
        if (sink.error == 0) sink.error = errno != 0 ? errno : EIO;
    }
    if (!ok) {
        // The system's reason goes first, since after a failed write libpng's own text says no
        // more than that.
        error = "cannot write " + path + ": " +
                (sink.error != 0 ? std::string(std::strerror(sink.error))
                                 : sink.message.empty() ? std::string("PNG encoding failed") : sink.message);
        discardTemporary(tmp);
        return false;
    }
    return true;
}

bool checkOutputFile(const std::string& path, std::string& error) {
    // An existing target must be a regular file, because the rename would put a file in place of a
    // device. A path that does not exist yet goes on to the trial below.
    struct stat st {};
    if (!path.empty() && path.back() != '/' && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? cannotWrite(path, EISDIR) : "cannot write " + path + ": not a regular file";
        return false;
    }
    if (path.empty() || path.back() == '/') {
        error = cannotWrite(path, EISDIR);
        return false;
    }
    std::string temp;
    const int fd = createTemporary(path, temp, error);
    if (fd < 0) return false;
    ::close(fd);
    // The trial file is never renamed, so an existing file at `path` keeps its content.
    discardTemporary(temp);
    return true;
}

bool prepareDirectory(const std::string& dir, std::string& error) {
    std::error_code ec;
    // A folder that already exists is no error here, and it may still refuse new files; that is
    // why one is created and removed below.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the output folder " + dir + ": " + ec.message();
        return false;
    }
    std::string probe, e;
    const int fd = createTemporary(dir + "/.write-check", probe, e);
    if (fd < 0) {
        error = "cannot write in the output folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    discardTemporary(probe);
    return true;
}

} // namespace twin::runner
