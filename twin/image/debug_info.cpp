#include "debug_info.hpp"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace twin::image {
namespace {

// A DIE's name, following abstract origins and specifications: the demangled linkage name when there
// is one (qualified, with the parameter types), otherwise the plain name.
std::string functionName(Dwarf_Die* die) {
    Dwarf_Attribute attr;
    for (const int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name})
        if (dwarf_attr_integrate(die, at, &attr) != nullptr)
            if (const char* mangled = dwarf_formstring(&attr)) {
                int status = 0;
                char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
                std::string name = status == 0 && plain ? plain : mangled;
                std::free(plain);
                return name;
            }
    if (dwarf_attr_integrate(die, DW_AT_name, &attr) != nullptr)
        if (const char* name = dwarf_formstring(&attr)) return name;
    return {};
}

} // namespace

DebugInfo::~DebugInfo() {
    if (dwarf_) dwarf_end(dwarf_);
    if (fd_ >= 0) ::close(fd_);
}

bool DebugInfo::open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    dwarf_ = dwarf_begin(fd_, DWARF_C_READ);
    if (dwarf_ == nullptr) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool DebugInfo::lookup(uint32_t address, SourceLine& out) const {
    if (dwarf_ == nullptr) return false;
    address &= ~1u;
    Dwarf_Die cu;
    if (dwarf_addrdie(dwarf_, address, &cu) == nullptr) return false;
    Dwarf_Line* line = dwarf_getsrc_die(&cu, address);
    if (line == nullptr) return false;
    const char* file = dwarf_linesrc(line, nullptr, nullptr);
    int lineNo = 0;
    if (file == nullptr || dwarf_lineno(line, &lineNo) != 0) return false;
    out.file = file;
    out.line = lineNo;
    out.function.clear();
    Dwarf_Die* scopes = nullptr;
    const int n = dwarf_getscopes(&cu, address, &scopes);
    for (int i = 0; i < n; ++i) {
        const int tag = dwarf_tag(&scopes[i]);
        if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) {
            out.function = functionName(&scopes[i]);
            break;
        }
    }
    std::free(scopes);
    return true;
}

std::string DebugInfo::where(uint32_t address) const {
    SourceLine s;
    if (!lookup(address, s)) return {};
    return s.file + ":" + std::to_string(s.line);
}

} // namespace twin::image
