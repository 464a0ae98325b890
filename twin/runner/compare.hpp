#pragma once
// Pictures against their expected references: exact pixel comparison, a picture that shows where they
// differ, and the references rewritten on request.
#include <cstdint>
#include <string>
#include <vector>

#include "scenario.hpp"

namespace twin::runner {

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> px; // 0x00RRGGBB, row-major
};

// Pictures read are at most this large (file bytes; pixels per side).
constexpr size_t kMaxPngBytes = 64u << 20;
constexpr uint32_t kMaxPictureSide = 4096;

// Reads a PNG of any colour type as 8-bit RGB (alpha dropped); false and `error` filled when it cannot.
bool readPng(const std::string& path, Image& out, std::string& error);
// The same from the file's bytes (`path` names it in errors).
bool decodePng(const std::string& bytes, const std::string& path, Image& out, std::string& error);
// Width and height from a PNG's header, without decoding it; false when it is no PNG.
bool pngDimensions(const std::string& bytes, uint32_t& width, uint32_t& height);
// Reads a whole file of at most `maxBytes` (a device or pipe without end must not fill the memory).
bool readFileCapped(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error);

struct PictureDiff {
    bool sizesDiffer = false;
    uint64_t differing = 0;               // pixels whose RGB value differs
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // their bounding box, inclusive (empty when none differ)
    bool same() const { return !sizesDiffer && differing == 0; }
};

// Which pixels count: those outside every mask, and of those only colour channels that differ by more than
// `tolerance`. The default counts every difference.
struct CompareRule {
    std::vector<Area> masks;
    int tolerance = 0;
    bool differs(const Image& a, const Image& b, uint32_t x, uint32_t y) const;
};

PictureDiff comparePictures(const Image& actual, const Image& expected, const CompareRule& rule = {});

// The picture written as NAME.diff.png: side by side, each under its label, the expected picture, the
// actual one and the actual one dimmed to grey with the pixels that differ from the expected one in red
// (sizes must agree). Panels are kDiffGap apart below a label band kDiffBand high.
constexpr uint32_t kDiffGap = 8, kDiffBand = 24;
Image diffPicture(const Image& actual, const Image& expected, uint64_t differing, const std::string& expectedLabel = "expected",
                  const std::string& actualLabel = "actual", const CompareRule& rule = {});

// The one-line account of a comparison, e.g.
// "picture 'p' differs from ref/p.png: 1234 pixels in x 10..99, y 20..40 (see out/p.diff.png)".
std::string describeDiff(const std::string& name, const std::string& reference, const Image& actual,
                         const Image& expected, const PictureDiff& d, const std::string& diffPath);

// Copies `from` to `to` under a temporary name, then renames it (creating `to`'s folder).
bool replaceFile(const std::string& from, const std::string& to, std::string& error);

} // namespace twin::runner
