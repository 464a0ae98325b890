/*
 * Streams a value change dump through a C stream. Signals are declared first; the first change, or
 * the close if there was none, writes the header, which fixes the signal list and the resolution.
 * After that each change goes out at once, under a time stamp that is written only when time
 * enters a new step. The last stamped time and the error state are shared by all of this, and
 * closing settles whether the trace is complete.
 */
#include "vcd.hpp"

#include <cerrno>

namespace twin {

VcdWriter::~VcdWriter() { close(lastTime_); }

bool VcdWriter::open(const std::string& path, const std::string& scope, uint64_t startNs) {
    // The previous trace ends here even if the new path then cannot be opened.
    close(lastTime_);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        failed_ = true;
        error_ = errno;
        return false;
    }
    attach(f, scope, startNs, true);
    return true;
}

void VcdWriter::attach(std::FILE* stream, const std::string& scope, uint64_t startNs, bool owned) {
    close(lastTime_);
    out_ = stream;
    ownsFile_ = owned;
    headerDone_ = false;
    scope_ = scope;
    signals_.clear();
    lastTime_ = startNs;
    timeWritten_ = false;
    changes_ = 0;
    failed_ = false;
    error_ = 0;
}

int VcdWriter::addSignal(const std::string& name, bool initial) {
    if (headerDone_) return -1;
    // Identifier codes are printable characters from '!' on, more than one when needed.
    std::string code;
    // Base 94, lowest digit first: index 93 gives "~", and index 94 gives "!" followed by a double
    // quote.
    unsigned n = unsigned(signals_.size());
    do {
        code += char('!' + n % 94);
        n /= 94;
    } while (n != 0);
    signals_.push_back({name, code, initial, {}});
    return int(signals_.size()) - 1;
}

// The first failed write keeps its cause (the flush at close may fail differently or not at all).
void VcdWriter::noteWrite(int result) {
    if (result < 0 && error_ == 0) {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
    }
}

void VcdWriter::writeHeader() {
    if (headerDone_ || out_ == nullptr) return;
    headerDone_ = true;
    static const char* const units[] = {"ns", "us", "ms"};
    uint64_t r = resolution_;
    int unit = 0;
    // Picks the largest unit that fits, since 1000 or more moves up one: 10000 ns becomes "10us".
    while (r >= 1000 && unit < 2) {
        r /= 1000;
        ++unit;
    }
    std::fprintf(out_, "$timescale %llu%s $end\n$scope module %s $end\n", static_cast<unsigned long long>(r),
                 units[unit], scope_.c_str());
    for (const Signal& s : signals_) std::fprintf(out_, "$var wire 1 %s %s $end\n", s.code.c_str(), s.name.c_str());
    std::fprintf(out_, "$upscope $end\n$enddefinitions $end\n#%llu\n$dumpvars\n",
                 static_cast<unsigned long long>(step(lastTime_)));
    for (const Signal& s : signals_) std::fprintf(out_, "%c%s\n", s.level ? '1' : '0', s.code.c_str());
    std::fprintf(out_, "$end\n");
    timeWritten_ = true;
}

void VcdWriter::addAlias(int id, const std::string& name) {
    if (headerDone_ || id < 0 || size_t(id) >= signals_.size()) return;
    const int alias = addSignal(name, signals_[size_t(id)].level);
    // Indexed afresh because addSignal may have reallocated signals_, which would leave an earlier
    // reference dangling.
    signals_[size_t(id)].aliases.push_back(alias);
}

bool VcdWriter::validResolution(uint64_t ns) {
    for (uint64_t r = 1; r <= 100'000'000; r *= 10)
        if (ns == r) return true;
    return false;
}

void VcdWriter::setResolution(uint64_t ns) {
    if (!headerDone_ && validResolution(ns)) resolution_ = ns;
}

void VcdWriter::change(int id, uint64_t timeNs, bool level) {
    if (out_ == nullptr || id < 0 || size_t(id) >= signals_.size()) return;
    // Runs before the level is compared, so even a call that changes nothing ends the declaration
    // phase.
    writeHeader();
    Signal& s = signals_[size_t(id)];
    if (s.level == level) return;
    s.level = level;
    // Compares steps, not nanoseconds: at a resolution of 1000, changes at 1500 and 1900 are both
    // step 1 and share one "#1".
    if (step(timeNs) > step(lastTime_)) {
        lastTime_ = timeNs;
        noteWrite(std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(step(timeNs))));
    }
    noteWrite(std::fprintf(out_, "%c%s\n", level ? '1' : '0', s.code.c_str()));
    ++changes_;
    for (const int a : s.aliases) {
        signals_[size_t(a)].level = level;
        noteWrite(std::fprintf(out_, "%c%s\n", level ? '1' : '0', signals_[size_t(a)].code.c_str()));
    }
}

bool VcdWriter::close(uint64_t endTimeNs) {
    // A repeated close writes nothing and reports the stored outcome.
    if (out_ == nullptr) return !failed_;
    writeHeader();
    if (step(endTimeNs) > step(lastTime_)) {
        lastTime_ = endTimeNs;
        std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(step(endTimeNs)));
    }
    // Buffered writes fail late: the flush and the close say whether everything reached the file.
    errno = 0;
    // The stream's error flag is sticky, so it also reveals failed header writes, whose results
    // are not checked.
    bool ok = std::fflush(out_) == 0 && std::ferror(out_) == 0;
    if (!ok && error_ == 0) error_ = errno != 0 ? errno : EIO;
    if (ownsFile_) {
        errno = 0;
        if (std::fclose(out_) != 0) {
            if (ok) error_ = errno != 0 ? errno : EIO;
            ok = false;
        }
    }
    out_ = nullptr;
    ownsFile_ = false;
    failed_ = failed_ || !ok;
    return ok;
}

} // namespace twin
