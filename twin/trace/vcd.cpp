#include "vcd.hpp"

namespace twin {

VcdWriter::~VcdWriter() { close(lastTime_); }

bool VcdWriter::open(const std::string& path, const std::string& scope, uint64_t startNs) {
    close(lastTime_);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    attach(f, scope, startNs);
    ownsFile_ = true;
    return true;
}

void VcdWriter::attach(std::FILE* stream, const std::string& scope, uint64_t startNs) {
    close(lastTime_);
    out_ = stream;
    ownsFile_ = false;
    headerDone_ = false;
    scope_ = scope;
    signals_.clear();
    lastTime_ = startNs;
    timeWritten_ = false;
    changes_ = 0;
}

int VcdWriter::addSignal(const std::string& name, bool initial) {
    if (headerDone_) return -1;
    // Identifier codes are printable characters from '!' on, more than one when needed.
    std::string code;
    unsigned n = unsigned(signals_.size());
    do {
        code += char('!' + n % 94);
        n /= 94;
    } while (n != 0);
    signals_.push_back({name, code, initial});
    return int(signals_.size()) - 1;
}

void VcdWriter::writeHeader() {
    if (headerDone_ || out_ == nullptr) return;
    headerDone_ = true;
    std::fprintf(out_, "$timescale 1ns $end\n$scope module %s $end\n", scope_.c_str());
    for (const Signal& s : signals_) std::fprintf(out_, "$var wire 1 %s %s $end\n", s.code.c_str(), s.name.c_str());
    std::fprintf(out_, "$upscope $end\n$enddefinitions $end\n#%llu\n$dumpvars\n",
                 static_cast<unsigned long long>(lastTime_));
    for (const Signal& s : signals_) std::fprintf(out_, "%c%s\n", s.level ? '1' : '0', s.code.c_str());
    std::fprintf(out_, "$end\n");
    timeWritten_ = true;
}

void VcdWriter::change(int id, uint64_t timeNs, bool level) {
    if (out_ == nullptr || id < 0 || size_t(id) >= signals_.size()) return;
    writeHeader();
    Signal& s = signals_[size_t(id)];
    if (s.level == level) return;
    s.level = level;
    if (timeNs > lastTime_) {
        lastTime_ = timeNs;
        std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(timeNs));
    }
    std::fprintf(out_, "%c%s\n", level ? '1' : '0', s.code.c_str());
    ++changes_;
}

void VcdWriter::close(uint64_t endTimeNs) {
    if (out_ == nullptr) return;
    writeHeader();
    if (endTimeNs > lastTime_) {
        lastTime_ = endTimeNs;
        std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(endTimeNs));
    }
    if (ownsFile_) std::fclose(out_);
    else std::fflush(out_);
    out_ = nullptr;
    ownsFile_ = false;
}

} // namespace twin
