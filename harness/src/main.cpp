// Runs the GUI without the board. With no argument: the first frame, then a finger dragging the slider's
// knob from end to end, with the pixels written per frame. With a script file, one command per line:
//   down X Y     finger down (or moved) at X, Y
//   up           finger lifted
//   frames N     run N frames
//   png NAME     save the frame buffer as NAME.png in the output folder
//   # ...        comment
// Frames are saved as PNG in the output folder (second argument, default the build folder).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/Harness.hpp"

namespace {

std::string outDir = HARNESS_OUT_DIR;

bool save(harness::Harness& h, const std::string& name)
{
    const std::string path = outDir + "/" + name + ".png";
    if (!harness::savePng(path, h.pixels())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("frame saved: %s\n", path.c_str());
    return true;
}

void printFrame(int n, const harness::FrameStats& s)
{
    std::printf("frame %4d: %2u areas %7llu px dirty, %3u blits %7llu px written, %7llu px changed\n", n,
                s.dirtyAreas, static_cast<unsigned long long>(s.dirtyPixels), s.blitOps,
                static_cast<unsigned long long>(s.blitPixels), static_cast<unsigned long long>(s.changedPixels));
}

int runScript(const char* file)
{
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 2;
    }
    harness::Harness h;
    int frameNo = 0;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        lineNo++;
        std::istringstream words(line);
        std::string cmd;
        if (!(words >> cmd) || cmd[0] == '#') {
            continue;
        }
        int a = 0;
        int b = 0;
        std::string name;
        if (cmd == "down" && (words >> a >> b)) {
            h.finger().down(a, b);
        } else if (cmd == "up") {
            h.finger().up();
        } else if (cmd == "frames" && (words >> a) && a >= 0) {
            for (int i = 0; i < a; i++) {
                printFrame(++frameNo, h.frame());
            }
        } else if (cmd == "png" && (words >> name)) {
            if (!save(h, name)) {
                return 1;
            }
        } else {
            std::fprintf(stderr, "%s:%d: cannot read: %s\n", file, lineNo, line.c_str());
            return 2;
        }
    }
    return 0;
}

// The knob dragged across the whole track and back, 8 pixels per frame.
int runDragDemo()
{
    harness::Harness h;
    printFrame(1, h.frame());
    if (!save(h, "first_frame")) {
        return 1;
    }

    std::vector<uint64_t> written;
    std::vector<uint64_t> dirty;
    h.finger().down(500, 110);
    h.frame();
    for (int x = 508; x <= 940; x += 8) {
        h.finger().down(x, 110);
        const harness::FrameStats& s = h.frame();
        written.push_back(s.blitPixels);
        dirty.push_back(s.dirtyPixels);
    }
    for (int x = 932; x >= 180; x -= 8) {
        h.finger().down(x, 110);
        const harness::FrameStats& s = h.frame();
        written.push_back(s.blitPixels);
        dirty.push_back(s.dirtyPixels);
    }
    if (!save(h, "knob_at_start")) {
        return 1;
    }
    h.finger().up();
    h.frame();

    std::sort(written.begin(), written.end());
    std::sort(dirty.begin(), dirty.end());
    uint64_t sum = 0;
    for (uint64_t w : written) {
        sum += w;
    }
    std::printf("dragging the knob, %zu frames: pixels written per frame min %llu, median %llu, max %llu, mean %llu"
                " (whole display %d); dirty pixels per frame median %llu\n",
                written.size(), static_cast<unsigned long long>(written.front()),
                static_cast<unsigned long long>(written[written.size() / 2]),
                static_cast<unsigned long long>(written.back()),
                static_cast<unsigned long long>(sum / written.size()), harness::WIDTH * harness::HEIGHT,
                static_cast<unsigned long long>(dirty[dirty.size() / 2]));

    h.finger().down(500, 440);
    h.frame();
    if (!save(h, "button_pressed")) {
        return 1;
    }
    h.finger().up();
    h.frame();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        outDir = argv[2];
    }
    if (argc > 1) {
        return runScript(argv[1]);
    }
    return runDragDemo();
}
