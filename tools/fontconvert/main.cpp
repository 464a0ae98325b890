// Font converter: rasterises the glyphs each font needs (the characters of the texts set in it, plus its
// fallback and ellipsis characters) from the chosen typeface into anti-aliased alpha glyphs with
// byte-aligned rows, with metrics and the typeface's kerning pairs, as constant font tables.
//
//   fontconvert <fonts.txt> <texts.txt> <output dir>
//
// Writes <out>/GeneratedFonts.cpp and <out>/include/fonts/GeneratedFonts.hpp. The output depends on the
// inputs only (FreeType's rasteriser is deterministic).
#include "tool_usage.hpp"
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AssetLists.hpp"

namespace {

struct Glyph {
    uint16_t unicode = 0;
    int width = 0;
    int height = 0;
    int top = 0;
    int left = 0;
    int advance = 0;
    std::vector<uint8_t> pixels; // packed rows, byte-aligned
    std::vector<std::pair<uint16_t, int>> kerning; // previous character, distance; ascending
    uint32_t dataOffset = 0;
    int kerningPos = 0;
};

struct FontTables {
    const assets::FontEntry* entry = nullptr;
    std::vector<Glyph> glyphs;
    int maxLeft = 0;
    int maxRight = 0;
};

// Characters that never get a glyph: the end, line feed, the placeholder and the zero-width spaces.
bool needsGlyph(char16_t c)
{
    return c >= 0x20 && c != 0xFEFF && c != 0x200B;
}

std::string hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
    return buf;
}

std::string hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFF);
    return buf;
}

std::string describe(uint16_t c)
{
    if (c >= 0x21 && c < 0x7F && c != '\\') {
        return std::string("'") + static_cast<char>(c) + "'";
    }
    return hex4(c);
}

// Quantises FreeType's 8-bit coverage to bpp bits, trims empty borders and packs the rows.
void packGlyph(const FT_Bitmap& bitmap, int bpp, Glyph& g)
{
    const int maxValue = (1 << bpp) - 1;
    const int w = static_cast<int>(bitmap.width);
    const int h = static_cast<int>(bitmap.rows);
    std::vector<int> v(static_cast<size_t>(w * h), 0);
    for (int y = 0; y < h; y++) {
        const unsigned char* row = bitmap.buffer + y * bitmap.pitch;
        for (int x = 0; x < w; x++) {
            int gray = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                gray = row[x] * 255 / (bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255);
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                gray = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
            v[static_cast<size_t>(y * w + x)] = (gray * maxValue + 127) / 255;
        }
    }
    int x0 = w;
    int x1 = -1;
    int y0 = h;
    int y1 = -1;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (v[static_cast<size_t>(y * w + x)] != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        g.width = g.height = 0;
        g.pixels.clear();
        return;
    }
    g.left += x0;
    g.top -= y0;
    g.width = x1 - x0 + 1;
    g.height = y1 - y0 + 1;
    const int rowBytes = (g.width * bpp + 7) / 8;
    g.pixels.assign(static_cast<size_t>(rowBytes * g.height), 0);
    for (int y = 0; y < g.height; y++) {
        for (int x = 0; x < g.width; x++) {
            const int value = v[static_cast<size_t>((y + y0) * w + x + x0)];
            const int bit = x * bpp;
            // Left pixel in the low bits of each byte.
            g.pixels[static_cast<size_t>(y * rowBytes + bit / 8)] |= static_cast<uint8_t>(value << (bit % 8));
        }
    }
}

bool buildFont(FT_Library library, const assets::FontEntry& entry, const std::set<char16_t>& chars, FontTables& out,
               std::string& error)
{
    FT_Face face = nullptr;
    if (FT_New_Face(library, entry.typeface.c_str(), 0, &face) != 0) {
        error = "cannot open typeface " + entry.typeface;
        return false;
    }
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(entry.height)) != 0) {
        error = "typeface " + entry.typeface + " cannot be scaled";
        FT_Done_Face(face);
        return false;
    }
    out.entry = &entry;
    std::map<uint16_t, FT_UInt> index;
    for (const char16_t c : chars) {
        const FT_UInt gi = FT_Get_Char_Index(face, c);
        if (gi == 0) {
            std::fprintf(stderr, "fontconvert: warning: %s has no glyph for %s; the fallback is drawn\n",
                         entry.name.c_str(), describe(c).c_str());
            continue;
        }
        if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            error = "cannot render " + describe(c) + " of " + entry.name;
            FT_Done_Face(face);
            return false;
        }
        Glyph g;
        g.unicode = c;
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        packGlyph(face->glyph->bitmap, entry.bpp, g);
        if (g.width > 511 || g.height > 511 || g.advance < 0 || g.advance > 511 || g.top < -512 ||
            g.top > 511 || g.left < -128 || g.left > 127) {
            error = describe(c) + " of " + entry.name + " does not fit a glyph record";
            FT_Done_Face(face);
            return false;
        }
        index[c] = gi;
        out.glyphs.push_back(g);
    }
    // Kerning: every pair of the font's characters for which the typeface defines a distance.
    if (FT_HAS_KERNING(face)) {
        for (Glyph& g : out.glyphs) {
            for (const auto& [prev, prevIndex] : index) {
                FT_Vector delta;
                if (FT_Get_Kerning(face, prevIndex, index[g.unicode], FT_KERNING_DEFAULT, &delta) != 0) {
                    continue;
                }
                const int d = static_cast<int>(delta.x >> 6);
                if (d != 0) {
                    if (d < -128 || d > 127) {
                        error = "kerning distance out of range in " + entry.name;
                        FT_Done_Face(face);
                        return false;
                    }
                    g.kerning.emplace_back(prev, d);
                }
            }
        }
    }
    FT_Done_Face(face);

    int kerningPos = 0;
    for (Glyph& g : out.glyphs) {
        g.kerningPos = kerningPos;
        kerningPos += static_cast<int>(g.kerning.size());
        if (g.kerning.size() > 255 || (g.kerning.size() > 0 && g.kerningPos > 2047)) {
            error = "too many kerning pairs in " + entry.name;
            return false;
        }
        out.maxLeft = std::max(out.maxLeft, -g.left);
        if (g.width > 0) {
            out.maxRight = std::max(out.maxRight, g.left + g.width - g.advance);
        }
    }
    if (out.maxLeft > 255 || out.maxRight > 255) {
        error = "glyph extents out of range in " + entry.name;
        return false;
    }
    // Pages of 2048 code points each start their own pixel data at offset 0.
    std::map<int, uint32_t> pageOffset;
    for (Glyph& g : out.glyphs) {
        const int page = g.unicode >> 11;
        uint32_t& po = pageOffset[page];
        g.dataOffset = po;
        po += static_cast<uint32_t>(g.pixels.size());
    }
    return true;
}

std::string fontSource(const std::vector<FontTables>& fonts)
{
    std::ostringstream o;
    o << "// Generated by fontconvert. Do not edit.\n"
         "#include <cstdint>\n\n"
         "#include \"fonts/GeneratedFonts.hpp\"\n"
         "#include \"gui/common/NoDestroy.hpp\"\n\n"
         "#if defined(__arm__)\n"
         "#define FONT_LOCATION_FLASH_ATTRIBUTE __attribute__((section(\"FontFlashSection\"), aligned(4)))\n"
         "#else\n"
         "#define FONT_LOCATION_FLASH_ATTRIBUTE\n"
         "#endif\n";
    for (const FontTables& f : fonts) {
        const std::string& n = f.entry->name;
        const int rowBits = f.entry->bpp;
        o << "\n// " << n << ": " << f.entry->height << " rows above the baseline, " << f.entry->below
          << " below, " << f.entry->bpp << " bits per pixel, " << f.glyphs.size() << " glyphs\n"
          << "namespace {\n\n";
        int lastPage = 0;
        for (const Glyph& g : f.glyphs) {
            lastPage = std::max(lastPage, g.unicode >> 11);
        }
        for (int page = 0; page <= lastPage; page++) {
            bool any = false;
            size_t bytes = 0;
            for (const Glyph& g : f.glyphs) {
                if ((g.unicode >> 11) == page) {
                    any = true;
                    bytes += g.pixels.size();
                }
            }
            if (!any) {
                continue;
            }
            o << "FONT_LOCATION_FLASH_ATTRIBUTE const uint8_t unicodes_" << n << "_" << page << "[] = {";
            for (const Glyph& g : f.glyphs) {
                if ((g.unicode >> 11) != page || g.pixels.empty()) {
                    continue;
                }
                const int rowBytes = (g.width * rowBits + 7) / 8;
                o << "\n    // " << describe(g.unicode) << ", " << g.width << " x " << g.height;
                for (size_t i = 0; i < g.pixels.size(); i++) {
                    if (i % static_cast<size_t>(rowBytes) == 0) {
                        o << "\n   ";
                    }
                    o << " " << hex2(g.pixels[i]) << ",";
                }
            }
            if (bytes == 0) {
                o << " 0x00,";
            }
            o << "\n};\n\n";
        }
        o << "// dataOffset, unicode, width, height, top, left, advance, kerning position, kerning records, flags\n"
             "FONT_LOCATION_FLASH_ATTRIBUTE const gui::GlyphNode glyphs_"
          << n << "[] = {\n";
        for (const Glyph& g : f.glyphs) {
            int flags = (g.kerningPos >> 8) & 7;
            if (g.width & 0x100) {
                flags |= 8;
            }
            if (g.height & 0x100) {
                flags |= 16;
            }
            const int top10 = g.top & 0x3FF;
            if (top10 & 0x100) {
                flags |= 32;
            }
            if (top10 & 0x200) {
                flags |= 64;
            }
            if (g.advance & 0x100) {
                flags |= 128;
            }
            o << "    { " << g.dataOffset << "u, " << hex4(g.unicode) << ", " << (g.width & 0xFF) << ", "
              << (g.height & 0xFF) << ", " << (top10 & 0xFF) << ", " << g.left << ", " << (g.advance & 0xFF) << ", "
              << (g.kerningPos & 0xFF) << ", " << g.kerning.size() << ", " << flags << " }, // "
              << describe(g.unicode) << "\n";
        }
        o << "};\n\n";
        o << "// previous character, distance\n"
             "FONT_LOCATION_FLASH_ATTRIBUTE const gui::KerningNode kerning_"
          << n << "[] = {\n";
        size_t records = 0;
        for (const Glyph& g : f.glyphs) {
            for (const auto& [prev, d] : g.kerning) {
                o << "    { " << hex4(prev) << ", " << d << ", 0 }, // " << describe(prev) << " before "
                  << describe(g.unicode) << "\n";
                records++;
            }
        }
        if (records == 0) {
            o << "    { 0, 0, 0 }, // no pairs\n";
        }
        o << "};\n\n";
        o << "const uint8_t* const unicodes_" << n << "[] = {";
        for (int page = 0; page <= lastPage; page++) {
            bool any = false;
            for (const Glyph& g : f.glyphs) {
                any = any || (g.unicode >> 11) == page;
            }
            o << (page ? ", " : " ") << (any ? "unicodes_" + n + "_" + std::to_string(page) : std::string("nullptr"));
        }
        o << " };\n\n} // namespace\n\n";
        o << "gui::GeneratedFont& getFont_" << n << "()\n{\n"
          << "    static gui::NoDestroy<gui::GeneratedFont> font(glyphs_" << n << ", " << f.glyphs.size() << ", " << f.entry->height
          << ", " << f.entry->below << ", " << f.entry->bpp << ", 1, " << f.maxLeft << ", " << f.maxRight
          << ", unicodes_" << n << ", kerning_" << n << ", " << hex4(f.entry->fallback) << ", "
          << hex4(f.entry->ellipsis) << ", nullptr);\n"
          << "    return font.get();\n}\n";
    }
    return o.str();
}

std::string fontHeader(const std::vector<assets::FontEntry>& entries)
{
    std::ostringstream o;
    o << "// Generated by fontconvert. Do not edit.\n"
         "#pragma once\n"
         "#include \"gui/text/Font.hpp\"\n\n"
         "// Each font is built on the first call of its accessor.\n";
    for (const assets::FontEntry& s : entries) {
        o << "gui::GeneratedFont& getFont_" << s.name << "();\n";
    }
    return o.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = tools::helpOrUnknownOption(argc, argv, "usage: fontconvert <fonts.txt> <texts.txt> <output dir>",
                                                      "Renders the listed fonts' glyphs that the texts use into C++ tables in the output directory.");
        status >= 0)
        return status;
    if (argc != 4) {
        std::fprintf(stderr, "usage: fontconvert <fonts.txt> <texts.txt> <output dir>\n");
        return 2;
    }
    const std::string out = argv[3];
    std::vector<assets::FontEntry> entries;
    std::vector<assets::TextEntry> texts;
    std::string error;
    if (!assets::readFontList(argv[1], entries, error) || !assets::readTextList(argv[2], entries, texts, error)) {
        std::fprintf(stderr, "fontconvert: %s\n", error.c_str());
        return 1;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "fontconvert: FreeType did not start\n");
        return 1;
    }
    std::vector<FontTables> fonts(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        std::set<char16_t> chars;
        for (const assets::TextEntry& t : texts) {
            if (t.font == entries[i].name) {
                for (const char16_t c : t.text) {
                    if (needsGlyph(c)) {
                        chars.insert(c);
                    }
                }
            }
        }
        if (entries[i].fallback != 0 && needsGlyph(entries[i].fallback)) {
            chars.insert(entries[i].fallback);
        }
        if (entries[i].ellipsis != 0 && needsGlyph(entries[i].ellipsis)) {
            chars.insert(entries[i].ellipsis);
        }
        if (!buildFont(library, entries[i], chars, fonts[i], error)) {
            std::fprintf(stderr, "fontconvert: %s\n", error.c_str());
            FT_Done_FreeType(library);
            return 1;
        }
    }
    FT_Done_FreeType(library);

    std::error_code ec;
    std::filesystem::create_directories(out + "/include/fonts", ec);
    if (ec || !assets::writeIfChanged(out + "/include/fonts/GeneratedFonts.hpp", fontHeader(entries)) ||
        !assets::writeIfChanged(out + "/GeneratedFonts.cpp", fontSource(fonts))) {
        std::fprintf(stderr, "fontconvert: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
