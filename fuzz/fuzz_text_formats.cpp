// The escaping of text into XML and into line-based formats (callgrind, lcov) on arbitrary bytes: the
// result is valid UTF-8 holding only what the format can hold, and XML read back (entities resolved) is
// the input wherever the input was already such text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.hpp"
#include "twin/text_formats.hpp"

using namespace twin::text;

namespace {

bool xmlChar(int32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// XML as a parser reads it: the five entities and decimal character references resolved.
std::string unescape(const std::string& x) {
    std::string out;
    for (size_t i = 0; i < x.size();) {
        if (x[i] != '&') {
            out += x[i++];
            continue;
        }
        const size_t end = x.find(';', i);
        FUZZ_CHECK(end != std::string::npos, "an '&' without its ';' at %zu", i);
        const std::string name = x.substr(i + 1, end - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "#9") out += '\t';
        else if (name == "#10") out += '\n';
        else if (name == "#13") out += '\r';
        else FUZZ_CHECK(false, "unknown entity '%s'", name.c_str());
        i = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    bool plain = true; // the input is UTF-8 holding only characters XML allows
    for (size_t i = 0, n = 0; i < in.size(); i += n) plain &= xmlChar(decodeUtf8(in, i, n));
    for (const bool attribute : {false, true}) {
        const std::string x = xml(in, attribute);
        for (size_t i = 0, n = 0; i < x.size(); i += n) {
            const int32_t c = decodeUtf8(x, i, n);
            FUZZ_CHECK(xmlChar(c) && c != '<' && c != '"' && c != '\r', "character %d at %zu", c, i);
            FUZZ_CHECK(!attribute || (c != '\t' && c != '\n'), "raw white space %d in an attribute", c);
        }
        const std::string back = unescape(x);
        if (plain) FUZZ_CHECK(back == in, "read back differs (attribute %d)", attribute);
    }
    const std::string f = lineField(in);
    for (size_t i = 0, n = 0; i < f.size(); i += n) {
        const int32_t c = decodeUtf8(f, i, n);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F, "character %d at %zu in a line field", c, i);
    }
    if (plain && in.find_first_of("\t\n\r\x7F") == std::string::npos) FUZZ_CHECK(f == in, "a plain field changed");
    return 0;
}
