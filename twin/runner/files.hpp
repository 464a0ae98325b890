#pragma once
// Output files of a run. Each is written under a temporary name and renamed when complete, so a file
// with its final name is always whole.
#include <cstdint>
#include <string>
#include <vector>

namespace twin::runner {

// Writes `content` to `path`; on failure `error` says why and no file of that name is left behind.
bool writeFileAtomic(const std::string& path, const std::string& content, std::string& error);

// Writes `pixels` (0x00RRGGBB, row-major) as an 8-bit RGB PNG, each channel scaled by `level` (0..1).
bool writePngAtomic(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                    double level, std::string& error);

// Creates `dir` (and its parents) and checks that files can be created in it.
bool prepareDirectory(const std::string& dir, std::string& error);

} // namespace twin::runner
