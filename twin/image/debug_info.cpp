#include "debug_info.hpp"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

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

// A file name of a unit's tables as an absolute, normalised path. Names under the unit's compilation
// directory (and relative ones) are taken in the image's own folder when the file is there: a compiler
// cache may hand back objects compiled in another checkout, which keep that checkout's directory.
std::string absolutePath(Dwarf_Die* cu, const char* file, const std::string& imageDir) {
    Dwarf_Attribute attr;
    const char* dir = dwarf_attr(cu, DW_AT_comp_dir, &attr) ? dwarf_formstring(&attr) : nullptr;
    std::string name = file;
    if (dir != nullptr && name.rfind(std::string(dir) + "/", 0) == 0) name = name.substr(std::strlen(dir) + 1);
    std::filesystem::path p(name);
    if (p.is_relative()) {
        // Paths relative to the repository (the build maps them so) are found from the image's folder
        // or one of the folders above it (build/target/firmware.elf lies inside the repository), or else
        // in the repository this twin was built from (an image copied elsewhere).
        namespace fs = std::filesystem;
        std::error_code e;
        std::vector<fs::path> roots;
        for (fs::path d(imageDir); !d.empty(); d = d.parent_path()) {
            roots.push_back(d);
            if (d == d.parent_path()) break;
        }
#if defined(TWIN_SOURCE_ROOT)
        roots.emplace_back(TWIN_SOURCE_ROOT);
#endif
        // An object a compiler cache compiled in another checkout keeps that checkout's path relative to
        // this one ("../other/build/target/firmware/..."): then the longest tail of it (two components at
        // least) that one of the roots holds.
        std::vector<fs::path> tails;
        const std::vector<fs::path> parts(p.begin(), p.end());
        for (size_t skip = 0; skip + 2 <= parts.size(); ++skip) {
            fs::path tail;
            for (size_t i = skip; i < parts.size(); ++i) tail /= parts[i];
            tails.push_back(tail);
        }
        if (tails.empty()) tails.push_back(p);
        fs::path found;
        for (const fs::path& tail : tails) {
            for (const fs::path& root : roots)
                if (fs::is_regular_file(root / tail, e)) {
                    found = root / tail;
                    break;
                }
            if (!found.empty()) break;
        }
        if (!found.empty()) p = found;
        else if (dir == nullptr) p = std::filesystem::path(imageDir) / p;
        else p = std::filesystem::path(dir) / p;
    }
    return p.lexically_normal().string();
}

// The file and line where `die` is defined, following abstract origins and specifications.
bool declaration(Dwarf_Die* cu, Dwarf_Die* die, const std::string& imageDir, SourceLine& out) {
    const char* file = dwarf_decl_file(die);
    int line = 0;
    if (file == nullptr || dwarf_decl_line(die, &line) != 0) return false;
    out.file = absolutePath(cu, file, imageDir);
    out.line = line;
    return true;
}

} // namespace

DebugInfo::~DebugInfo() {
    if (dwarf_) dwarf_end(dwarf_);
    if (fd_ >= 0) ::close(fd_);
}

bool DebugInfo::open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    dwarf_ = dwarf_begin(fd_, DWARF_C_READ);
    imageDir_ = std::filesystem::absolute(std::filesystem::path(path)).parent_path().string();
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

void DebugInfo::forEachLine(const std::function<void(const LineRow&)>& visit) const {
    if (dwarf_ == nullptr) return;
    Dwarf_Off offset = 0, next = 0;
    size_t headerSize = 0;
    std::map<const char*, std::string> paths; // the unit's file names, resolved once
    while (dwarf_nextcu(dwarf_, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        Dwarf_Lines* lines = nullptr;
        size_t n = 0;
        std::vector<LineRow> rows;
        if (dwarf_offdie(dwarf_, offset + headerSize, &cu) != nullptr && dwarf_getsrclines(&cu, &lines, &n) == 0)
            for (size_t i = 0; i < n; ++i) {
                Dwarf_Line* l = dwarf_onesrcline(lines, i);
                Dwarf_Addr address = 0;
                LineRow row;
                bool end = false;
                if (l == nullptr || dwarf_lineaddr(l, &address) != 0 || dwarf_lineno(l, &row.line) != 0 ||
                    dwarf_lineendsequence(l, &end) != 0)
                    continue;
                row.address = uint32_t(address);
                const char* file = dwarf_linesrc(l, nullptr, nullptr);
                if (file == nullptr) continue;
                auto [it, fresh] = paths.emplace(file, std::string());
                if (fresh) it->second = absolutePath(&cu, file, imageDir_);
                row.file = &it->second;
                row.endSequence = end;
                rows.push_back(row);
            }
        // Sequences of code the linker dropped stay in the table with no length, at the address of
        // code that was kept, and sort in among its rows. Their rows and their ends share address, file
        // and line; both go.
        std::vector<bool> drop(rows.size(), false);
        for (size_t i = 0; i < rows.size();) {
            size_t j = i;
            while (j < rows.size() && rows[j].address == rows[i].address) ++j;
            for (size_t e = i; e < j; ++e)
                for (size_t r = i; r < j; ++r)
                    if (rows[e].endSequence && !rows[r].endSequence && rows[e].line == rows[r].line &&
                        *rows[e].file == *rows[r].file)
                        drop[e] = drop[r] = true;
            i = j;
        }
        for (size_t i = 0; i < rows.size(); ++i)
            if (!drop[i]) visit(rows[i]);
        paths.clear();
        offset = next;
    }
}

bool DebugInfo::definition(uint32_t address, SourceLine& out) const {
    if (dwarf_ == nullptr) return false;
    address &= ~1u;
    Dwarf_Die cu;
    if (dwarf_addrdie(dwarf_, address, &cu) == nullptr) return false;
    // The out-of-line definition whose code holds the address (scopes by address would lead through
    // the abstract definitions of inlined code instead).
    struct Search {
        Dwarf_Addr address;
        Dwarf_Die die;
        bool found;
    } search{address, {}, false};
    dwarf_getfuncs(
        &cu,
        [](Dwarf_Die* die, void* arg) {
            auto* s = static_cast<Search*>(arg);
            if (dwarf_haspc(die, s->address) != 1) return int(DWARF_CB_OK);
            s->die = *die;
            s->found = true;
            return int(DWARF_CB_ABORT);
        },
        &search, 0);
    bool found = false;
    if (search.found) {
        found = declaration(&cu, &search.die, imageDir_, out);
        out.function = functionName(&search.die);
    }
    if (!found) { // code without a function entry (assembly): the line of the address itself
        Dwarf_Line* l = dwarf_getsrc_die(&cu, address);
        const char* file = l ? dwarf_linesrc(l, nullptr, nullptr) : nullptr;
        if (file == nullptr || dwarf_lineno(l, &out.line) != 0) return false;
        out.file = absolutePath(&cu, file, imageDir_);
        out.function.clear();
        found = true;
    }
    return found;
}

} // namespace twin::image
