#include "files.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace twin::runner {

namespace {

std::string tempName(const std::string& path) { return path + ".part"; }

bool finish(const std::string& tmp, const std::string& path, std::string& error) {
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool writeFileAtomic(const std::string& path, const std::string& content, std::string& error) {
    const std::string tmp = tempName(path);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            error = "cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            std::remove(tmp.c_str());
            return false;
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return finish(tmp, path, error);
}

bool writePngAtomic(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                    double level, std::string& error) {
    if (width == 0 || height == 0 || pixels.size() < size_t(width) * height) {
        error = "cannot write " + path + ": the panel has no picture yet";
        return false;
    }
    const std::string tmp = tempName(path);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    level = std::clamp(level, 0.0, 1.0);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;
    std::vector<png_byte> row(size_t(width) * 3);
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = pixels[size_t(y) * width + x];
                for (int c = 0; c < 3; ++c) {
                    const uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
                    row[3 * x + size_t(c)] = png_byte(level >= 1.0 ? v : uint32_t(std::lround(v * level)));
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        error = "cannot write " + path + (closed ? ": PNG encoding failed" : std::string(": ") + std::strerror(errno));
        std::remove(tmp.c_str());
        return false;
    }
    return finish(tmp, path, error);
}

bool prepareDirectory(const std::string& dir, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the output folder " + dir + ": " + ec.message();
        return false;
    }
    const std::string probe = dir + "/.write-check";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = "cannot write in the output folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace twin::runner
