#pragma once
// Checks at every display refresh (twin-run --check), for long runs such as the soak: frames keep coming
// (no more than a given number of refreshes without a rendered frame), no torn refresh, and the main
// screen's slider knob whole and within its track on the panel. Everything is read from the models
// (panel pixels, frame records, the display model's tear count), never from the firmware.
#include <cstdint>
#include <string>
#include <vector>

#include "observer.hpp"
#include "ScreenLayout.hpp"

namespace twin::runner {

// The main screen's slider on the panel, where the app places it (213, 679 wide); the knob moves inside
// it; row 92 is crossed only by the knob.
constexpr int kSliderLeft = layout::kSlider.x, kSliderWidth = layout::kSlider.width, kKnobRow = layout::kSlider.y + layout::kKnobRow;

// What each check looks at; anomalies are counted by it.
enum class CheckKind { FramesKeepComing, NoTearing, SliderKnob };
constexpr int kCheckKinds = 3;
const char* checkName(CheckKind kind);

struct CheckSummary {
    bool enabled = false;
    uint64_t maxQuietRefreshes = 0;
    uint64_t refreshes = 0;   // refreshes checked
    uint64_t anomalies = 0;
    uint64_t longestQuiet = 0; // most refreshes in a row without a rendered frame
    std::vector<std::string> first; // the first anomalies, one line each ("refresh N: ...")
    uint64_t byKind[kCheckKinds] = {};       // anomalies of each check
    std::string firstByKind[kCheckKinds];    // the first anomaly of each check ("" when none)
};

class RefreshChecks {
public:
    static constexpr size_t kLinesKept = 20;

    RefreshChecks(const Observer& observer, uint64_t maxQuietRefreshes);
    // After refresh `n` has been scanned out. Checks begin once the GUI's first picture is on the panel.
    void afterRefresh(uint64_t n);
    const CheckSummary& summary() const { return s_; }

private:
    void anomaly(uint64_t n, CheckKind kind, const std::string& what);
    void checkKnob(uint64_t n);

    const Observer& obs_;
    CheckSummary s_;
    uint64_t tornSeen_ = 0;
    size_t framesSeen_ = 0;
    bool quietReported_ = false;
    int knobWidth_ = -1; // measured at the first check
};

} // namespace twin::runner
