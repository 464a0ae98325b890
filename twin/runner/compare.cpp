/*
 * Reads PNG pictures, compares them pixel by pixel and presents the result as a picture and a
 * sentence. A file is loaded whole under a size cap, then decoded from memory into one 0xRRGGBB
 * value per pixel. The comparison applies a rule of tolerance and masked areas and yields a count
 * with a bounding box. The difference picture applies the same rule again to choose its red
 * pixels, so both must be given the same rule to agree. Functions that can fail return false and
 * put one line in the caller's error string.
 */
#include "compare.hpp"

#include "twin/input_file.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files.hpp"
#include "label_font.hpp"

namespace twin::runner {

namespace {

// Silent handlers: libpng's defaults print on stderr (the firmware's console while a run is on); the
// cause is kept for the one error line instead.
[[noreturn]] void pngReadError(png_structp png, png_const_charp message) {
    // The error pointer is the cause string decodePng passed when it created the read struct. The
    // first message wins, and the jump lands at decodePng's setjmp, since libpng does not allow an
    // error handler to return.
    auto* cause = static_cast<std::string*>(png_get_error_ptr(png));
    if (cause->empty() && message != nullptr) *cause = message;
    png_longjmp(png, 1);
}

void pngReadWarning(png_structp, png_const_charp) {}

} // namespace

namespace {

// A read position in a string it does not own; the string must stay unchanged while libpng reads.
struct MemoryReader {
    const std::string* bytes;
    size_t at = 0;
};

void pngReadMemory(png_structp png, png_bytep data, size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // at never passes the size, so the subtraction cannot wrap. png_error does not return, so the
    // copy runs only when all the bytes are there.
    if (r->bytes->size() - r->at < length) png_error(png, "the file ends early");
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
}

} // namespace

bool readFileCapped(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error) {
    uint64_t size = 0;
    std::string why;
    const int fd = openRegularFile(path, size, why);
    if (fd < 0) {
        error = "cannot read " + path + ": " + why;
        return false;
    }
    // Closes the descriptor itself, so the callers return straight away and it is closed once on
    // each path. The limit is shown in whole megabytes: 67108864 >> 20 is 64.
    const auto tooLarge = [&] {
        error = "cannot read " + path + ": larger than " + std::to_string(maxBytes >> 20) + " MB";
        ::close(fd);
        return false;
    };
    if (size > maxBytes) return tooLarge();
    const bool read = readAll(fd, maxBytes, bytes, why);
    // Checked again on what was really read, because the count can exceed the size reported at
    // opening.
    if (read && bytes.size() > maxBytes) return tooLarge();
    ::close(fd);
    if (!read) error = "cannot read " + path + ": " + why;
    return read;
}

bool pngDimensions(const std::string& bytes, uint32_t& width, uint32_t& height) {
    // The signature, then the IHDR chunk: length, type, width and height (big-endian).
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    // Each byte passes through uint8_t first: a plain char may be signed, and a value from 0x80 up
    // would then spread ones over the higher bits. The bytes 00 00 03 20 give 800.
    auto be = [&bytes](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    // 8 signature bytes, 4 of chunk length and 4 of chunk type put the width at 16 and the height
    // at 20, which ends at the 24 bytes required above.
    width = be(16);
    height = be(20);
    return true;
}

// Decodes into a local image and moves it to out only on success, so a failure leaves out as it
// was.
bool decodePng(const std::string& bytes, const std::string& path, Image& out, std::string& error) {
    std::string cause;
    MemoryReader reader{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &cause, pngReadError, pngReadWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // volatile because it may change after setjmp and is read after a jump back; a plain local
    // could then have an indeterminate value.
    volatile bool ok = false;
    Image img;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, pngReadMemory);
        png_read_info(png, info);
        // Whatever the file holds, rows of 8-bit RGB.
        png_set_expand(png);
        // Expansion may have turned transparency data into an alpha channel, which the next call
        // drops again; 16-bit samples are cut to 8 bits.
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
        png_set_interlace_handling(png);
        // Must follow the transformations, so that the row size read below describes the converted
        // rows.
        png_read_update_info(png, info);
        img.width = png_get_image_width(png, info);
        img.height = png_get_image_height(png, info);
        // Proves that rows really are 3 bytes per pixel, as the buffer assumes, and bounds both
        // sides before memory is allocated from them.
        if (png_get_rowbytes(png, info) == size_t(img.width) * 3 && img.width <= kMaxPictureSide &&
            img.height <= kMaxPictureSide) {
            std::vector<png_byte> data(size_t(img.width) * 3 * img.height);
            std::vector<png_bytep> rows(img.height);
            for (uint32_t y = 0; y < img.height; ++y) rows[y] = &data[size_t(y) * img.width * 3];
            png_read_image(png, rows.data());
            img.px.resize(size_t(img.width) * img.height);
            for (size_t i = 0; i < img.px.size(); ++i)
                img.px[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
            ok = true;
        }
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) {
        error = "cannot read " + path + ": not a PNG picture this runner can read" + (cause.empty() ? "" : " (" + cause + ")");
        return false;
    }
    out = std::move(img);
    return true;
}

bool readPng(const std::string& path, Image& out, std::string& error) {
    std::string bytes;
    return readFileCapped(path, kMaxPngBytes, bytes, error) && decodePng(bytes, path, out, error);
}

// Both pictures must have the same width and contain the pixel, since one index serves both.
bool CompareRule::differs(const Image& a, const Image& b, uint32_t x, uint32_t y) const {
    const size_t i = size_t(y) * a.width + x;
    const uint32_t p = a.px[i], q = b.px[i];
    if (p == q) return false;
    if (tolerance > 0) {
        bool beyond = false;
        for (const int shift : {16, 8, 0}) {
            // One channel beyond the tolerance is enough. With tolerance 2, 0x10 against 0x12
            // still passes, while 0x10 against 0x13 counts as different.
            const int d = int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF);
            beyond |= d > tolerance || -d > tolerance;
        }
        if (!beyond) return false;
    }
    for (const Area& m : masks)
        if (int64_t(x) >= m.x && int64_t(x) < int64_t(m.x) + m.w && int64_t(y) >= m.y && int64_t(y) < int64_t(m.y) + m.h)
            return false;
    return true;
}

PictureDiff comparePictures(const Image& actual, const Image& expected, const CompareRule& rule) {
    PictureDiff d;
    if (actual.width != expected.width || actual.height != expected.height) {
        d.sizesDiffer = true;
        return d;
    }
    // Without masks or tolerance, unequal pixels are already a difference, so the rule need not be
    // called.
    const bool plain = rule.masks.empty() && rule.tolerance == 0;
    for (uint32_t y = 0; y < actual.height; ++y)
        for (uint32_t x = 0; x < actual.width; ++x) {
            const size_t i = size_t(y) * actual.width + x;
            if (actual.px[i] == expected.px[i] || (!plain && !rule.differs(actual, expected, x, y))) continue;
            if (d.differing++ == 0) {
                d.x0 = d.x1 = int(x);
                d.y0 = d.y1 = int(y);
            }
            // Rows are visited top down, so y0 stays at the first hit and y1 takes the latest,
            // while x can move either way. Differences at (5, 2) and (3, 4) give x 3..5 and y
            // 2..4.
            d.x0 = std::min(d.x0, int(x));
            d.x1 = std::max(d.x1, int(x));
            d.y1 = int(y);
        }
    return d;
}

// Expects pictures of equal size, because the first panel reads expected at each index of actual.
// The count is only printed in a label, not computed here.
Image diffPicture(const Image& actual, const Image& expected, uint64_t differing, const std::string& expectedLabel,
                  const std::string& actualLabel, const CompareRule& rule) {
    const uint32_t w = actual.width, h = actual.height;
    Image out;
    out.width = 3 * w + 2 * kDiffGap;
    out.height = h + kDiffBand;
    out.px.assign(size_t(out.width) * out.height, 0x303030);
    auto panel = [&](uint32_t index, auto pixel) {
        const uint32_t left = index * (w + kDiffGap);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) out.px[size_t(y + kDiffBand) * out.width + left + x] = pixel(size_t(y) * w + x);
    };
    panel(0, [&](size_t i) { return expected.px[i]; });
    panel(1, [&](size_t i) { return actual.px[i]; });
    panel(2, [&](size_t i) {
        const uint32_t p = actual.px[i];
        if (i < expected.px.size() && p != expected.px[i] && rule.differs(actual, expected, uint32_t(i % w), uint32_t(i / w)))
            return uint32_t(0xFF0000);
        // Grey at a third of the brightness, lifted a little so black stays distinct from the red.
        const uint32_t luma = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8;
        // The weights add up to 256, so white has luma 255 and becomes 24 + 85 = 109, and black
        // becomes 24.
        const uint32_t g = 24 + luma / 3;
        return g << 16 | g << 8 | g;
    });
    const std::string labels[3] = {expectedLabel, actualLabel, "differences: " + std::to_string(differing) + " pixels"};
    for (uint32_t i = 0; i < 3; ++i)
        paintLabel(out.px, out.width, out.height, int(i * (w + kDiffGap)) + 4, 5, labels[i], 0xFFFFFF, 2);
    return out;
}

std::string describeDiff(const std::string& name, const std::string& reference, const Image& actual,
                         const Image& expected, const PictureDiff& d, const std::string& diffPath) {
    std::ostringstream s;
    s << "picture '" << name << "' ";
    // Tested first, because a size mismatch also leaves the count at 0 and would otherwise read as
    // a match.
    if (d.sizesDiffer) {
        s << "is " << actual.width << " x " << actual.height << ", " << reference << " is " << expected.width << " x "
          << expected.height;
    } else if (d.differing == 0) {
        s << "matches " << reference;
    } else {
        // The box edges are inclusive, hence the + 1: x 3..5 is 3 pixels wide.
        s << "differs from " << reference << ": " << d.differing << " pixels in x " << d.x0 << ".." << d.x1 << ", y "
          << d.y0 << ".." << d.y1 << " (" << (d.x1 - d.x0 + 1) << " x " << (d.y1 - d.y0 + 1) << " box)";
        if (!diffPath.empty()) s << ", see " << diffPath;
    }
    return s.str();
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
    std::ifstream in(from, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    // Tests the input stream, which fails if the file did not open. An empty source sets the
    // failure state on data instead, so it is copied as an empty file.
    if (!in) {
        error = "cannot read " + from;
        return false;
    }
    const std::filesystem::path parent = std::filesystem::path(to).parent_path();
    // A bare file name has no parent, and there is then no directory to create.
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            error = "cannot create " + parent.string() + ": " + ec.message();
            return false;
        }
    }
    return writeFileAtomic(to, data.str(), error);
}

} // namespace twin::runner
