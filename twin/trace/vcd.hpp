#pragma once
// Value change dump writer for pin traces: one-bit signals, times in nanoseconds. Open it, declare the
// signals, then record changes in time order; the header is written before the first change.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace twin {

class VcdWriter {
public:
    VcdWriter() = default;
    ~VcdWriter();
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    // Writes to `path`; false when the file cannot be created. The trace starts at `startNs`: the
    // initial levels are the ones at that time.
    bool open(const std::string& path, const std::string& scope = "board", uint64_t startNs = 0);
    // Writes to an already open stream, e.g. a memory stream in tests; closed by `close` when `owned`.
    void attach(std::FILE* stream, const std::string& scope = "board", uint64_t startNs = 0, bool owned = false);
    bool isOpen() const { return out_ != nullptr; }

    // Declares a one-bit signal with its level at time 0. Only before the first change.
    // Returns the signal's handle.
    int addSignal(const std::string& name, bool initial);

    // Another name for signal `id`, e.g. its function beside its pin name: a variable of its own that
    // follows it (tools such as sigrok read one name per variable). Only before the first change.
    void addAlias(int id, const std::string& name);

    // Time stamps in steps of `ns` (1, 10 or 100 ns, us or ms; default 1 ns). Only before the first
    // change. Changes are rounded down to a step; a pulse shorter than a step may vanish.
    static bool validResolution(uint64_t ns);
    void setResolution(uint64_t ns);

    // Records `level` on signal `id` at `timeNs`. Times must not go backwards (a late change is
    // recorded at the last time written); a change to the current level writes nothing.
    void change(int id, uint64_t timeNs, bool level);

    // Writes a final time stamp and closes the file. False when anything written since `open` was lost
    // (a full disk, a file size limit): `error()` then holds the cause as an errno value.
    bool close(uint64_t endTimeNs);
    // True once a write has failed; the trace is incomplete from then on.
    bool failed() const { return failed_ || (out_ != nullptr && std::ferror(out_) != 0); }
    int error() const { return error_; }

    uint64_t changesWritten() const { return changes_; }

private:
    struct Signal {
        std::string name;
        std::string code;
        bool level;
        std::vector<int> aliases; // signals that follow this one
    };
    uint64_t step(uint64_t ns) const { return ns / resolution_; }
    uint64_t resolution_ = 1;
    void writeHeader();
    void noteWrite(int result);

    std::FILE* out_ = nullptr;
    bool ownsFile_ = false;
    bool headerDone_ = false;
    std::string scope_;
    std::vector<Signal> signals_;
    uint64_t lastTime_ = 0;
    bool timeWritten_ = false;
    uint64_t changes_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

} // namespace twin
