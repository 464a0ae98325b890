// twin-window: the firmware in the twin, shown live. The panel at its size (dimmed by the backlight as
// a person would see it), the console below it, the mouse as the finger.
//
//   twin-window [--out DIR] [--synthetic-input] [--record FILE.scn]
//
// Keys: S saves the panel as DIR/window-N.png and the whole window as DIR/window-N-screen.png (default
// DIR: out/window), Q or Escape quits.
// --synthetic-input feeds a few mouse events of its own (a tap on the button, a drag on the slider)
// and then quits: a check that the window runs, e.g. under xvfb-run.
// --record writes what the finger did and the pictures saved as a scenario: twin-run replays it and
// takes the same pictures.
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devices/gt911_board.hpp"
#include "devices/ltdc.hpp"
#include "files.hpp"
#include "observer.hpp"
#include "twin/firmware.hpp"

using namespace twin;

namespace {

constexpr int kPanelW = 1024, kPanelH = 600;
constexpr int kConsoleH = 168;
constexpr int kFontPx = 13, kLineH = 16;
constexpr Time kFramePeriod = us(16'667); // window refresh, in virtual time
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class ConsoleView {
public:
    bool open() {
        return FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, kFontPath, 0, &face_) == 0 &&
               FT_Set_Pixel_Sizes(face_, 0, kFontPx) == 0;
    }
    // Draws the last lines of `text` into `px` (ARGB, `w` wide) from row `top`.
    void draw(const std::string& text, std::vector<uint32_t>& px, int w, int top, int h) {
        std::vector<std::string> lines(1);
        for (char c : text) {
            if (c == '\n') lines.emplace_back();
            else if (c != '\r') lines.back() += c;
        }
        const int fit = h / kLineH;
        const size_t first = lines.size() > size_t(fit) ? lines.size() - size_t(fit) : 0;
        for (int y = top; y < top + h; ++y)
            for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = 0xFF101418;
        if (face_ == nullptr) return;
        int row = 0;
        for (size_t i = first; i < lines.size(); ++i, ++row) {
            int penX = 6;
            const int baseline = top + 4 + row * kLineH + kFontPx - 2;
            for (unsigned char c : lines[i]) {
                if (FT_Load_Char(face_, c, FT_LOAD_RENDER) != 0) continue;
                const FT_GlyphSlot g = face_->glyph;
                for (unsigned gy = 0; gy < g->bitmap.rows; ++gy)
                    for (unsigned gx = 0; gx < g->bitmap.width; ++gx) {
                        const int x = penX + g->bitmap_left + int(gx), y = baseline - g->bitmap_top + int(gy);
                        if (x < 0 || x >= w || y < top || y >= top + h) continue;
                        const uint32_t a = g->bitmap.buffer[gy * unsigned(g->bitmap.pitch) + gx];
                        const uint32_t v = 0x10 + (0xD0 * a) / 255;
                        px[size_t(y) * w + x] = 0xFF000000 | v << 16 | v << 8 | v;
                    }
                penX += int(g->advance.x >> 6);
            }
        }
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kPanelW) * (kPanelH + kConsoleH));
    ConsoleView console;
    std::string outDir = "out/window";
    int saved = 0;
    bool fingerDown = false;
    bool synthetic = false;
    int syntheticStep = 0;
    std::chrono::steady_clock::time_point wallStart;
    Time virtualStart = 0;
    runner::Observer* observer = nullptr;
    // --record: the finger's actions and the saved pictures as scenario commands, at their virtual times.
    std::string recordPath;
    std::string recording;
};

// A virtual time as the scenario language reads it back exactly: whole microseconds, or a fraction.
std::string scenarioTime(Time t) {
    const Time perUs = us(1);
    std::string s = std::to_string(t / perUs);
    if (const Time frac = t % perUs; frac != 0) {
        std::string f = std::to_string(frac);
        f.insert(0, std::to_string(perUs).size() - 1 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return s + "us";
}

void record(Window& w, Time at, const std::string& command) {
    if (w.recordPath.empty()) return;
    w.recording += "at " + scenarioTime(at) + "\n" + command + "\n";
}

void pushMouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
}

// The synthetic session: one event every few window frames, then quit.
void feedSynthetic(Window& w) {
    const int step = w.syntheticStep++;
    if (step % 6 != 0) return;
    switch (step / 6) {
    case 4: pushMouse(SDL_MOUSEBUTTONDOWN, 512, 448); break;
    case 6: pushMouse(SDL_MOUSEBUTTONUP, 512, 448); break;
    case 8: pushMouse(SDL_MOUSEBUTTONDOWN, 242, 111); break;
    case 9: pushMouse(SDL_MOUSEMOTION, 500, 111); break;
    case 10: pushMouse(SDL_MOUSEMOTION, 800, 111); break;
    case 11: pushMouse(SDL_MOUSEBUTTONUP, 800, 111); break;
    case 13: {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_s;
        SDL_PushEvent(&e);
        break;
    }
    case 14: {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        break;
    }
    default: break;
    }
}

void savePicture(Window& w, Board& board) {
    Ltdc* ltdc = board.find<Ltdc>();
    std::string error;
    const std::string path = w.outDir + "/window-" + std::to_string(++w.saved) + ".png";
    if (!runner::prepareDirectory(w.outDir, error) ||
        !runner::writePngAtomic(path, ltdc->panel(), ltdc->width(), ltdc->height(), board.tim2().backlight(), error))
        hostLog("twin-window: %s\n", error.c_str());
    else {
        hostLog("twin-window: saved %s\n", path.c_str());
        record(w, board.now(), "picture window-" + std::to_string(w.saved) + " lit");
    }
    // The whole window as shown: the dimmed panel and the console.
    const std::string screen = w.outDir + "/window-" + std::to_string(w.saved) + "-screen.png";
    std::vector<uint32_t> rgb(w.px.size());
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = w.px[i] & 0xFFFFFF;
    if (!runner::writePngAtomic(screen, rgb, kPanelW, kPanelH + kConsoleH, 1.0, error))
        hostLog("twin-window: %s\n", error.c_str());
}

// Runs in the twin's clock (hardware context): handles input, draws, keeps pace with the wall clock.
void frame(Window& w, Board& board) {
    TouchPanel* touch = board.find<TouchPanel>();
    if (w.synthetic) feedSynthetic(w);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: board.stopAt(board.now()); break;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_q || e.key.keysym.sym == SDLK_ESCAPE) board.stopAt(board.now());
            if (e.key.keysym.sym == SDLK_s) savePicture(w, board);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT && e.button.y < kPanelH && e.button.x < kPanelW && e.button.x >= 0 &&
                e.button.y >= 0 && !w.fingerDown) {
                touch->fingerDown(board.now(), uint16_t(e.button.x), uint16_t(e.button.y));
                record(w, board.now(), "down " + std::to_string(e.button.x) + " " + std::to_string(e.button.y));
                w.fingerDown = true;
            }
            break;
        case SDL_MOUSEMOTION:
            if (w.fingerDown && (e.motion.state & SDL_BUTTON_LMASK)) {
                const int x = std::clamp(e.motion.x, 0, kPanelW - 1), y = std::clamp(e.motion.y, 0, kPanelH - 1);
                touch->fingerMove(board.now(), uint16_t(x), uint16_t(y));
                record(w, board.now(), "move " + std::to_string(x) + " " + std::to_string(y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && w.fingerDown) {
                touch->fingerUp(board.now());
                record(w, board.now(), "up");
                w.fingerDown = false;
            }
            break;
        default: break;
        }
    }
    Ltdc* ltdc = board.find<Ltdc>();
    const double level = std::clamp(board.tim2().backlight(), 0.0, 1.0);
    const auto& panel = ltdc->panel();
    const bool shown = ltdc->width() == uint32_t(kPanelW) && ltdc->height() == uint32_t(kPanelH);
    for (int y = 0; y < kPanelH; ++y)
        for (int x = 0; x < kPanelW; ++x) {
            uint32_t p = shown ? panel[size_t(y) * kPanelW + x] : 0;
            uint32_t o = 0xFF000000;
            for (int c = 0; c < 3; ++c) o |= uint32_t(((p >> (8 * c)) & 0xFF) * level) << (8 * c);
            w.px[size_t(y) * kPanelW + x] = o;
        }
    w.console.draw(board.console().text(), w.px, kPanelW, kPanelH, kConsoleH);
    SDL_UpdateTexture(w.texture, nullptr, w.px.data(), kPanelW * 4);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
    // Keep virtual time from running ahead of the wall clock.
    const auto virt = std::chrono::microseconds(int64_t(toUs(board.now() - w.virtualStart)));
    const auto wall = std::chrono::steady_clock::now() - w.wallStart;
    if (virt > wall && !w.synthetic) std::this_thread::sleep_for(virt - wall);
    board.clock().after(kFramePeriod, [&w, &board] { frame(w, board); });
}

} // namespace

int main(int argc, char** argv) {
    auto* w = new Window; // lives until the process ends
    {
        CLI::App cli{"The firmware in the board twin, shown live: the mouse is the finger.", "twin-window"};
        cli.add_option("--out", w->outDir, "folder for saved pictures (default: out/window)");
        cli.add_flag("--synthetic-input", w->synthetic, "tap and drag by itself, save a picture, then quit");
        cli.add_option("--record", w->recordPath,
                       "write the finger's actions and saved pictures to FILE as a scenario for twin-run");
        cli.footer("Keys: S save, Q or Escape quit.");
        try {
            cli.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return cli.exit(e);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "twin-window: %s (see twin-window --help)\n", e.what());
            return 64;
        }
    }
    // The chip's windows first: the display libraries map memory of their own, possibly where the
    // peripherals live.
    Board& board = Board::current();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "twin-window: no display: %s\n", SDL_GetError());
        return 69;
    }
    w->window = SDL_CreateWindow("Board twin", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kPanelW,
                                 kPanelH + kConsoleH, 0);
    w->renderer = w->window ? SDL_CreateRenderer(w->window, -1, 0) : nullptr;
    if (w->renderer == nullptr) w->renderer = w->window ? SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    w->texture = w->renderer ? SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                 kPanelW, kPanelH + kConsoleH)
                             : nullptr;
    if (w->texture == nullptr) {
        std::fprintf(stderr, "twin-window: cannot open the window: %s\n", SDL_GetError());
        return 69;
    }
    if (!w->console.open()) std::fprintf(stderr, "twin-window: no console font (%s); console hidden\n", kFontPath);

    if (board.find<Ltdc>() == nullptr || board.find<TouchPanel>() == nullptr) {
        std::fprintf(stderr, "twin-window: this twin has no display or touch model\n");
        return 1;
    }
    if (!w->recordPath.empty()) {
        // Fail now rather than lose a session at the end.
        std::string error;
        const std::string parent = std::filesystem::path(w->recordPath).parent_path().string();
        if (!runner::prepareDirectory(parent.empty() ? "." : parent, error)) {
            std::fprintf(stderr, "twin-window: %s\n", error.c_str());
            return 73;
        }
        w->recording = "# Recorded by twin-window: the finger's actions and saved pictures at their virtual times.\n";
    }
    w->observer = new runner::Observer(board);
    w->observer->start();
    w->wallStart = std::chrono::steady_clock::now();
    w->virtualStart = board.now();
    board.clock().after(kFramePeriod, [w, &board] { frame(*w, board); });
    board.stopAt(ms(24ull * 3600 * 1000)); // a day of virtual time at most
    board.onStop([w, &board] {
        if (!w->recordPath.empty()) {
            std::string error;
            if (w->fingerDown) record(*w, board.now(), "up");
            if (!runner::writeFileAtomic(w->recordPath, w->recording + "run 100ms\n", error))
                hostLog("twin-window: %s\n", error.c_str());
            else
                hostLog("twin-window: recorded %s\n", w->recordPath.c_str());
        }
        hostLog("twin-window: quit\n");
        SDL_Quit();
        (void)w;
    });
    boot(board, firmwareEntry());
}
