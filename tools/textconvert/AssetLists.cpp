/*
 * Parses two line-based lists, fonts and texts, into entries, and writes generated output without
 * touching files that already match. Both readers pull lines through nextListLine, cut them with
 * fields, check the pieces and stop at the first bad line with a message built by where. The font
 * list has to be read first, because the text reader looks up its font names in it. decodeText
 * turns the escaped UTF-8 of a text into UTF-16 and also serves single characters in the font
 * list.
 */
#include "AssetLists.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace assets {

namespace {

// Carriage returns are stripped too, so lists with CRLF line ends parse the same. A string of
// nothing but blanks gives an empty one.
std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Splits off the first n whitespace-separated fields; rest receives what follows them, trimmed.
std::vector<std::string> fields(const std::string& line, size_t n, std::string& rest)
{
    std::vector<std::string> out;
    size_t pos = 0;
    // With n = 4, "T_OK sans LEFT LTR Two  words" gives four fields and the rest "Two  words",
    // inner spacing kept. A short line ends the loop early, so callers must compare the returned
    // size with n. Returned fields are never empty.
    while (out.size() < n) {
        const size_t b = line.find_first_not_of(" \t", pos);
        if (b == std::string::npos) {
            pos = line.size();
            break;
        }
        const size_t e = line.find_first_of(" \t", b);
        out.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
        pos = e == std::string::npos ? line.size() : e;
    }
    rest = trim(line.substr(pos));
    return out;
}

// Base 0 lets strtol choose the radix from the prefix: 0x3F is 63, 077 is also 63, and 63 is
// decimal. The whole string must be consumed, so "12px" fails. On failure v may already have been
// overwritten.
bool parseInt(const std::string& s, long& v)
{
    if (s.empty()) {
        return false;
    }
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 0);
    return end != nullptr && *end == 0;
}

// A character given as itself ('?') or as a number (0x3F, 63).
bool parseChar(const std::string& s, uint16_t& c)
{
    std::u16string decoded;
    std::string ignored;
    long v = 0;
    if (parseInt(s, v)) {
        if (v < 0 || v > 0xFFFF) {
            return false;
        }
        c = static_cast<uint16_t>(v);
        return true;
    }
    // The escapes of decodeText work here as well; text that decodes to more than one code unit is
    // refused.
    if (decodeText(s, decoded, ignored) && decoded.size() == 1) {
        c = decoded[0];
        return true;
    }
    return false;
}

std::string where(const std::string& path, int line)
{
    return path + ":" + std::to_string(line) + ": ";
}

// The next line of a list that is neither blank nor a comment, trimmed, with its number in the file.
bool nextListLine(std::istream& in, std::string& line, int& number)
{
    // The number counts skipped lines too, so the caller must start it at 0 and pass the same
    // variable on every call. A '#' opens a comment only as the first non-blank character; later
    // in a line it is data.
    while (std::getline(in, line)) {
        number++;
        line = trim(line);
        if (!line.empty() && line[0] != '#') {
            return true;
        }
    }
    return false;
}

std::string directoryOf(const std::string& path)
{
    // A path without a slash lies in the current directory, hence ".". For "/fonts.txt" the result
    // is empty, and the slash the caller appends makes it the root again.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

bool decodeText(const std::string& field, std::u16string& out, std::string& error)
{
    out.clear();
    // Read as unsigned, bytes from 0x80 up stay positive when widened to cp, which the lead byte
    // tests below depend on.
    const auto* s = reinterpret_cast<const unsigned char*>(field.data());
    const size_t n = field.size();
    size_t i = 0;
    while (i < n) {
        uint32_t cp = s[i];
        if (cp == '\\') {
            if (i + 1 >= n) {
                error = "dangling backslash";
                return false;
            }
            const char e = static_cast<char>(s[i + 1]);
            if (e == 'n') {
                out.push_back(u'\n');
                i += 2;
            } else if (e == '\\') {
                out.push_back(u'\\');
                i += 2;
            } else if (e == 'u') {
                // An escape takes six bytes, backslash and u included. This test guarantees that
                // substr yields exactly four characters, and the digit test after it keeps stoul
                // from throwing.
                if (i + 6 > n) {
                    error = "\\u needs four hex digits";
                    return false;
                }
                const std::string hex = field.substr(i + 2, 4);
                if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                    error = "\\u needs four hex digits";
                    return false;
                }
                const uint32_t v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
                if (v == 0) {
                    error = "\\u0000 would end the text";
                    return false;
                }
                out.push_back(static_cast<char16_t>(v));
                i += 6;
            } else {
                error = std::string("unknown escape \\") + e;
                return false;
            }
            continue;
        }
        int extra = 0;
        // The lead byte tells how many continuation bytes follow, and its marker bits are masked
        // off. E2 82 AC starts as 2, becomes 0x82 after the second byte and 0x20AC after the
        // third. A stray continuation byte such as 0x82 matches none of the patterns and falls to
        // the last branch.
        if (cp < 0x80) {
            extra = 0;
        } else if ((cp & 0xE0) == 0xC0) {
            cp &= 0x1F;
            extra = 1;
        } else if ((cp & 0xF0) == 0xE0) {
            cp &= 0x0F;
            extra = 2;
        } else if ((cp & 0xF8) == 0xF0) {
            error = "characters beyond the basic plane are not supported";
            return false;
        } else {
            error = "malformed UTF-8";
            return false;
        }
        if (i + extra >= n) {
            error = "truncated UTF-8";
            return false;
        }
        for (int k = 1; k <= extra; k++) {
            const unsigned char b = s[i + k];
            if ((b & 0xC0) != 0x80) {
                error = "malformed UTF-8";
                return false;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // Refuses overlong forms, such as C0 80 for 0, and surrogates encoded as UTF-8. What
        // passes fits a single char16_t, so the cast below loses nothing.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = "malformed UTF-8";
            return false;
        }
        out.push_back(static_cast<char16_t>(cp));
        i += 1 + extra;
    }
    return true;
}

int fontIndex(const std::vector<FontEntry>& fonts, const std::string& name)
{
    for (size_t i = 0; i < fonts.size(); i++) {
        if (fonts[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool readFontList(const std::string& path, std::vector<FontEntry>& fonts, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    // Cleared only once the file is open. After a later failure the vector holds the entries ahead
    // of the bad line, so callers should use it only when true is returned.
    fonts.clear();
    std::string line;
    int number = 0;
    while (nextListLine(in, line, number)) {
        std::string rest;
        const std::vector<std::string> f = fields(line, 7, rest);
        long height = 0;
        long below = 0;
        long bpp = 0;
        FontEntry entry;
        // A leftover after the seventh field is an error too, which catches a typeface path
        // containing spaces.
        if (f.size() != 7 || !rest.empty()) {
            error = where(path, number) + "expected: name typeface height below bpp fallback ellipsis";
            return false;
        }
        if (!parseInt(f[2], height) || height <= 0 || height > 255 || !parseInt(f[3], below) || below < 0 ||
            below > 255 || !parseInt(f[4], bpp) || (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8)) {
            error = where(path, number) + "bad height, rows below the baseline or bits per pixel";
            return false;
        }
        if (!parseChar(f[5], entry.fallback) || !parseChar(f[6], entry.ellipsis)) {
            error = where(path, number) + "bad fallback or ellipsis character";
            return false;
        }
        // Names must be unique because texts refer to fonts by name and fontIndex stops at the
        // first match.
        if (fontIndex(fonts, f[0]) >= 0) {
            error = where(path, number) + "font " + f[0] + " listed twice";
            return false;
        }
        entry.name = f[0];
        // Relative typefaces are resolved against the list's directory, so the result does not
        // depend on where the tool is started.
        entry.typeface = f[1][0] == '/' ? f[1] : directoryOf(path) + "/" + f[1];
        entry.height = static_cast<int>(height);
        entry.below = static_cast<int>(below);
        entry.bpp = static_cast<int>(bpp);
        fonts.push_back(entry);
    }
    if (fonts.empty()) {
        error = path + ": no fonts";
        return false;
    }
    return true;
}

bool readTextList(const std::string& path, const std::vector<FontEntry>& fonts, std::vector<TextEntry>& texts,
                  std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    texts.clear();
    std::string line;
    int number = 0;
    while (nextListLine(in, line, number)) {
        std::string rest;
        const std::vector<std::string> f = fields(line, 4, rest);
        // The text itself may be missing: four fields with nothing after them make an entry with
        // empty text.
        if (f.size() != 4) {
            error = where(path, number) + "expected: id font alignment direction text";
            return false;
        }
        TextEntry entry;
        entry.id = f[0];
        if (entry.id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
                std::string::npos ||
            (entry.id[0] >= '0' && entry.id[0] <= '9')) {
            error = where(path, number) + "text id must be a C++ identifier";
            return false;
        }
        for (const TextEntry& t : texts) {
            if (t.id == entry.id) {
                error = where(path, number) + "text id " + entry.id + " listed twice";
                return false;
            }
        }
        if (fontIndex(fonts, f[1]) < 0) {
            error = where(path, number) + "unknown font " + f[1];
            return false;
        }
        entry.font = f[1];
        if (f[2] == "LEFT") {
            entry.alignment = 0;
        } else if (f[2] == "CENTER") {
            entry.alignment = 1;
        } else if (f[2] == "RIGHT") {
            entry.alignment = 2;
        } else {
            error = where(path, number) + "alignment must be LEFT, CENTER or RIGHT";
            return false;
        }
        if (f[3] == "LTR") {
            entry.direction = 0;
        } else if (f[3] == "RTL") {
            entry.direction = 1;
        } else {
            error = where(path, number) + "direction must be LTR or RTL";
            return false;
        }
        std::string why;
        if (!decodeText(rest, entry.text, why)) {
            error = where(path, number) + why;
            return false;
        }
        texts.push_back(entry);
    }
    // The largest accepted list has 65534 texts, so indices stay below 0xFFFE.
    if (texts.size() >= 0xFFFF) {
        error = path + ": too many texts";
        return false;
    }
    return true;
}

bool writeIfChanged(const std::string& path, const std::string& data)
{
    {
        // Both streams are binary so that the comparison is byte for byte. The inner scope closes
        // the reader before the same path is opened for truncation. A file that cannot be opened
        // for reading counts as changed and is written.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == data) {
                return true;
            }
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

} // namespace assets
