// twin-compare's report reader on arbitrary bytes: it never crashes, never recurses with the nesting,
// and agrees with a whole-document parse: a JSON object the reader refuses is one nested too deep, with
// a value too long, or with a picture name that is not a plain file name; what it accepts has figures
// that are JSON text and pictures with plain names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzCheck.hpp"
#include "report_reader.hpp"

using nlohmann::json;
using namespace twin::runner;

namespace {

// The document's nesting depth, walked without recursion.
size_t depthOf(const json& root) {
    size_t deepest = 0;
    std::vector<std::pair<const json*, size_t>> todo{{&root, 1}};
    while (!todo.empty()) {
        const auto [v, d] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, d);
        for (const auto& item : *v) todo.emplace_back(&item, d + 1);
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReportDigest digest;
    std::string error;
    const bool ok = readReport(text, "r.json", digest, error);
    FUZZ_CHECK(ok == error.empty(), "ok %d, error '%s'", ok, error.c_str());
    if (ok) {
        for (const auto& [path, value] : digest.figures)
            FUZZ_CHECK(!json::parse(value, nullptr, false).is_discarded(), "figure %s: '%s'", path.c_str(), value.c_str());
        for (const auto& p : digest.pictures)
            FUZZ_CHECK(plainFileName(p.name) && plainFileName(p.file), "picture '%s' '%s'", p.name.c_str(), p.file.c_str());
        size_t records = 0;
        for (const auto& [path, list] : digest.lists) records += list.size();
        FUZZ_CHECK(records <= size, "%zu records from %zu bytes", records, size);
    }
    // A whole-document parse only where it is safe (its destruction and depth are bounded here).
    if (size > 4096) return 0;
    const json whole = json::parse(text, nullptr, false);
    if (whole.is_discarded()) {
        FUZZ_CHECK(!ok, "the reader accepted what is not JSON");
        return 0;
    }
    if (!whole.is_object()) {
        FUZZ_CHECK(!ok, "the reader accepted a document that is not an object");
        return 0;
    }
    if (depthOf(whole) < kMaxReportDepth && !whole.contains("pictures"))
        FUZZ_CHECK(ok, "a shallow object refused: %s", error.c_str());
    return 0;
}
