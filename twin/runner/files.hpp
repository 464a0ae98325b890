#pragma once
// Output files of a run. Each is written under a temporary name of its own and renamed when complete, so
// a file with its final name is always whole. Temporary files are created exclusively (never through an
// existing name or a link planted there) as NAME.XXXXXX.part, and are removed when the run is stopped by
// a signal (see removeTemporaryFiles).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace twin::runner {

// A file written a piece at a time under a temporary name of its own (buffered), renamed to `path` by
// commit() once every byte reached it. Without a commit, or after any failure, nothing is left behind.
class StreamedFile {
public:
    StreamedFile() = default;
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;
    ~StreamedFile() { discard(); }

    bool open(const std::string& path);
    // False from the first failed write on (error() says why); later writes do nothing.
    bool write(std::string_view text);
    // Everything written so far handed to the file.
    bool flush();
    // Up to `size` bytes of what was written, from `offset` (after flush()); an empty chunk at the end.
    bool readBack(uint64_t offset, size_t size, std::string& chunk);
    bool commit();
    void discard();
    const std::string& error() const { return error_; }

private:
    bool put(std::string_view bytes);
    bool fail(int error);
    std::string path_, temp_, buffer_, error_;
    int fd_ = -1;
};

// Writes `content` to `path`; on failure `error` says why and no file of that name is left behind.
bool writeFileAtomic(const std::string& path, const std::string& content, std::string& error);

// Writes `pixels` (0x00RRGGBB, row-major) as an 8-bit RGB PNG, each channel scaled by `level` (0..1).
bool writePngAtomic(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                    double level, std::string& error);

// The same, left complete under its temporary name `temp` (removed by removeTemporaryFiles) for the caller
// to commit with commitTemporary when the results it belongs to are complete.
bool writePngHeld(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                  double level, std::string& temp, std::string& error);

// Checks, before a run, that a file can be created at `path` (its folder exists and takes new files, and
// `path` is not a folder); false with `error` ("cannot write PATH: REASON") when not. Nothing is left.
bool checkOutputFile(const std::string& path, std::string& error);

// Creates `dir` (and its parents) and checks that files can be created in it.
bool prepareDirectory(const std::string& dir, std::string& error);

// Holds `dir` for this process until it exits (an advisory lock on the folder): false, with `error`,
// when another run holds it.
bool holdDirectory(const std::string& dir, std::string& error);

// A temporary file for `path`, created exclusively beside it; -1 with `error` when it cannot be.
// The name goes into `temp`; it is removed by removeTemporaryFiles until commitTemporary or
// discardTemporary.
int createTemporary(const std::string& path, std::string& temp, std::string& error);
// Renames `temp` to `path` (the file must be closed); false with `error`, and `temp` removed, when it fails.
bool commitTemporary(const std::string& temp, const std::string& path, std::string& error);
void discardTemporary(const std::string& temp);
// Removes every temporary file not yet committed or discarded. Safe in a signal handler.
void removeTemporaryFiles();
// How many files were committed so far; the first of them (up to `max`) in `names`. Safe in a signal
// handler.
size_t writtenFiles(const char** names, size_t max);

} // namespace twin::runner
