// twin-window: the firmware in the twin, shown live. The panel at its size (dimmed by the backlight as
// a person would see it), the console below it, the mouse as the finger.
//
//   twin-window [--out DIR] [--synthetic-input] [--record FILE.scn] [--play SCENARIO] [--watch]
//
// Beside the console, an info column: the panel coordinate and the widget under the mouse, the live
// figures, what the window is doing (running, paused, playing) and the keys.
// Keys: S saves the panel as DIR/window-N.png and the whole window as DIR/window-N-screen.png (default
// DIR: out/window), D toggles the overlay (outlines of the areas each frame changed, fading over a few
// window frames), P pauses, N or space runs one display refresh on and pauses, Q or Escape quits.
// --synthetic-input feeds a few mouse events of its own (a tap on the button, a drag on the slider)
// and then quits: a check that the window runs, e.g. under xvfb-run.
// --record writes what the finger did and the pictures saved as a scenario, each step a wait after the
// previous one and each press named by the widget it landed on: twin-run replays it and takes the same
// pictures.
// --play plays a scenario's finger and pictures in the window (to watch it, pause and step through it).
// --watch restarts the window in its place when its executable (a new build), the image or the played
// scenario changes.
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devices/dma2d.hpp"
#include "devices/gt911_board.hpp"
#include "devices/ltdc.hpp"
#include "cli_suggest.hpp"
#include "files.hpp"
#include "numbers.hpp"
#include "observer.hpp"
#include "window_lifecycle.hpp"
#include "twin/firmware.hpp"
#include "ScreenLayout.hpp"
#include "scenario.hpp"
#if defined(TWIN_IMAGE)
#include "debugger.hpp"
#include "image_twin.hpp"
#endif

using namespace twin;

namespace {

constexpr int kPanelW = 1024, kPanelH = 600;
constexpr int kConsoleH = 168;
constexpr int kInfoW = 384;                // the info column beside the console
constexpr int kConsoleW = kPanelW - kInfoW; // the console's own width
constexpr int kFontPx = 13, kLineH = 16;
constexpr size_t kCharW = 8; // the console font's advance at kFontPx, rounded up
constexpr Time kFramePeriod = us(16'667); // window refresh, in virtual time
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class ConsoleView {
public:
    bool open() {
        return FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, kFontPath, 0, &face_) == 0 &&
               FT_Set_Pixel_Sizes(face_, 0, kFontPx) == 0;
    }
    // Draws the last lines of `text` into `px` (ARGB, `w` wide) from row `top`, in the columns left of
    // `right`.
    void draw(const std::string& text, std::vector<uint32_t>& px, int w, int right, int top, int h) {
        std::vector<std::string> lines(1);
        for (char c : text) {
            if (c == '\n') lines.emplace_back();
            else if (c != '\r') lines.back() += c;
        }
        const int fit = h / kLineH;
        const size_t first = lines.size() > size_t(fit) ? lines.size() - size_t(fit) : 0;
        for (int y = top; y < top + h; ++y)
            for (int x = 0; x < right; ++x) px[size_t(y) * w + x] = 0xFF101418;
        int row = 0;
        for (size_t i = first; i < lines.size(); ++i, ++row)
            line(lines[i], px, w, top + 4 + row * kLineH + kFontPx - 2, top, h, 0xD0D0D0, 0, right);
    }
    // One line of text at `baseline` from column `left`, clipped to rows top .. top + h and to columns
    // left .. right, coloured `rgb` over what is there.
    void line(const std::string& text, std::vector<uint32_t>& px, int w, int baseline, int top, int h, uint32_t rgb,
              int left = 0, int right = -1) {
        if (face_ == nullptr) return;
        if (right < 0) right = w;
        int penX = left + 6;
        for (unsigned char c : text) {
            if (FT_Load_Char(face_, c, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face_->glyph;
            for (unsigned gy = 0; gy < g->bitmap.rows; ++gy)
                for (unsigned gx = 0; gx < g->bitmap.width; ++gx) {
                    const int x = penX + g->bitmap_left + int(gx), y = baseline - g->bitmap_top + int(gy);
                    if (x < left || x >= right || y < top || y >= top + h) continue;
                    const uint32_t a = g->bitmap.buffer[gy * unsigned(g->bitmap.pitch) + gx];
                    uint32_t& p = px[size_t(y) * w + x];
                    uint32_t o = 0xFF000000;
                    for (int sh = 0; sh <= 16; sh += 8)
                        o |= ((((rgb >> sh) & 0xFF) * a + ((p >> sh) & 0xFF) * (255 - a)) / 255) << sh;
                    p = o;
                }
            penX += int(g->advance.x >> 6);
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
    Time downAt = 0;
    bool upPending = false;  // a tap shorter than one refresh: its lift is held back (see liftFinger)
    bool offscreenAllowed = false;
    bool fractionalScale = false;
    bool synthetic = false;
    int syntheticStep = 0;
    std::chrono::steady_clock::time_point wallStart;
    Time virtualStart = 0;
    runner::Observer* observer = nullptr;
    // --record: the finger's actions and the saved pictures as scenario commands, at their virtual times.
    std::string recordPath;
    std::string recording;
    // Overlay (D): outlines of the areas each frame changed, fading, and a status line of live figures.
    bool quit = false;
    bool overlay = false;
    bool noSkip = false; // --no-skip
    struct Outline {
        runner::Area area;
        int age = 0; // window frames since it was drawn
    };
    std::vector<Outline> outlines;
    size_t framesSeen = 0;
    // Pause (P) and single refresh steps (N, space).
    bool paused = false;
    uint64_t stepUntil = 0; // pause again once this display refresh is out (0: not stepping)
    // Live figures over the last half second or so of virtual time.
    Time statAt = 0, statBusy = 0;
    uint64_t statRefreshes = 0;
    std::chrono::steady_clock::time_point statWall;
    double refreshHz = 0, dmaShare = 0, speed = 0;
    Time lastTouch = kNever;
    // The mouse over the panel (panel pixels), for the info column.
    bool mouseIn = false;
    int mouseX = 0, mouseY = 0;
    int fingerX = 0, fingerY = 0;
    Time lastRecorded = kNever; // the time of the last recorded step (waits are counted from it)
    // --play: the scenario played (its finger steps and pictures), and when it ends.
    std::string playPath;
    runner::Scenario play;
    Time playEnd = kNever;
    bool playEnded = false;
    size_t playPictures = 0;
    // --watch: the files whose change restarts the window, as they were at start.
    struct Watched {
        std::string path;
        struct timespec mtime {};
        off_t size = -1;
    };
    std::vector<Watched> watched;
    std::vector<std::string> args; // the command line, to start again with
    std::chrono::steady_clock::time_point lastWatchCheck;
    std::vector<Watched> lastSeen; // a changed file as the previous look saw it
    std::string place;     // --place X,Y,W,H: where a restarted window goes
};

constexpr int kFadeFrames = 10; // window frames an outline stays visible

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

// A span as a person would write it in a wait, exactly: whole milliseconds, milliseconds with up to three
// decimals, or microseconds with the fraction they need.
std::string scenarioSpan(Time d) {
    if (d % ms(1) == 0) return std::to_string(d / ms(1)) + "ms";
    if (d % us(1) == 0) {
        std::string f = std::to_string(d / us(1) % 1000);
        f.insert(0, 3 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        return std::to_string(d / ms(1)) + "." + f + "ms";
    }
    return scenarioTime(d);
}

// The widget at a panel point, for people: "slider1 (slider)".
std::string widgetName(int x, int y) {
    const layout::WidgetPlace* p = layout::widgetAt(x, y);
    return p == nullptr ? std::string("off the panel") : std::string(p->name) + " (" + p->kind + ")";
}

// A step of the recording: the first at its time, each later one a wait after the one before, so that a
// recording reads (and edits) as the session went. `note` becomes a comment on the step's line.
void record(Window& w, Time at, const std::string& command, const std::string& note = "") {
    if (w.recordPath.empty()) return;
    if (w.lastRecorded == kNever) w.recording += "at " + scenarioSpan(at) + "\n";
    else if (at > w.lastRecorded) w.recording += "wait " + scenarioSpan(at - w.lastRecorded) + "\n";
    w.lastRecorded = at;
    std::string line = command;
    if (!note.empty()) line += std::string(line.size() < 24 ? 24 - line.size() : 1, ' ') + "# " + note;
    w.recording += line + "\n";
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

void pushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

// The synthetic session: one event every few window frames: the overlay on, a tap on the button, a drag
// on the slider with a picture saved half-way (finger down), a pause and a step, another picture, quit.
void feedSynthetic(Window& w) {
    const int step = w.syntheticStep++;
    if (step % 6 != 0) return;
    switch (step / 6) {
    case 2: pushKey(SDLK_d); break;
    case 4: pushMouse(SDL_MOUSEBUTTONDOWN, 512, 448); break;
    case 6: pushMouse(SDL_MOUSEBUTTONUP, 512, 448); break;
    case 8: pushMouse(SDL_MOUSEBUTTONDOWN, 242, 111); break;
    case 9: pushMouse(SDL_MOUSEMOTION, 400, 111); break;
    case 10: pushMouse(SDL_MOUSEMOTION, 500, 111); break;
    case 11: pushMouse(SDL_MOUSEMOTION, 600, 111); break;
    case 12: pushKey(SDLK_s); break;
    case 13: pushMouse(SDL_MOUSEMOTION, 800, 111); break;
    case 14: pushMouse(SDL_MOUSEBUTTONUP, 800, 111); break;
    case 15: pushKey(SDLK_p); break;
    case 16: pushKey(SDLK_n); break;
    case 18: pushKey(SDLK_s); break;
    case 19: {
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

// A quick click can bring the button's down and up in one window event, at one virtual instant: no refresh
// would see the finger. Its lift is held until two display refreshes after the down (the driver reads the
// controller once a frame, and the controller's report after the down may just miss one read), and
// recorded when it happens, so the replay is what the firmware saw.
void liftFinger(Window& w, Board& board) {
    TouchPanel* touch = board.find<TouchPanel>();
    const double hz = board.find<Ltdc>()->refreshHz();
    const Time period = 2 * (hz > 0 ? Time(1e12 / hz) : ms(33));
    auto lift = [&w, &board, touch] {
        touch->fingerUp(board.now());
        record(w, board.now(), "up", "from " + widgetName(w.fingerX, w.fingerY));
        w.lastTouch = board.now();
        w.fingerDown = false;
        w.upPending = false;
    };
    if (board.now() - w.downAt >= period) {
        lift();
        return;
    }
    w.upPending = true;
    board.clock().at(w.downAt + period, lift);
}

// Takes the window's input: keys, and the mouse as the finger. A SIGINT or SIGTERM quits as Q does.
void handleEvents(Window& w, Board& board) {
    if (window::quitRequested() && !w.quit) {
        board.stopAt(board.now());
        w.quit = true;
    }
    TouchPanel* touch = board.find<TouchPanel>();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            board.stopAt(board.now());
            w.quit = true;
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_q || e.key.keysym.sym == SDLK_ESCAPE) {
                board.stopAt(board.now());
                w.quit = true;
            }
            if (e.key.keysym.sym == SDLK_s) savePicture(w, board);
            if (e.key.keysym.sym == SDLK_d) w.overlay = !w.overlay;
            if (e.key.keysym.sym == SDLK_p) {
                w.paused = !w.paused;
                hostLog("twin-window: %s at %.3f ms\n", w.paused ? "paused" : "running", toMs(board.now()));
            }
            if (e.key.keysym.sym == SDLK_n || e.key.keysym.sym == SDLK_SPACE) {
                // One display refresh further, then paused again.
                w.stepUntil = board.find<Ltdc>()->refreshes() + 1;
                w.paused = false;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT && e.button.y < kPanelH && e.button.x < kPanelW && e.button.x >= 0 &&
                e.button.y >= 0 && !w.fingerDown) {
                touch->fingerDown(board.now(), uint16_t(e.button.x), uint16_t(e.button.y));
                record(w, board.now(), "down " + std::to_string(e.button.x) + " " + std::to_string(e.button.y),
                       "on " + widgetName(e.button.x, e.button.y));
                w.fingerX = e.button.x;
                w.fingerY = e.button.y;
                w.lastTouch = board.now();
                w.downAt = board.now();
                w.fingerDown = true;
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) w.mouseIn = false;
            break;
        case SDL_MOUSEMOTION:
            w.mouseIn = e.motion.x >= 0 && e.motion.y >= 0 && e.motion.x < kPanelW && e.motion.y < kPanelH;
            w.mouseX = e.motion.x;
            w.mouseY = e.motion.y;
            if (w.fingerDown && !w.upPending && (e.motion.state & SDL_BUTTON_LMASK)) {
                const int x = std::clamp(e.motion.x, 0, kPanelW - 1), y = std::clamp(e.motion.y, 0, kPanelH - 1);
                touch->fingerMove(board.now(), uint16_t(x), uint16_t(y));
                record(w, board.now(), "move " + std::to_string(x) + " " + std::to_string(y));
                w.fingerX = x;
                w.fingerY = y;
                w.lastTouch = board.now();
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && w.fingerDown && !w.upPending) liftFinger(w, board);
            break;
        default: break;
        }
    }
}

// The live figures, refreshed every half second of virtual time.
void updateFigures(Window& w, Board& board) {
    const Time now = board.now();
    const auto wall = std::chrono::steady_clock::now();
    if (now - w.statAt < ms(500)) return;
    Ltdc* ltdc = board.find<Ltdc>();
    const Time busy = w.observer->dma2d() ? w.observer->dma2d()->busyTime() : 0;
    const double dt = toMs(now - w.statAt) / 1000.0;
    const double wallDt = std::chrono::duration<double>(wall - w.statWall).count();
    if (w.statAt != 0) {
        w.refreshHz = w.observer->measuredRefreshHz(); // from the refreshes' own times: exact
        w.dmaShare = 100.0 * toMs(busy - w.statBusy) / 1000.0 / dt;
        w.speed = wallDt > 0 ? dt / wallDt : 0;
    }
    w.statAt = now;
    w.statWall = wall;
    w.statBusy = busy;
    w.statRefreshes = ltdc->refreshes();
}

// Outlines of the areas the frames since the last look changed, older ones fading out.
void drawOverlay(Window& w) {
    const auto& frames = w.observer->frames();
    for (; w.framesSeen < frames.size(); ++w.framesSeen)
        for (const runner::Area& a : frames[w.framesSeen].dirty) w.outlines.push_back({a, 0});
    std::erase_if(w.outlines, [](const Window::Outline& o) { return o.age >= kFadeFrames; });
    if (!w.overlay) return;
    for (const auto& o : w.outlines) {
        const uint32_t alpha = uint32_t(255 * (kFadeFrames - o.age) / kFadeFrames);
        auto plot = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= kPanelW || y >= kPanelH) return;
            uint32_t& p = w.px[size_t(y) * kPanelW + x];
            const uint32_t rgb = 0xFF40FF; // magenta: rare in the GUI's own colours
            uint32_t out = 0xFF000000;
            for (int sh = 0; sh <= 16; sh += 8)
                out |= ((((rgb >> sh) & 0xFF) * alpha + ((p >> sh) & 0xFF) * (255 - alpha)) / 255) << sh;
            p = out;
        };
        const runner::Area& a = o.area;
        for (int t = 0; t < 2; ++t) {
            for (int x = a.x - 2; x < a.x + a.w + 2; ++x) {
                plot(x, a.y - 1 - t);
                plot(x, a.y + a.h + t);
            }
            for (int y = a.y - t; y < a.y + a.h + t; ++y) {
                plot(a.x - 1 - t, y);
                plot(a.x + a.w + t, y);
            }
        }
    }
}

// The info column beside the console: where the mouse is, the live figures, what the window is doing,
// and the keys. Each line is cut to the column (the console font is monospaced).
std::vector<std::pair<std::string, uint32_t>> infoLines(const Window& w, Board& board) {
    char buf[160];
    std::vector<std::pair<std::string, uint32_t>> out;
    constexpr uint32_t kFigure = 0xD0D0D0, kMouse = 0xFFE070, kState = 0x80E0FF, kKeys = 0x9098A8;
    if (w.mouseIn) {
        std::snprintf(buf, sizeof buf, "x %d  y %d  ", w.mouseX, w.mouseY);
        out.emplace_back(buf + widgetName(w.mouseX, w.mouseY), kMouse);
    } else {
        out.emplace_back("mouse off the panel", kMouse);
    }
    std::snprintf(buf, sizeof buf, "t %.3f ms  refresh %llu", toMs(board.now()),
                  static_cast<unsigned long long>(board.find<Ltdc>()->refreshes()));
    out.emplace_back(buf, kFigure);
    std::snprintf(buf, sizeof buf, "%.2f Hz  %zu frames  DMA2D %.2f %%", w.refreshHz, w.observer->frames().size(),
                  w.dmaShare);
    out.emplace_back(buf, kFigure);
    std::string latency = "-";
    if (w.lastTouch != kNever)
        if (const auto l = w.observer->touchLatencies({w.lastTouch}, {kNever}).front(); l.shown) {
            char t[32];
            std::snprintf(t, sizeof t, "%.1f ms", toMs(l.scannedAt - w.lastTouch));
            latency = t;
        }
    std::snprintf(buf, sizeof buf, "latency %s  speed %.2fx", latency.c_str(), w.speed);
    out.emplace_back(buf, kFigure);
    const std::string played = std::filesystem::path(w.playPath).filename().string();
    std::string state = w.paused ? "PAUSED" : "running";
    if (!w.playPath.empty()) state += w.playEnded ? ", " + played + " played to its end" : ", playing " + played;
    out.emplace_back(state, kState);
    std::string doing;
    if (!w.recordPath.empty()) doing = "recording " + std::filesystem::path(w.recordPath).filename().string();
    if (!w.watched.empty()) doing += std::string(doing.empty() ? "" : ", ") + "restarts on a new build";
    out.emplace_back(doing, kState);
    out.emplace_back("", kKeys);
    out.emplace_back(w.paused ? "P resume  N or space: one refresh on" : "P pause  N or space: one refresh on", kKeys);
    out.emplace_back(std::string("S save picture  D overlay ") + (w.overlay ? "off" : "on") + "  Q quit", kKeys);
    const size_t fits = size_t(kInfoW - 12) / kCharW;
    for (auto& [text, colour] : out)
        if (text.size() > fits) text = text.substr(0, fits - 3) + "...";
    return out;
}

// The panel as a person sees it, the console, and the overlay when on.
void draw(Window& w, Board& board) {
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
    w.console.draw(board.console().text(), w.px, kPanelW, kConsoleW, kPanelH, kConsoleH);
    for (int y = kPanelH; y < kPanelH + kConsoleH; ++y)
        for (int x = kConsoleW; x < kPanelW; ++x) w.px[size_t(y) * kPanelW + x] = x == kConsoleW ? 0xFF404858 : 0xFF202838;
    int row = 0;
    for (const auto& [text, colour] : infoLines(w, board))
        w.console.line(text, w.px, kPanelW, kPanelH + 4 + row++ * kLineH + kFontPx - 2, kPanelH, kConsoleH, colour,
                       kConsoleW, kPanelW);
    drawOverlay(w);
    SDL_UpdateTexture(w.texture, nullptr, w.px.data(), kPanelW * 4);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
}

// --watch: the executable (a new build), the image and the played scenario as they are now.
Window::Watched watchedNow(const std::string& path) {
    Window::Watched now{path, {}, -1};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        now.mtime = st.st_mtim;
        now.size = st.st_size;
    }
    return now;
}

bool sameFile(const Window::Watched& a, const Window::Watched& b) {
    return a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// Starts the window again from its executable with the same command line and its place on the screen:
// the new build (or image, or scenario) from power-on. A session being recorded is written first.
[[noreturn]] void restart(Window& w, Board& board, const std::string& why) {
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w.window, &x, &y);
    SDL_GetWindowSize(w.window, &width, &height);
    hostLog("twin-window: %s changed: starting again\n", why.c_str());
    if (!w.recordPath.empty()) {
        std::string error;
        if (w.fingerDown) record(w, board.now(), "up");
        if (!runner::writeFileAtomic(w.recordPath, w.recording + "run 100ms\n", error))
            hostLog("twin-window: %s\n", error.c_str());
        else
            hostLog("twin-window: recorded %s\n", w.recordPath.c_str());
    }
    std::vector<std::string> args;
    for (size_t i = 0; i < w.args.size(); ++i) {
        if (w.args[i] == "--place" && i + 1 < w.args.size()) {
            ++i;
            continue;
        }
        if (w.args[i].rfind("--place=", 0) == 0) continue;
        args.push_back(w.args[i]);
    }
    args.push_back("--place");
    args.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
                   std::to_string(height));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    SDL_Quit();
    // Nothing of this process's but the standard streams goes on into the next one.
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execv(w.watched.front().path.c_str(), argv.data());
    hostLog("twin-window: cannot start %s again: %s\n", w.watched.front().path.c_str(), std::strerror(errno));
    std::_Exit(69);
}

// Twice a second: a watched file that changed and then stayed the same for one look (a build writing it
// shows a change at each look) starts the window again.
void checkWatched(Window& w, Board& board) {
    if (w.watched.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - w.lastWatchCheck < std::chrono::milliseconds(500)) return;
    w.lastWatchCheck = now;
    for (auto& f : w.watched) {
        auto& lastSeen = w.lastSeen;
        const Window::Watched seen = watchedNow(f.path);
        if (sameFile(seen, f) || seen.size <= 0) continue;
        auto it = std::find_if(lastSeen.begin(), lastSeen.end(), [&](const auto& l) { return l.path == f.path; });
        if (it != lastSeen.end() && sameFile(*it, seen)) restart(w, board, f.path);
        if (it == lastSeen.end()) lastSeen.push_back(seen);
        else *it = seen;
    }
}

// --play: the scenario's finger steps handed to the touch controller at their times, its pictures taken
// at theirs (or at their refresh), and a pause at its end. Faults are the runner's.
void savePlayed(Window& w, Board& board, const runner::PictureRequest& p) {
    HostOutput host;
    Ltdc* ltdc = board.find<Ltdc>();
    std::string error;
    const std::string path = w.outDir + "/" + p.name + ".png";
    if (ltdc->width() == 0 || ltdc->height() == 0) {
        hostLog("twin-window: picture %s: the display is not set up yet\n", p.name.c_str());
        return;
    }
    if (!runner::prepareDirectory(w.outDir, error) ||
        !runner::writePngAtomic(path, ltdc->panel(), ltdc->width(), ltdc->height(),
                                p.lit ? board.tim2().backlight() : 1.0, error))
        hostLog("twin-window: %s\n", error.c_str());
    else
        hostLog("twin-window: saved %s (scenario line %d)\n", path.c_str(), p.line);
    ++w.playPictures;
}

void endPlay(Window& w, Board& board) {
    if (w.playEnded) return;
    w.playEnded = true;
    w.paused = true;
    hostLog("twin-window: %s played to its end at %.3f ms (%zu pictures); paused: P runs on\n", w.playPath.c_str(),
            toMs(board.now()), w.playPictures);
}

void startPlay(Window& w, Board& board) {
    TouchPanel* touch = board.find<TouchPanel>();
    for (const runner::TouchStep& s : w.play.touches) {
        switch (s.kind) {
        case runner::TouchStep::Down: touch->fingerDown(s.at, s.x, s.y); break;
        case runner::TouchStep::Move: touch->fingerMove(s.at, s.x, s.y); break;
        case runner::TouchStep::Up: touch->fingerUp(s.at); break;
        }
    }
    for (const runner::PictureRequest& p : w.play.pictures)
        if (p.at != kNever) board.clock().at(p.at, [&w, &board, p] { savePlayed(w, board, p); });
    if (w.play.endFrames == 0) board.clock().at(w.play.endTime, [&w, &board] { endPlay(w, board); });
    if (!w.play.faults.empty())
        std::fprintf(stderr, "twin-window: %s: its %zu fault lines are not played in the window (twin-run plays them)\n",
                     w.playPath.c_str(), w.play.faults.size());
}

void playedRefresh(Window& w, Board& board, uint64_t refresh) {
    for (const runner::PictureRequest& p : w.play.pictures)
        if (p.at == kNever && p.frame == refresh) savePlayed(w, board, p);
    if (w.play.endFrames != 0 && refresh == w.play.endFrames) endPlay(w, board);
}

// Runs in the twin's clock (hardware context): handles input, draws, keeps pace with the wall clock.
// While paused, virtual time stands still here.
void frame(Window& w, Board& board) {
    window::HostStderr libraryOutput;
    if (w.synthetic) feedSynthetic(w);
    if (w.stepUntil != 0 && board.find<Ltdc>()->refreshes() >= w.stepUntil) {
        w.stepUntil = 0;
        w.paused = true;
        hostLog("twin-window: stepped to refresh %llu, paused at %.3f ms\n",
                static_cast<unsigned long long>(board.find<Ltdc>()->refreshes()), toMs(board.now()));
    }
    handleEvents(w, board);
    checkWatched(w, board);
    updateFigures(w, board);
    const auto pauseStart = std::chrono::steady_clock::now();
    while (w.paused && !w.quit) {
        draw(w, board);
        for (auto& o : w.outlines) o.age = std::min(o.age, kFadeFrames - 1); // keep them while looking
        SDL_Delay(16);
        if (w.synthetic) feedSynthetic(w);
        handleEvents(w, board);
        checkWatched(w, board);
    }
    w.wallStart += std::chrono::steady_clock::now() - pauseStart;
    draw(w, board);
    for (auto& o : w.outlines) ++o.age;
    // Keep virtual time from running ahead of the wall clock. Behind it by more than a moment (a core
    // halted in the debugger, a slow machine), it does not race to catch up.
    const auto virt = std::chrono::microseconds(int64_t(toUs(board.now() - w.virtualStart)));
    if (std::chrono::steady_clock::now() - w.wallStart > virt + std::chrono::milliseconds(250))
        w.wallStart = std::chrono::steady_clock::now() - virt;
    const auto wall = std::chrono::steady_clock::now() - w.wallStart;
    if (virt > wall && !w.synthetic) std::this_thread::sleep_for(virt - wall);
    board.clock().after(kFramePeriod, [&w, &board] { frame(w, board); });
}

} // namespace

int main(int argc, char** argv) {
#if defined(TWIN_IMAGE)
    image::reserveChipMemory(argv); // before the heap can grow into the chip's memories
#endif
    auto* w = new Window; // lives until the process ends
    std::string imagePath;
    int gdbPort = -1;
    std::string gdbText;
    {
        CLI::App cli{"The firmware in the board twin, shown live: the mouse is the finger.", "twin-window"};
        cli.add_option("--out", w->outDir, "folder for saved pictures (default: out/window)")->option_text("DIR");
        cli.add_flag("--synthetic-input", w->synthetic, "a scripted session: overlay on, tap, drag, save mid-drag, pause, step, save, quit");
        cli.add_option("--record", w->recordPath,
                       "write the finger's actions and saved pictures to FILE as a scenario for twin-run")
            ->option_text("FILE.scn");
        cli.add_flag("--overlay", w->overlay, "start with the overlay (outlines of the areas each frame changed) on");
        cli.add_option("--play", w->playPath,
                       "play this scenario's finger steps and pictures (into --out) in the window, then pause; "
                       "P pauses and resumes, N steps one display refresh")
            ->option_text("SCENARIO");
        bool watch = false;
        cli.add_flag("--watch", watch,
                     "start again in the same place when the window's executable is rebuilt (or the --image or "
                     "--play file changes)");
        cli.add_option("--place", w->place, "where the window goes: left, top, width, height (pixels)")
            ->option_text("X,Y,W,H");
        cli.add_flag("--no-skip", w->noSkip,
                     "run every wait pass by pass instead of skipping to the event that ends it, and compare every "
                     "frame-buffer row");
#if defined(TWIN_IMAGE)
        cli.add_option("--image", imagePath,
                       "run this firmware image (build/target/firmware.elf) instruction by instruction instead of "
                       "the firmware compiled into the window")
            ->option_text("FILE.elf");
        cli.add_option("--gdb", gdbText,
                       "with --image: serve gdb on 127.0.0.1:PORT (0..65535; 0: any free port), halted before the "
                       "first instruction until it attaches; the window keeps showing the panel while halted")
            ->option_text("PORT");
#endif
        cli.add_flag("--offscreen", w->offscreenAllowed,
                     "run even when SDL finds no display and falls back to a driver that shows nothing");
        cli.add_flag("--fractional-scale", w->fractionalScale,
                     "scale the panel to fill a resized window exactly (default: whole steps, sharp pixels)");
        cli.footer("Keys: S save, D overlay of changed areas, P pause, N or space one display "
                   "refresh on, Q or Escape quit.\n\nExit status: 0 quit (Q, Escape, the window closed, SIGINT or "
                   "SIGTERM), 1 this twin has no display or touch model, 64 bad command line, 66 bad image, 69 no "
                   "display (none found, or it went away), 65 bad scenario (--play), 73 the recording cannot be "
                   "written, 128 + N a second signal N before the first was acted on.");
        try {
            cli.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return cli.exit(e);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "twin-window: %s%s (see twin-window --help)\n", e.what(),
                         runner::optionSuggestion(cli, argc, argv).c_str());
            return 64;
        }
        if (!gdbText.empty()) {
            uint64_t port = 0;
            std::string why;
            if (!runner::parseWhole(gdbText, 0, 65535, port, why)) {
                std::fprintf(stderr, "twin-window: --gdb: %s (see twin-window --help)\n", why.c_str());
                return 64;
            }
            gdbPort = int(port);
        }
        if (gdbPort >= 0 && imagePath.empty()) {
            std::fprintf(stderr, "twin-window: --gdb needs --image\n");
            return 64;
        }
        if (watch && gdbPort >= 0) {
            std::fprintf(stderr, "twin-window: --watch and --gdb do not go together (a restart would drop the debugger)\n");
            return 64;
        }
        if (watch) {
            char exe[4096];
            const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n <= 0) {
                std::fprintf(stderr, "twin-window: --watch: cannot find the window's own executable\n");
                return 69;
            }
            w->watched.push_back(watchedNow(std::string(exe, size_t(n))));
            if (!imagePath.empty()) w->watched.push_back(watchedNow(imagePath));
            if (!w->playPath.empty()) w->watched.push_back(watchedNow(w->playPath));
            w->args.assign(argv, argv + argc);
            w->lastWatchCheck = std::chrono::steady_clock::now();
        }
        if (!w->place.empty()) {
            int x = 0, y = 0, width = 0, height = 0;
            char end = 0;
            if (std::sscanf(w->place.c_str(), "%d,%d,%d,%d%c", &x, &y, &width, &height, &end) != 4 || width <= 0 ||
                height <= 0 || width > 16384 || height > 16384 || std::abs(x) > 65535 || std::abs(y) > 65535) {
                std::fprintf(stderr, "twin-window: --place: X,Y,W,H expected (pixels), not '%s'\n",
                             runner::escaped(w->place).c_str());
                return 64;
            }
        }
        if (!w->playPath.empty()) {
            runner::ParseError perr;
            if (!runner::loadScenario(w->playPath, w->play, perr)) {
                std::fprintf(stderr, "twin-window: %s\n", perr.text().c_str());
                return 65;
            }
        }
    }
    // The chip's windows first: the display libraries map memory of their own, possibly where the
    // peripherals live.
    Board& board = Board::current();
    board.setSkipWaits(!w->noSkip);
#if defined(TWIN_IMAGE)
    image::ImageTwin* imageTwin = nullptr;
    if (!imagePath.empty()) {
        imageTwin = new image::ImageTwin(board);
        std::string error;
        if (!imageTwin->load(imagePath, error)) {
            std::fprintf(stderr, "twin-window: %s\n", error.c_str());
            return 66;
        }
    }
#endif
    window::catchSignals();
    auto unset = [](const char* name) { return std::getenv(name) == nullptr || *std::getenv(name) == '\0'; };
    if (!w->offscreenAllowed && unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "twin-window: no display to show the window on (DISPLAY is not set; --offscreen runs "
                             "without one)\n");
        return 69;
    }
    // With no display at all, --offscreen goes straight to the driver that shows nothing: trying the others
    // first only prints their complaints (e.g. about XDG_RUNTIME_DIR) on the terminal.
    if (w->offscreenAllowed && unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "twin-window: no display: %s\n", SDL_GetError());
        return 69;
    }
    // Without a display SDL falls back to drivers that show nothing: a window nobody sees, running for ever.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && !w->offscreenAllowed) {
        std::fprintf(stderr, "twin-window: no display to show the window on (DISPLAY %s; --offscreen runs without one)\n",
                     std::getenv("DISPLAY") ? "cannot be opened" : "is not set");
        SDL_Quit();
        return 69;
    }
    window::watchDisplay(board);
    // Resizable: the panel and console scaled to fit (by whole steps unless --fractional-scale), the mouse
    // mapped back to panel pixels by the renderer. The first size fits the screen's usable area.
    int width = kPanelW, height = kPanelH + kConsoleH;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
        (usable.w < width || usable.h < height)) {
        const double f = std::min(double(usable.w) / width, double(usable.h) / height);
        width = int(width * f);
        height = int(height * f);
    }
    int left = SDL_WINDOWPOS_UNDEFINED, top = SDL_WINDOWPOS_UNDEFINED;
    if (!w->place.empty()) std::sscanf(w->place.c_str(), "%d,%d,%d,%d", &left, &top, &width, &height);
    w->window = SDL_CreateWindow("Board twin", left, top, width, height, SDL_WINDOW_RESIZABLE);
    w->renderer = w->window ? SDL_CreateRenderer(w->window, -1, 0) : nullptr;
    if (w->renderer == nullptr) w->renderer = w->window ? SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (w->renderer != nullptr) {
        SDL_RenderSetLogicalSize(w->renderer, kPanelW, kPanelH + kConsoleH);
        SDL_RenderSetIntegerScale(w->renderer, w->fractionalScale || width < kPanelW ? SDL_FALSE : SDL_TRUE);
    }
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
        w->recording = "# Recorded by twin-window: the finger's actions and saved pictures, each a wait after the one before.\n";
    }
    w->observer = new runner::Observer(board);
    w->observer->start([w, &board](uint64_t refresh) {
        if (!w->playPath.empty()) playedRefresh(*w, board, refresh);
    });
    if (!w->playPath.empty()) startPlay(*w, board);
    w->wallStart = std::chrono::steady_clock::now();
    w->virtualStart = board.now();
    board.clock().after(kFramePeriod, [w, &board] { frame(*w, board); });
    board.stopAt(ms(24ull * 3600 * 1000)); // a day of virtual time at most
#if defined(TWIN_IMAGE)
    if (imageTwin && gdbPort >= 0) {
        image::GdbOptions g;
        g.port = gdbPort;
        // Halted, the window goes on drawing and taking input (a quit lets the debugger go).
        g.whileHalted = [w, &board] {
            window::HostStderr libraryOutput;
            handleEvents(*w, board);
            draw(*w, board);
            return !w->quit;
        };
        g.picture = [w, &board](const std::string& name) {
            Ltdc* ltdc = board.find<Ltdc>();
            if (ltdc->width() == 0 || ltdc->height() == 0) return std::string("no picture: the display is not set up yet");
            std::string error;
            const std::string path = w->outDir + "/" + name + ".png";
            if (!runner::prepareDirectory(w->outDir, error) ||
                !runner::writePngAtomic(path, ltdc->panel(), ltdc->width(), ltdc->height(), board.tim2().backlight(),
                                        error))
                return "no picture: " + error;
            return "picture written: " + path;
        };
        std::string error;
        if (imageTwin->serveGdb(g, error) == 0) {
            std::fprintf(stderr, "twin-window: gdb: %s\n", error.c_str());
            return 69;
        }
    }
#endif
    board.onStop([w, &board] {
        if (!w->recordPath.empty()) {
            std::string error;
            if (w->fingerDown) record(*w, board.now(), "up");
            if (!runner::writeFileAtomic(w->recordPath, w->recording + "run 100ms\n", error))
                hostLog("twin-window: %s\n", error.c_str());
            else
                hostLog("twin-window: recorded %s\n", w->recordPath.c_str());
        }
        window::finish();
    });
#if defined(TWIN_IMAGE)
    if (imageTwin) imageTwin->run();
#endif
    boot(board, firmwareEntry());
}
