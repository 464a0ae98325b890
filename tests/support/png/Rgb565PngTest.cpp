// The test pictures' PNG writer: each channel widened by repeating its top bits (both ends of every
// channel's range and values in between, in the last row and column), and a file that cannot be
// written, or a picture without pixels, is reported.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Rgb565Png.hpp"

namespace {

std::vector<uint8_t> readRgb(const std::string& path, uint32_t& width, uint32_t& height)
{
    std::vector<uint8_t> rgb;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return rgb;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        rgb.clear();
    }
    width = image.width;
    height = image.height;
    return rgb;
}

TEST(Rgb565Png, ChannelsWidenByRepeatingTheirTopBits)
{
    struct Case {
        uint16_t pixel;
        uint8_t r, g, b;
    } cases[] = {
        {0x0000, 0, 0, 0},         {0xFFFF, 255, 255, 255},  {0xF800, 255, 0, 0},   {0x07E0, 0, 255, 0},
        {0x001F, 0, 0, 255},       {0x0821, 8, 4, 8},        {0x8410, 132, 130, 132}, {0x2104, 33, 32, 33},
    };
    const int width = 3, height = 3;
    const std::string path = std::string(::testing::TempDir()) + "/rgb565_png_test.png";
    for (const Case& c : cases) {
        std::vector<uint16_t> pixels(width * height, 0x0000);
        pixels.back() = c.pixel; // the last row and column
        ASSERT_TRUE(testpng::writeRgb565Png(path, pixels.data(), width, height));
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> rgb = readRgb(path, w, h);
        ASSERT_EQ(rgb.size(), size_t(width * height * 3));
        EXPECT_EQ(w, uint32_t(width));
        EXPECT_EQ(h, uint32_t(height));
        EXPECT_EQ(rgb[rgb.size() - 3], c.r) << std::hex << c.pixel;
        EXPECT_EQ(rgb[rgb.size() - 2], c.g) << std::hex << c.pixel;
        EXPECT_EQ(rgb[rgb.size() - 1], c.b) << std::hex << c.pixel;
        for (size_t i = 0; i + 3 < rgb.size(); ++i) {
            EXPECT_EQ(rgb[i], 0) << i;
        }
    }
    std::remove(path.c_str());
}

TEST(Rgb565Png, AFileThatCannotBeWrittenIsReported)
{
    const uint16_t pixel = 0xFFFF;
    const std::string missing = std::string(::testing::TempDir()) + "/no-such-folder/x.png";
    EXPECT_FALSE(testpng::writeRgb565Png(missing, &pixel, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(testpng::writeRgb565Png(std::string(::testing::TempDir()) + "/empty.png", &pixel, 0, 1));
}

} // namespace
