// Draws the five bitmaps of the GUI as anti-aliased vector shapes and writes them as ARGB PNG files.
// Colour channels are reduced to the frame buffer's precision (5-6-5) so that the stored artwork shows
// exactly what the display can; alpha keeps all 8 bits.
//
// Usage: artwork <output directory>
#include "tool_usage.hpp"
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PngIo.hpp"

namespace {

// Colour channels from 0 to 1, the range cairo takes.
struct Rgb {
    double r, g, b;
};

// Takes channels from 0 to 255 and does not clamp them; 0x3C becomes 60 / 255, about 0.235.
constexpr Rgb rgb(int r, int g, int b)
{
    return {r / 255.0, g / 255.0, b / 255.0};
}

// Adds a horizontal pill to the current path without painting it. The end caps are half circles of
// half the height, and cairo joins them with the straight edges, so the width must be at least the
// height. For the button, y 4.5 to 53.5 gives a radius of 24.5 and cap centres at x 333 and 27.
void pillPath(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    const double r = (y1 - y0) / 2.0;
    const double cy = y0 + r;
    // Keeps cairo from drawing a line from an earlier current point to the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - r, cy, r, -M_PI / 2.0, M_PI / 2.0);
    cairo_arc(cr, x0 + r, cy, r, M_PI / 2.0, 3.0 * M_PI / 2.0);
    cairo_close_path(cr);
}

// A soft shadow: the shape grown step by step, each step adding a little opacity, so the edge fades out.
void softShadow(cairo_t* cr, const std::function<void(double grow)>& shape, int steps, double alphaPerStep)
{
    // Runs from the largest shape to the smallest, so the layers overlap towards the middle. With
    // 4 steps of 0.07 the growth is 3.2, 2.4, 1.6 and 0.8, and the centre reaches 1 - 0.93^4,
    // about 0.25 opacity. cairo_fill clears the path, so each step starts afresh.
    for (int i = steps; i >= 1; i--) {
        shape(i * 0.8);
        cairo_set_source_rgba(cr, 0.0, 0.05, 0.15, alphaPerStep);
        cairo_fill(cr);
    }
}

// Fills the current path and keeps it, so the caller must clear it before building another. The
// gradient also stays set as the source.
void verticalGradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0.0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1.0, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    // The context holds its own reference to the pattern, so only the local one is released here.
    cairo_pattern_destroy(p);
}

// The coordinates leave room for the shadow inside 360 x 60: at the largest growth, 3.2, it spans
// x 0.9 to 359.1 and ends at y 56.92.
void button(cairo_t* cr, Rgb top, Rgb bottom, Rgb rim)
{
    const double x0 = 2.5, x1 = 357.5, y0 = 4.5, y1 = 53.5;
    softShadow(
        cr, [&](double g) { pillPath(cr, x0 - g * 0.5, y0 + 3.0 - g * 0.3, x1 + g * 0.5, y1 + 1.5 + g * 0.6); }, 4,
        0.07);
    pillPath(cr, x0, y0, x1, y1);
    verticalGradient(cr, y0, y1, top, bottom);
    // Without this the stroke below would also trace the outer pill that the gradient fill kept.
    cairo_new_path(cr);
    // A thin darker rim inside the edge gives the pill its outline.
    pillPath(cr, x0 + 1.0, y0 + 1.0, x1 - 1.0, y1 - 1.0);
    // The path's top edge lies at y 5.5, so a line of width 1 covers exactly pixel row 5.
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, rim.r, rim.g, rim.b, 0.6);
    cairo_stroke(cr);
}

// The disc spans x 2 to 56 and y 1 to 55 of the 58 x 58 picture; the shadow sits 1.5 lower and at
// growth 2.4 ends at y 57.7.
void knob(cairo_t* cr)
{
    const double cx = 29.0, cy = 28.0, r = 27.0;
    softShadow(
        cr,
        [&](double g) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx, cy + 1.5, r + g * 0.5, 0, 2 * M_PI);
        },
        3, 0.08);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    // The gradient starts from a small circle up and to the left of the centre, which puts the
    // highlight there.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 8, cy - 10, 2, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 0x6A / 255.0, 0xB4 / 255.0, 1.0);
    cairo_pattern_add_color_stop_rgb(p, 1.0, 0x1C / 255.0, 0x5C / 255.0, 0xC0 / 255.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_new_sub_path(cr);
    // Half a pixel less radius makes the line cover 26 to 27, ending at the disc's edge.
    cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * M_PI);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0x10 / 255.0, 0x3C / 255.0, 0x8C / 255.0, 0.8);
    cairo_stroke(cr);
}

// Takes the vertical range before the horizontal one, unlike pillPath. The outline path is inset
// by half its line width, so the stroke stays within the filled shape.
void track(cairo_t* cr, double y0, double y1, double x0, double x1, Rgb fill, Rgb outline)
{
    pillPath(cr, x0, y0, x1, y1);
    cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
    cairo_fill(cr);
    pillPath(cr, x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, outline.r, outline.g, outline.b);
    cairo_stroke(cr);
}

// One output file: its name without the extension, its size in pixels, and the function that
// paints it. Anything painted outside the size is cut off.
struct Picture {
    const char* name;
    int width;
    int height;
    std::function<void(cairo_t*)> draw;
};

// Premultiplied cairo pixels to straight ARGB, channels cut to 5-6-5 precision; transparent pixels are 0.
std::vector<uint32_t> toArgb(cairo_surface_t* s, int w, int h)
{
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++) {
        // Rows are found through the stride, which cairo chooses and which may exceed w * 4 bytes.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; x++) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint32_t v = 0;
            // A fully transparent pixel has no colour to recover, and dividing by its alpha would
            // fail.
            if (a != 0) {
                // Undoes the premultiplication with rounding, capped at 255. For alpha 128 and
                // channel 100 it gives (25500 + 64) / 128 = 199, which the masks then cut to 192
                // for red or blue and 196 for green.
                auto un = [a](uint32_t c) { return std::min<uint32_t>(255u, (c * 255u + a / 2u) / a); };
                const uint32_t r = un((p >> 16) & 0xFF) & 0xF8u;
                const uint32_t g = un((p >> 8) & 0xFF) & 0xFCu;
                const uint32_t b = un(p & 0xFF) & 0xF8u;
                v = (a << 24) | (r << 16) | (g << 8) | b;
            }
            out[static_cast<size_t>(y) * w + x] = v;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // A negative status means that the arguments hold nothing to handle here and the run goes on.
    if (const int status = tools::helpOrUnknownOption(argc, argv, "usage: artwork <output directory>",
                                                      "Draws the GUI's five bitmaps as anti-aliased shapes and writes them as ARGB PNG files into the directory.");
        status >= 0)
        return status;
    if (argc != 2) {
        std::fprintf(stderr, "usage: artwork <output directory>\n");
        return 2;
    }
    const std::string dir = argv[1];

    const Rgb outline = rgb(0x3C, 0x40, 0x48);
    // The track entries capture outline by reference, so it must outlive this list.
    const std::vector<Picture> pictures = {
        {"blue_buttons_round_large", 360, 60,
         [](cairo_t* cr) { button(cr, rgb(0x48, 0x9C, 0xF0), rgb(0x18, 0x5C, 0xC0), rgb(0x10, 0x40, 0x90)); }},
        {"blue_buttons_round_large_pressed", 360, 60,
         [](cairo_t* cr) { button(cr, rgb(0x20, 0x60, 0xB8), rgb(0x0C, 0x34, 0x80), rgb(0x08, 0x24, 0x60)); }},
        {"blue_slider_horizontal_large_indicators_slider_round_nob", 58, 58, [](cairo_t* cr) { knob(cr); }},
        {"blue_slider_horizontal_large_slider_round_back", 672, 15,
         [&](cairo_t* cr) { track(cr, 0.5, 13.5, 3.0, 669.0, rgb(0xA8, 0xAC, 0xB4), outline); }},
        {"blue_slider_horizontal_large_slider_round_fill", 672, 15,
         [&](cairo_t* cr) { track(cr, 0.0, 14.0, 0.0, 672.0, rgb(0xF4, 0xF6, 0xF8), outline); }},
    };

    for (const Picture& pic : pictures) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pic.width, pic.height);
        cairo_t* cr = cairo_create(s);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        pic.draw(cr);
        cairo_destroy(cr);
        // The surface owns the pixels, so it is destroyed only after they have been copied out.
        const std::vector<uint32_t> argb = toArgb(s, pic.width, pic.height);
        cairo_surface_destroy(s);
        const std::string path = dir + "/" + pic.name + ".png";
        // The first failed write ends the run with status 1; pictures written before it stay in
        // the directory.
        if (!png::writeArgb(path, pic.width, pic.height, argb)) {
            std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
