#pragma once
// Text from outside (file paths, symbol names, messages) written into the formats the twin produces. Each
// format has one function here that every writer of it uses, so no writer can forget a case:
//   XML (JUnit, the comparison page): well-formed UTF-8 holding only characters XML 1.0 allows;
//   callgrind and lcov: line-based, so a name never carries a line break or another control character.
// Bytes that are not UTF-8 (a stray byte, an overlong form, a surrogate, past U+10FFFF) become U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

namespace twin::text {

// The code point at `text[i]` and its length in bytes; length 1 and -1 for a byte that starts no valid
// UTF-8 sequence (strict: shortest form only, no surrogates, at most U+10FFFF).
inline int32_t decodeUtf8(std::string_view text, size_t i, size_t& length) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    length = 1;
    if (c < 0x80) return c;
    size_t n = 0;
    int32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
    else return -1;
    if (i + n > text.size()) return -1;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    length = n;
    return cp;
}

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// For XML element text (`attribute` false) or a double-quoted attribute value (`attribute` true): markup
// characters as entities, characters XML 1.0 cannot hold (controls other than tab, newline and carriage
// return, U+FFFE, U+FFFF) and bytes that are not UTF-8 as U+FFFD. In an attribute, tab, newline and
// carriage return are written as character references so that a parser does not fold them to spaces.
inline std::string xml(std::string_view text, bool attribute = false) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        const int32_t cp = decodeUtf8(text, i, n);
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += "&#13;"; break; // a raw one would be read back as a newline
        default:
            if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF) out += kReplacement;
            else out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

// A line-based format's field (a file or function name in a callgrind profile or an lcov tracefile): the
// rest of the line is the field, so control characters (line breaks above all) become '?'; bytes that are
// not UTF-8 become U+FFFD, as the tools that read these files decode them as UTF-8.
inline std::string lineField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        const int32_t cp = decodeUtf8(text, i, n);
        if (cp < 0) out += kReplacement;
        else if (cp < 0x20 || cp == 0x7F) out += '?';
        else out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

// lcov's test name ("TN:"): letters, digits and underscores only (lcov refuses others).
inline std::string lcovTestName(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))) c = '_';
    }
    return out;
}

} // namespace twin::text
