#pragma once
// The committed asset lists of the text pipeline: the font choice and the text list. Shared by the font
// converter (which glyphs each font needs) and the text converter (the text tables).
#include <cstdint>
#include <string>
#include <vector>

namespace assets {

struct FontEntry {
    std::string name;     // e.g. sans_40_4bpp; the accessor is getFont_<name>()
    std::string typeface; // font file, absolute or relative to the list
    int height = 0;       // rows from the top of a line to the baseline, and the rasterising pixel size
    int below = 0;        // rows below the baseline
    int bpp = 4;
    uint16_t fallback = 0;
    uint16_t ellipsis = 0;
};

struct TextEntry {
    std::string id;        // e.g. T_TARVEN
    std::string font;      // a FontEntry name
    int alignment = 0;     // 0 LEFT, 1 CENTER, 2 RIGHT
    int direction = 0;     // 0 LTR, 1 RTL
    std::u16string text;   // UTF-16, placeholders as 0x0002
};

// Both return false and fill error ("file:line: why") on malformed input.
bool readFontList(const std::string& path, std::vector<FontEntry>& fonts, std::string& error);
bool readTextList(const std::string& path, const std::vector<FontEntry>& fonts, std::vector<TextEntry>& texts,
                  std::string& error);

// Index of the named font in the list, -1 when absent.
int fontIndex(const std::vector<FontEntry>& fonts, const std::string& name);

// Decodes one text field: UTF-8 with the escapes \n (line feed), \\ (backslash) and \uXXXX (any code unit
// of the basic plane, e.g. \u0002 for a placeholder). Characters beyond the basic plane are refused.
bool decodeText(const std::string& field, std::u16string& out, std::string& error);

// Writes data only when it differs from the file's content, so that unchanged tables do not rebuild.
bool writeIfChanged(const std::string& path, const std::string& data);

} // namespace assets
